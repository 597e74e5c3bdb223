/*
 * Helpers for tests that need a running event loop, a child process, a loopback socket or files on
 * disk. The central piece is the polling wait, which handles Qt events on the calling thread, so
 * that work living on that same thread can go on while a test waits for it. The coroutine runner
 * in the header and the socket handshake here both rely on it. A started program is returned at
 * once inside an owner that kills it at the end. Failures mostly show as a false, empty or missing
 * result, which the calling test has to check.
 */
#include "support/test_support.h"

#include "app.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace detail {
// Keeps a thrown exception for runSync to rethrow on the test's own stack. done is set last and on
// both paths, so a waiter that sees it true can already read error. void needs this separate
// version because there is no result to put in an optional.
QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// The predicate is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. It can run twice a round and should be cheap and free of side effects. The time is checked
// only between rounds, so a slow event handler can overrun it.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so without the short sleep this
        // loop would keep a core busy. Testing again first skips the sleep when the events just
        // handled were the awaited ones.
        if (!predicate()) {
            QThread::msleep(1);
        }
    }
    return true;
}

RefusingPort::RefusingPort()
{
    // Close-on-exec keeps programs started by a test from inheriting the socket, which would hold
    // the port after this object is gone.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // The zeroed port asks the kernel for a free one; getsockname then tells which it chose. If
    // either call fails, port stays 0 and the destructor still closes fd.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

// Constructor and destructor are defined here because the header only forward-declares QProcess,
// and unique_ptr needs the complete type to delete it.
StartedProgram::StartedProgram() = default;

StartedProgram::~StartedProgram()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

// Takes only what QProcess has received so far and appends it, so a test can call this repeatedly,
// handling events in between. process must be set.
void StartedProgram::collect()
{
    out += process->readAllStandardOutput();
    err += process->readAllStandardError();
}

std::unique_ptr<StartedProgram> startPallastro(const QString& dataDir, const QStringList& args,
                                               const QString& loginUser, const QString& program,
                                               const QList<QPair<QString, QString>>& testEnv)
{
    auto run = std::make_unique<StartedProgram>();
    run->process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALLASTRO_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("PALLASTRO_ASSETS_DIR"));
    env.remove(QStringLiteral("PALLASTRO_TEST_LOGIN_USER"));
    if (!loginUser.isEmpty()) {
        env.insert(QStringLiteral("PALLASTRO_TEST_LOGIN_USER"), loginUser);
    }
    // Applied last, so an entry here overrides the settings above, such as QT_QPA_PLATFORM.
    for (const auto& [name, value] : testEnv) {
        env.insert(name, value);
    }
    run->process->setProcessEnvironment(env);
    // The hooks live only in the test build of the executable.
    const QString executable = loginUser.isEmpty() && testEnv.isEmpty() ? QStringLiteral("/pallastro")
                                                                        : QStringLiteral("/pallastro_test_runner");
    // A given program replaces the choice above entirely. start does not wait, so a failed start
    // shows only in the process state.
    run->process->start(program.isEmpty() ? binDir() + executable : program, args);
    return run;
}

QString logOf(const QString& dataDir)
{
    return QString::fromUtf8(readFile(dataDir + QStringLiteral("/log/pallastro.log")));
}

mode_t modeOf(const QString& path)
{
    // Zeroed so that a path stat cannot read yields 0. The mask drops the file type: 0100600
    // becomes 0600.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

QString programDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString binDir()
{
    const QString dir = qEnvironmentVariable("PALLASTRO_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(PALLASTRO_TEST_BIN_DIR) : dir;
}

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(PALLASTRO_TEST_SOURCE_DIR) : dir;
}

std::optional<QByteArray> runPython(const QString& script, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    process.write(input);
    // Gives the script end-of-file; one that reads its input to the end would otherwise wait until
    // the timeout.
    process.closeWriteChannel();
    // A timeout, a crash and a non-zero exit code all give no value, while a script that succeeds
    // without printing gives an empty array.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size();
}

bool setModifiedSecsAgo(const QString& path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

void ensureAppCreated()
{
    app.create();
}

QByteArray hmacHex(const QByteArray& token, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, token, QCryptographicHash::Sha256).toHex();
}

// Each side sends a 64-character challenge and proves the token with an HMAC over both. The role
// word and the swapped order of the challenges make the two proofs differ, so neither can stand in
// for the other.
QByteArray handshake(QTcpSocket& socket, int port, const QByteArray& token)
{
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    const QByteArray mine(64, '7');
    socket.write(mine + '\n');
    socket.flush();
    if (!waitUntil([&] { return socket.canReadLine(); }, 10000)) {
        return {};
    }
    const QByteArray line = socket.readLine().trimmed();
    const QByteArray theirs = line.left(64);
    // The answer has 129 characters: the receiver's challenge, one separator at index 64, and from
    // index 65 its proof, 64 hex digits for the 32 bytes of SHA-256.
    if (line.size() != 64 + 1 + 64 || line.mid(65) != hmacHex(token, "receiver\n" + mine + '\n' + theirs)) {
        return {};
    }
    return hmacHex(token, "sender\n" + theirs + '\n' + mine);
}

} // namespace testing_support
