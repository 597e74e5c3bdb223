/*
 * Turns two texts into aligned rows in two stages: an engine yields marker rows, then a shared
 * parser walks the lines of both texts along them. The external tool runs as a child process
 * awaited on the event loop, while the library call and all parsing in compare() run on workers.
 * Workers hand failures back as text, and the awaiting coroutine throws them again. One cancel
 * flag is tested between the stages and between rows, and surfaces to the caller as
 * CompareCancelled.
 */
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

#include <algorithm>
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

// Parses on a worker; a cancelled parse answers without rows or error.
WorkerAnswer parseOnWorker(const QString& markers, const QString& left, const QString& right,
                           const CompareCancel* cancel)
{
    WorkerAnswer answer;
    // Exceptions become values here, so the caller decides what to throw. CompareCancelled derives
    // from std::runtime_error, so its handler must stay first or a cancel would be reported as an
    // error.
    try {
        answer.result = Linequill::parseDiffResult(markers, left, right, cancel);
        answer.ok = true;
    } catch (const CompareCancelled&) {
    } catch (const std::exception& error) {
        answer.error = QString::fromLocal8Bit(error.what());
    }
    return answer;
}

void throwIfCancelled(const CompareCancel* cancel)
{
    if (cancel && cancel->requested()) {
        throw CompareCancelled();
    }
}

// The character operations of two different lines as one changed middle
// between their common beginning and end, never splitting a surrogate pair.
std::vector<CharDiff::QOp> edgeDiffs(const QString& a, const QString& b)
{
    // For "abcXdef" and "abcYYdef" the common prefix and suffix are 3 each, giving Equal "abc",
    // Delete "X", Insert "YY", Equal "def". Empty pieces are left out.
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a.at(prefix) == b.at(prefix)) {
        ++prefix;
    }
    // Two characters can share their high surrogate and differ in the low one; stepping back moves
    // the whole pair into the middle.
    if (prefix > 0 && a.at(prefix - 1).isHighSurrogate()) {
        --prefix;
    }
    qsizetype suffix = 0;
    // The bound keeps the suffix from overlapping the prefix: "aa" against "aaa" has prefix 2 and
    // so suffix 0, leaving one inserted "a".
    while (suffix < shorter - prefix && a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix)) {
        ++suffix;
    }
    // The same for a suffix that would begin with the second half of a pair.
    if (suffix > 0 && a.at(a.size() - suffix).isLowSurrogate()) {
        --suffix;
    }
    std::vector<CharDiff::QOp> ops;
    if (prefix > 0) {
        ops.push_back({CharDiff::Equal, a.left(prefix)});
    }
    if (a.size() - suffix > prefix) {
        ops.push_back({CharDiff::Delete, a.mid(prefix, a.size() - suffix - prefix)});
    }
    if (b.size() - suffix > prefix) {
        ops.push_back({CharDiff::Insert, b.mid(prefix, b.size() - suffix - prefix)});
    }
    if (suffix > 0) {
        ops.push_back({CharDiff::Equal, a.right(suffix)});
    }
    return ops;
}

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

void CompareCancel::cancel()
{
    // Set before the callback runs, so code woken by the killed process already sees the request.
    // Relaxed order is enough, as no other data is published through the flag.
    __atomic_store_n(&_flag, 1, __ATOMIC_RELAXED);
    // A copy is called because onCancel may be cleared while it runs, which would destroy the
    // function being executed.
    const std::function<void()> run = onCancel;
    if (run) {
        run();
    }
}

Linequill::Linequill(QString left, QString right, std::shared_ptr<CompareCancel> cancel)
    : leftText(std::move(left)), rightText(std::move(right)), _cancel(std::move(cancel))
{
}

QString Linequill::diffExePath()
{
    const QString path = app.fileSys->getBinDir() + QStringLiteral("diff.exe");
    return QFileInfo::exists(path) ? path : QString();
}

