#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QProcess;
class QTcpSocket;

namespace testing_support {

// Runs a task to its end on a nested event loop; rethrows its exception.
// (QCoro::waitFor would hang on a task that throws.)
template<typename T>
T runSync(QCoro::Task<T> task, int timeoutMs = 15000);

// Processes events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 15000);

// A loopback port that refuses every connection and that no other socket
// can take while this lives: bound without address sharing, never listening.
// (A port freed by a closed server may be taken at once by any other one.)
struct RefusingPort {
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int fd = -1;
    int port = 0; // 0 when no socket could be bound
};

// A pallastro executable started by a test and what it printed so far;
// killed if still running when this goes.
struct StartedProgram {
    StartedProgram();
    ~StartedProgram();
    void collect();

    std::unique_ptr<QProcess> process;
    QByteArray out;
    QByteArray err;
};

// How long a started program may take to reach a state it is waited for: an
// upper bound only, generous because a loaded machine or a sanitized build
// starts it many times slower than an idle one.
constexpr int programStateTimeoutMs = 60000;

// Starts pallastro offscreen on its own data folder, without the assets folder
// of the test environment; logged in locally as loginUser when one is given,
// with the test build's other hooks set in testEnv (then the test build of
// the executable, which alone has these hooks).
std::unique_ptr<StartedProgram> startPallastro(const QString& dataDir, const QStringList& args,
                                               const QString& loginUser = {}, const QString& program = {},
                                               const QList<QPair<QString, QString>>& testEnv = {});
// The text of the application log in a data folder.
QString logOf(const QString& dataDir);
// Permission bits of a file or folder.
mode_t modeOf(const QString& path);

// A folder of this test program's own, made on first call and removed when the
// program ends: the data folder of the application registry, which keeps files
// open there for as long as the program runs.
QString programDir();

// The build's bin folder and the source tree (from the test environment).
QString binDir();
QString sourceDir();

// Runs python3 with a script, feeding stdin; the script's stdout, or none when it failed.
std::optional<QByteArray> runPython(const QString& script, const QByteArray& input = {});

// HMAC-SHA256 in hex, as the launch-link hand-over proves its token.
QByteArray hmacHex(const QByteArray& token, const QByteArray& message);
// The sender's side of a hand-over up to its proof, written out for tests:
// connects, sends a challenge and checks the receiver's answer, waiting with
// the event loop (the receiver may run on this thread). The line that proves
// this side, or empty when the receiver did not prove that it holds the token.
QByteArray handshake(QTcpSocket& socket, int port, const QByteArray& token);

// Reads a whole file; empty when missing.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// Moves a file's modification time into the past.
bool setModifiedSecsAgo(const QString& path, int seconds);

// The application registry with its members made (no files touched).
void ensureAppCreated();

namespace detail {
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done);
} // namespace detail

template<typename T>
T runSync(QCoro::Task<T> task, int timeoutMs)
{
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::captureVoid(std::move(task), &error, &done);
        if (!waitUntil([&] { return done; }, timeoutMs)) {
            throw std::runtime_error("task did not finish in time");
        }
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        auto runner = detail::capture(std::move(task), &result, &error, &done);
        if (!waitUntil([&] { return done; }, timeoutMs)) {
            throw std::runtime_error("task did not finish in time");
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

} // namespace testing_support
