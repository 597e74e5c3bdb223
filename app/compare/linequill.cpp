#include "compare/linequill.h"

#include "app.h"
#include "compare/diff_ffi.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroProcess>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The tool gets this long before the comparison counts as failed.
constexpr std::chrono::seconds diffExeTimeout{120};

// What a worker hands back: the rows, or why there are none.
struct WorkerAnswer {
    bool ok = false;
    DiffResult result;
    QString error;
};

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The two temporary inputs of the tool, removed whatever way the comparison ends.
struct TempFiles {
    QStringList paths;
    ~TempFiles()
    {
        for (const QString& path : paths) {
            QFile::remove(path);
        }
    }
};

} // namespace

QString toString(DiffType type)
{
    switch (type) {
    case DiffType::same:
        return QStringLiteral("DiffType.same");
    case DiffType::added:
        return QStringLiteral("DiffType.added");
    case DiffType::removed:
        return QStringLiteral("DiffType.removed");
    case DiffType::changed:
        return QStringLiteral("DiffType.changed");
    }
    return {};
}

Linequill::Linequill(QString left, QString right) : leftText(std::move(left)), rightText(std::move(right)) {}

QString Linequill::diffExePath()
{
    const QString path = app.fileSys->getBinDir() + QStringLiteral("diff.exe");
    return QFileInfo::exists(path) ? path : QString();
}

QByteArray Linequill::engineText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty()) {
        bytes.append("\r\n");
    }
    return bytes;
}

QCoro::Task<DiffResult> Linequill::compare()
{
    if (useDiffExe()) {
        auto run = executeDiff();
        const QString markers = co_await std::move(run);
        // Parsing and the character diffs of a large result take a while:
        // they run beside the event loop.
        QFuture<DiffResult> parsed = QtConcurrent::run(
            [markers, left = leftText, right = rightText] { return parseDiffResult(markers, left, right); });
        DiffResult result = co_await parsed;
        co_return result;
    }

    const QString library = DiffFfi::getDllPath();
    QFuture<WorkerAnswer> work = QtConcurrent::run([left = leftText, right = rightText, library] {
        WorkerAnswer answer;
        try {
            const DiffFfi::Answer markers = DiffFfi::compare(engineText(left), engineText(right), library);
            if (!markers.ok) {
                answer.error = markers.error;
                return answer;
            }
            answer.result = parseDiffResult(markers.markers, left, right);
            answer.ok = true;
        } catch (const std::exception& error) {
            answer.error = QString::fromLocal8Bit(error.what());
        }
        return answer;
    });
    WorkerAnswer answer = co_await work;
    if (!answer.ok) {
        const QString text = QStringLiteral("tqCompare fail, ") + answer.error;
        app.log->error(Logs::main, text);
        fail(text);
    }
    co_return std::move(answer.result);
}

QString Linequill::tempDir()
{
    if (_tempDir.isEmpty()) {
        _tempDir = app.fileSys->getTempDir();
    }
    return _tempDir;
}

QString Linequill::_saveTempFile(const QString& text)
{
    const QString path = tempDir() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Private from its creation: the outputs may hold configuration secrets.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(QStringLiteral("cannot create ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QByteArray bytes = engineText(text);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            QFile::remove(path);
            fail(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + error);
        }
        data += n;
        left -= n;
    }
    ::close(fd);
    return path;
}

QCoro::Task<QString> Linequill::executeDiff()
{
    const QString program = diffExePath();
    TempFiles files;
    files.paths << _saveTempFile(leftText);
    files.paths << _saveTempFile(rightText);

    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-E"), QStringLiteral("-y"), QStringLiteral("-W"), QStringLiteral("8"),
                          files.paths.at(0), files.paths.at(1)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Waits only for the child's exec to succeed or fail, which takes
    // moments; a start that failed would never report an end to await.
    if (!process.waitForStarted(10000)) {
        fail(QStringLiteral("diff.exe cannot start: ") + process.errorString());
    }
    auto finished = qCoro(process).waitForFinished(diffExeTimeout);
    co_await std::move(finished);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("diff.exe did not finish in time"));
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        fail(QStringLiteral("diff.exe crashed"));
    }
    // 0: no differences, 1: differences, anything else: trouble.
    if (process.exitCode() > 1) {
        fail(QStringLiteral("diff.exe exit code %1: ").arg(process.exitCode())
             + QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    const QString markers = QString::fromUtf8(process.readAllStandardOutput());
    // Only two texts without any line give no rows.
    if (markers.isEmpty() && !(leftText.isEmpty() && rightText.isEmpty())) {
        fail(QStringLiteral("diff.exe gave no output (exit code %1)").arg(process.exitCode()));
    }
    co_return markers;
}

QStringList Linequill::splitToLines(const QString& text)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

QStringList Linequill::splitDiffResult(const QString& markers)
{
    return markers.split(QLatin1Char('\n'));
}

DiffType Linequill::rowType(const QString& row)
{
    // Tested in this order: a row with several marker characters takes the first kind.
    if (row.contains(QLatin1Char('<')) || row.contains(QLatin1Char('('))) {
        return DiffType::removed;
    }
    if (row.contains(QLatin1Char('>')) || row.contains(QLatin1Char(')'))) {
        return DiffType::added;
    }
    if (row.contains(QLatin1Char('|')) || row.contains(QLatin1Char('\\')) || row.contains(QLatin1Char('/'))) {
        return DiffType::changed;
    }
    return DiffType::same;
}

DiffResult Linequill::parseDiffResult(const QString& markers, const QString& leftText, const QString& rightText)
{
    const QStringList rows = splitDiffResult(markers);
    const QStringList left = splitToLines(leftText);
    const QStringList right = splitToLines(rightText);
    DiffResult result;
    result.lines.reserve(static_cast<size_t>(rows.size()));
    qsizetype l = 0;
    qsizetype r = 0;
    for (const QString& row : rows) {
        DiffLine line;
        line.type = rowType(row);
        if (line.type != DiffType::added && l < left.size()) {
            line.leftText = left.at(l++);
        }
        if (line.type != DiffType::removed && r < right.size()) {
            line.rightText = right.at(r++);
        }
        if (line.type == DiffType::changed) {
            line.diffs = CharDiff::diff(line.leftText, line.rightText);
        }
        result.lines.push_back(std::move(line));
        if (l >= left.size() && r >= right.size()) {
            break;
        }
    }
    return result;
}
