/*
 * Converts private key text into a key file by running puttygen as a child process and answering
 * its pass-phrase question. saveKeyFile writes the text to a private temporary file, starts the
 * process and waits for it in a coroutine; meanwhile the read handlers decode its output and pass
 * it to _onMesage, which writes the answer back. The process and the decoders live in the
 * coroutine's frame, so the handlers must be cut off before it returns. A failure once the key
 * text is written is logged and gives an empty path, with both temporary files removed.
 */
#include "putty/putty_gen.h"

#include "app.h"
#include "putty/child_guard.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QCoro/QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QUuid>

#include <stdexcept>

namespace {

void logDebug(const QString& text)
{
    if (app.log) {
        app.log->debug(Logs::main, text);
    }
}

void logError(const QString& text)
{
    if (app.log) {
        app.log->error(Logs::main, text);
    }
}

// The folder is joined as it stands, so it must end with a separator. The random name keeps
// conversions that run at the same time apart.
QString newTempPath(const QString& dir)
{
    return dir + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Created private before the first byte of key material goes in.
bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // NewOnly makes the open fail when the path already exists, so key material cannot end up in a
    // file that was created with wider permissions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    // A short write or a failed flush counts as failure, so a full disk cannot pass off a
    // truncated key as a good one.
    return file.write(bytes) == bytes.size() && file.flush();
}

void removeBoth(const QString& in, const QString& out)
{
    QFile::remove(in);
    QFile::remove(out);
}

} // namespace

PuttyGen::PuttyGen(QObject* parent) : QObject(parent) {}

PuttyGen::~PuttyGen() = default;

QString PuttyGen::puttyGenPath()
{
    return app.fileSys->getBinDir() + QStringLiteral("puttygen");
}

void PuttyGen::removeLeftoverKeyFiles(const QString& tempDir, std::chrono::seconds minAge)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-minAge.count());
    const QFileInfoList files = QDir(tempDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : files) {
        // Age is the only test, not the name, so the folder must hold nothing else worth keeping.
        // With the default of 60 seconds, a file changed 59 seconds ago stays.
        if (info.lastModified().toUTC() < limit && QFile::remove(info.absoluteFilePath())) {
            logDebug(QStringLiteral("removed leftover key file ") + info.fileName());
        }
    }
}

void PuttyGen::_onMesage(const QString& piece)
{
    logDebug(QStringLiteral("puttygen:") + piece);
    // The question may arrive split over several reads, so the pieces are joined before the
    // search.
    output += piece;
    if (output.contains(QStringLiteral("Enter passphrase to load key"))) {
        if (_puttygenProcess) {
            _puttygenProcess->write(_password.toUtf8() + '\n');
        }
        // Without this the next piece would find the same question again and send the pass phrase
        // a second time.
        output.clear();
    }
    if (output.contains(QStringLiteral("perform no useful action"))) {
        output.clear();
    }
}

QCoro::Task<QString> PuttyGen::saveKeyFile(QString keyText, QString passPhrase)
{
    _password = passPhrase;
    const QString dir = app.fileSys->getTempDir();
    const QString in = newTempPath(dir);
    const QString out = newTempPath(dir);
    if (!writePrivateFile(in, keyText.toUtf8())) {
        // A write that failed part way may have left some of the key on disk.
        QFile::remove(in);
        throw std::runtime_error("cannot write the key file " + in.toStdString());
    }

    QProcess process;
    _puttygenProcess = &process;
    _failure.clear();
    // One decoder per stream, so a character split between reads stays whole.
    // Strict: output that is not UTF-8 is not the generator we know.
    QStringDecoder outDecoder(QStringConverter::Utf8);
    QStringDecoder errDecoder(QStringConverter::Utf8);
    // Both streams share this handler, each with its own decoder. The first undecodable piece
    // records the failure and kills the process; the _failure check keeps the second stream from
    // doing so again.
    auto onRead = [this, &process](QStringDecoder& decoder, QByteArray bytes) {
        const QString piece = decoder.decode(bytes);
        if (decoder.hasError()) {
            if (_failure.isEmpty()) {
                _failure = QStringLiteral("puttygen output is not UTF-8");
                process.kill();
            }
            return;
        }
        if (!piece.isEmpty()) {
            _onMesage(piece);
        }
    };
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [&] { onRead(outDecoder, process.readAllStandardOutput()); });
    connect(&process, &QProcess::readyReadStandardError, this,
            [&] { onRead(errDecoder, process.readAllStandardError()); });
    guardChildProcess(process);

    bool ok = false;
    try {
        process.start(puttyGenPath(), {in, QStringLiteral("-o"), out});
        auto started = waitUntilStarted(&process);
        if (!co_await std::move(started)) {
            throw std::runtime_error("puttygen start failed, " + process.errorString().toStdString());
        }
        // A generator that hangs is asked to end each time the period passes.
        while (process.state() != QProcess::NotRunning) {
            auto coProcess = qCoro(process);
            auto finished = coProcess.waitForFinished(timeout);
            co_await std::move(finished);
            // The result of the wait is not used: the process state tells a finish from a
            // time-out.
            if (process.state() != QProcess::NotRunning) {
                logError(QStringLiteral("puttygen did not finish, terminating it"));
                process.terminate();
            }
        }
        if (!_failure.isEmpty()) {
            throw std::runtime_error(_failure.toStdString());
        }
        ok = true;
    } catch (const std::exception& e) {
        logError(QStringLiteral("key conversion failed, ") + QString::fromUtf8(e.what()));
    }
    // The process is about to be destroyed, so _onMesage must lose its pointer, and the handlers,
    // which refer to locals of this coroutine, must not run again.
    _puttygenProcess = nullptr;
    process.disconnect(this);
    if (!ok) {
        removeBoth(in, out);
        co_return QString();
    }
    // The output file, not an exit code, tells whether puttygen converted anything. Once it
    // exists, the plain input copy is no longer needed and goes.
    if (QFile::exists(out)) {
        QFile::remove(in);
        // puttygen created this file itself, so its permissions are narrowed to the owner here.
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        co_return out;
    }
    co_return in;
}