QByteArray Linequill::engineText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The extra line end makes the engines count lines as splitToLines() does: "a\r\n" becomes two
    // lines, "a" and an empty one. An empty text stays without any line.
    if (!bytes.isEmpty()) {
        bytes.append("\r\n");
    }
    return bytes;
}

// The coroutine reads members after it resumes, so this object must outlive the returned task. The
// workers use copies of the texts and share the cancel flag, so they do not depend on it.
QCoro::Task<DiffResult> Linequill::compare()
{
    if (useDiffExe()) {
        auto run = executeDiff();
        const QString markers = co_await std::move(run);
        // Parsing and the character diffs of a large result take a while:
        // they run beside the event loop. The worker keeps the flag alive.
        QFuture<WorkerAnswer> parsed = QtConcurrent::run([markers, left = leftText, right = rightText, cancel = _cancel] {
            return parseOnWorker(markers, left, right, cancel.get());
        });
        // Named apart from the native branch's answer: GCC 12 mixes up
        // same-named locals of a coroutine's scopes in its frame.
        WorkerAnswer toolAnswer = co_await parsed;
        // Tested before ok, because a cancelled parse comes back with ok false and no error text.
        throwIfCancelled(_cancel.get());
        if (!toolAnswer.ok) {
            fail(toolAnswer.error);
        }
        co_return std::move(toolAnswer.result);
    }

    const QString library = DiffFfi::getDllPath();
    QFuture<WorkerAnswer> work = QtConcurrent::run([left = leftText, right = rightText, library, cancel = _cancel] {
        WorkerAnswer answer;
        try {
            const DiffFfi::Answer markers =
                DiffFfi::compare(engineText(left), engineText(right), library, cancel ? cancel->flag() : nullptr);
            if (!markers.ok) {
                answer.error = markers.error;
                return answer;
            }
            answer = parseOnWorker(markers.markers, left, right, cancel.get());
            // Either source is enough: the parser knows about overlong lines, the library about
            // blocks it paired in order.
            answer.result.alignedByPosition = answer.result.alignedByPosition || markers.pairedInOrder > 0;
            return answer;
        } catch (const std::exception& error) {
            answer.error = QString::fromLocal8Bit(error.what());
        }
        return answer;
    });
    WorkerAnswer answer = co_await work;
    // Called off: whatever the worker answered, nobody reads it.
    throwIfCancelled(_cancel.get());
    // Cancelled comparisons have already left by exception, so only real failures are logged.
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
    // The name is appended directly, so the folder must come with its trailing separator.
    const QString path = tempDir() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Private from its creation: the outputs may hold configuration secrets.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(QStringLiteral("cannot create ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QByteArray bytes = engineText(text);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the data, so the loop advances by what was accepted and
    // repeats a call interrupted by a signal.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Read before close() and remove(), which may overwrite errno.
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            // The caller never gets this path when the function throws, so its TempFiles could not
            // remove the file.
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
    throwIfCancelled(_cancel.get());
    const QString program = diffExePath();
    // Declared before the process so that it is destroyed after it: the files outlive the tool on
    // every way out. Each path is added as soon as its file exists, so a failed second save still
    // removes the first.
    TempFiles files;
    files.paths << _saveTempFile(leftText);
    files.paths << _saveTempFile(rightText);

    QProcess process;
    process.setProgram(program);
    // Narrow side-by-side output is enough, since only the markers are read from it; the line
    // texts come from leftText and rightText.
    process.setArguments({QStringLiteral("-E"), QStringLiteral("-y"), QStringLiteral("-W"), QStringLiteral("8"),
                          files.paths.at(0), files.paths.at(1)});
    // The tool reads end of file at once instead of waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Waits only for the child's exec to succeed or fail, which takes
    // moments; a start that failed would never report an end to await.
    if (!process.waitForStarted(10000)) {
        fail(QStringLiteral("diff.exe cannot start: ") + process.errorString());
    }
    // Cancelling kills the tool; the wait then ends at once.
    struct KillOnCancel {
        // The callback refers to the process in this coroutine's frame, so it must be cleared on
        // each way out, exceptions included. Being declared after the process, this guard is
        // destroyed first.
        CompareCancel* cancel;
        ~KillOnCancel()
        {
            if (cancel) {
                cancel->onCancel = nullptr;
            }
        }
    } killOnCancel{_cancel.get()};
    if (_cancel) {
        _cancel->onCancel = [&process] { process.kill(); };
    }
    auto finished = qCoro(process).waitForFinished(diffExeTimeout);
    co_await std::move(finished);
    // Must precede the exit checks: a tool killed by the cancel would otherwise be reported as
    // crashed.
    throwIfCancelled(_cancel.get());
    // The wait's own result is not used; a process still running here has reached the timeout. It
    // gets up to a second to end after the kill.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        fail(QStringLiteral("diff.exe did not finish in time"));
    }
    // The exit code below means something only after a normal exit, so this comes first.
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
    // The pairs go first; replacing lone CR earlier would turn each CR LF into two line breaks.
    // "a\r\nb\r" gives "a", "b" and "".
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

QStringList Linequill::splitDiffResult(const QString& markers)
{
    // Output ending in a line feed yields a last empty row, which parseDiffResult() normally never
    // reaches because it stops once both texts are used up.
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
    // A row without a marker character, an empty one included, counts as unchanged.
    return DiffType::same;
}

std::vector<CharDiff::QOp> Linequill::rowDiffs(const QString& left, const QString& right, const CompareCancel* cancel)
{
    if (left != right && (left.size() > maxDiffedLineLength || right.size() > maxDiffedLineLength)) {
        return edgeDiffs(left, right);
    }
    if (!cancel) {
        return CharDiff::diff(left, right);
    }
    // The callback lets a cancel end the diff early with partial operations, so the caller has to
    // test the flag before using them.
    return CharDiff::diff(left, right, [cancel] { return cancel->requested(); });
}

DiffResult Linequill::parseDiffResult(const QString& markers, const QString& leftText, const QString& rightText,
                                      const CompareCancel* cancel)
{
    const QStringList rows = splitDiffResult(markers);
    const QStringList left = splitToLines(leftText);
    const QStringList right = splitToLines(rightText);
    DiffResult result;
    result.lines.reserve(static_cast<size_t>(rows.size()));
    qsizetype l = 0;
    qsizetype r = 0;
    // Each row consumes a line from the sides it covers. For "a", "b" against "a", "c", "b", the
    // rows same, added, same give a|a, an empty left beside c, then b|b.
    for (const QString& row : rows) {
        throwIfCancelled(cancel);
        DiffLine line;
        line.type = rowType(row);
        // The bounds tests leave a side empty when the engine gives more rows than the text has
        // lines.
        if (line.type != DiffType::added && l < left.size()) {
            line.leftText = left.at(l++);
        }
        if (line.type != DiffType::removed && r < right.size()) {
            line.rightText = right.at(r++);
        }
        if (line.type == DiffType::changed) {
            line.diffs = rowDiffs(line.leftText, line.rightText, cancel);
            // Once set by any row the flag stays set. A line of exactly 10000 characters still
            // gets the full character diff; 10001 does not.
            result.alignedByPosition = result.alignedByPosition
                || line.leftText.size() > maxDiffedLineLength || line.rightText.size() > maxDiffedLineLength;
            // A character diff cut short by the cancel is not a result.
            throwIfCancelled(cancel);
        }
        result.lines.push_back(std::move(line));
        // Stops before the empty row after the final line feed, which would otherwise show as an
        // extra blank line. Two empty texts still give one row, as each counts as one empty line.
        if (l >= left.size() && r >= right.size()) {
            break;
        }
    }
    return result;
}
