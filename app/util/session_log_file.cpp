#include "util/session_log_file.h"

#include <QByteArrayList>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Appends the pieces, in order, to the file at path (created private to the
// user when missing). The error text, empty on success.
QString appendPieces(const QString& path, const std::vector<QByteArray>& pieces)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    std::vector<iovec> parts;
    parts.reserve(pieces.size());
    for (const QByteArray& piece : pieces) {
        if (!piece.isEmpty()) {
            parts.push_back({const_cast<char*>(piece.constData()), static_cast<size_t>(piece.size())});
        }
    }
    iovec* next = parts.data();
    iovec* const end = next + parts.size();
    while (next != end) {
        const int count = static_cast<int>(std::min<ptrdiff_t>(end - next, IOV_MAX));
        ssize_t n = ::writev(fd, next, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return error;
        }
        // Past what was written; a part written in part goes on from there.
        while (next != end && n >= static_cast<ssize_t>(next->iov_len)) {
            n -= static_cast<ssize_t>(next->iov_len);
            ++next;
        }
        if (n > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + n;
            next->iov_len -= static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

// Text the session queues while a pass waits for the writer is taken in
// batches of at least this size, so a long burst does not wake the writer's
// thread for every block; the pass takes smaller rests when it gets its turn.
constexpr qsizetype kWakeBytes = 256 * 1024;

QString writeFailure(const QString& path, const QString& error)
{
    return QStringLiteral("write ") + path + QStringLiteral(" fail, ") + error;
}

} // namespace

struct SessionLogFile::State {
    // Text accepted and not yet written (UTF-8), with the file each piece
    // was meant for: the session may switch to another file while a pass is
    // writing.
    struct Piece {
        QString path;
        QByteArray bytes;
    };

    // Guards pending, draining and failure: the file writer's thread takes
    // pieces while the session adds more.
    std::mutex lock;
    std::deque<Piece> pending;
    qsizetype pendingBytes = 0;
    // A job of the file writer is taking pieces from the queue; the session
    // starts one when it queues text and none is.
    bool draining = false;
    // Why the last job stopped early; taken by the pass.
    QString failure;

    // The latest job; set under the lock, awaited by the session's thread.
    QFuture<void> drainJob;
    // Session thread only.
    bool writing = false;
    // A replacement for the file writer; empty for the file writer itself.
    Writer writer;

    // Queues a piece; with the file writer, starts a job once enough waits.
    void queue(Piece piece, const std::shared_ptr<State>& self)
    {
        const std::lock_guard guard(lock);
        pendingBytes += piece.bytes.size();
        pending.push_back(std::move(piece));
        if (!writer && pendingBytes >= kWakeBytes) {
            startJobLocked(self);
        }
    }

    // The job to wait for; none when the queue is empty and no job runs.
    std::optional<QFuture<void>> runningJob(const std::shared_ptr<State>& self)
    {
        const std::lock_guard guard(lock);
        if (pending.empty() && !draining) {
            return std::nullopt;
        }
        startJobLocked(self);
        return drainJob;
    }

    void startJobLocked(const std::shared_ptr<State>& self)
    {
        if (draining || pending.empty()) {
            return;
        }
        draining = true;
        drainJob = QtConcurrent::run([self] { self->drain(); });
    }

    // The file writer's job: writes what is queued, batch by batch, until
    // the queue is empty or a write fails. Every text for one file in a
    // batch goes in one write, handed over whole.
    void drain()
    {
        for (;;) {
            std::deque<Piece> batch;
            {
                const std::lock_guard guard(lock);
                if (pending.empty()) {
                    draining = false;
                    return;
                }
                batch.swap(pending);
                pendingBytes = 0;
            }
            while (!batch.empty()) {
                const QString path = batch.front().path;
                std::vector<QByteArray> pieces;
                while (!batch.empty() && batch.front().path == path) {
                    pieces.push_back(std::move(batch.front().bytes));
                    batch.pop_front();
                }
                const QString error = appendPieces(path, pieces);
                if (!error.isEmpty()) {
                    // The failed text is lost; the rest waits for the next append.
                    const std::lock_guard guard(lock);
                    for (const Piece& piece : batch) {
                        pendingBytes += piece.bytes.size();
                    }
                    pending.insert(pending.begin(), std::make_move_iterator(batch.begin()),
                                   std::make_move_iterator(batch.end()));
                    failure = writeFailure(path, error);
                    draining = false;
                    return;
                }
            }
        }
    }

    // Takes the leading pieces for one file, joined; false when none is queued.
    bool takeRun(QString& path, QByteArray& bytes)
    {
        const std::lock_guard guard(lock);
        if (pending.empty()) {
            return false;
        }
        path = pending.front().path;
        QByteArrayList pieces;
        while (!pending.empty() && pending.front().path == path) {
            pendingBytes -= pending.front().bytes.size();
            pieces.append(std::move(pending.front().bytes));
            pending.pop_front();
        }
        bytes = pieces.join();
        return true;
    }
};

SessionLogFile::SessionLogFile() : _state(std::make_shared<State>()) {}

SessionLogFile::~SessionLogFile() = default;

QString SessionLogFile::pending() const
{
    const std::lock_guard guard(_state->lock);
    QString text;
    for (const State::Piece& piece : _state->pending) {
        text += QString::fromUtf8(piece.bytes);
    }
    return text;
}

bool SessionLogFile::writing() const
{
    return _state->writing;
}

void SessionLogFile::setWriter(Writer writer)
{
    _state->writer = std::move(writer);
}

QCoro::Task<> SessionLogFile::appendExecutionLogs(QString text)
{
    if (path.isEmpty() || !enabled) {
        co_return;
    }
    _state->queue({path, text.toUtf8()}, _state);
    if (_state->writing) {
        co_return; // the running pass writes it
    }
    // From here on only the shared state is used: the session may close
    // this file while the pass awaits its writes.
    auto pass = _writePass(_state);
    co_await std::move(pass);
}

void SessionLogFile::appendBytes(QByteArray utf8, DetachErrorHandler onError)
{
    if (path.isEmpty() || !enabled || utf8.isEmpty()) {
        return;
    }
    _state->queue({path, std::move(utf8)}, _state);
    if (!_state->writing) {
        detach(_writePass(_state), std::move(onError));
    }
}

QCoro::Task<> SessionLogFile::_writePass(std::shared_ptr<State> state)
{
    state->writing = true;
    try {
        if (state->writer) {
            QString path;
            QByteArray bytes;
            while (state->takeRun(path, bytes)) {
                // Named first: temporaries inside a co_await expression are
                // mishandled by this compiler.
                auto write = state->writer(path, bytes);
                co_await std::move(write);
            }
        } else {
            // The jobs take the text without this thread's help; the pass
            // only waits for the queue to run dry (a job started meanwhile
            // is waited for too) and reports a failure.
            while (std::optional<QFuture<void>> job = state->runningJob(state)) {
                co_await *job;
                QString failure;
                {
                    const std::lock_guard guard(state->lock);
                    failure = std::exchange(state->failure, QString());
                }
                if (!failure.isEmpty()) {
                    throw std::runtime_error(failure.toStdString());
                }
            }
        }
    } catch (...) {
        // Text queued meanwhile stays for the next append.
        state->writing = false;
        throw;
    }
    state->writing = false;
}

QCoro::Task<> SessionLogFile::appendToFile(QString path, QByteArray bytes)
{
    // The error text, empty on success.
    QFuture<QString> done = QtConcurrent::run([path, bytes = std::move(bytes)]() -> QString {
        return appendPieces(path, {bytes});
    });
    const QString error = co_await done;
    if (!error.isEmpty()) {
        throw std::runtime_error(writeFailure(path, error).toStdString());
    }
}
