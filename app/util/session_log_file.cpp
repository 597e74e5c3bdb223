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

// The text the session gathers is handed to the writer's thread once this
// much has come together, or when the pass gets its turn in the event loop;
// a long burst thus wakes that thread seldom and needs no event loop.
constexpr qsizetype kHandOverBytes = 512 * 1024;
// Buffers the writer is done with are kept for reuse, up to this many, while
// a pass runs: their memory is already mapped, so a burst does not make the
// heap grow and shrink over and over.
constexpr size_t kSpareBuffers = 2;

QString writeFailure(const QString& path, const QString& error)
{
    return QStringLiteral("write ") + path + QStringLiteral(" fail, ") + error;
}

} // namespace

struct SessionLogFile::State {
    // Text accepted and not yet written (UTF-8), with the file it was meant
    // for: the session may switch to another file while a pass is writing.
    struct Piece {
        QString path;
        QByteArray bytes;
    };

    // Session thread only: the text gathered for one file, not yet queued.
    Piece open;

    // Guards pending, draining, failure and spares: the file writer's thread
    // takes pieces while the session queues more.
    std::mutex lock;
    std::deque<Piece> pending;
    // A job of the file writer is taking pieces from the queue.
    bool draining = false;
    // Why the last job stopped early; taken by the pass.
    QString failure;
    std::vector<QByteArray> spares;

    // The latest job; set under the lock, awaited by the session's thread.
    QFuture<void> drainJob;
    // Session thread only.
    bool writing = false;
    // A replacement for the file writer; empty for the file writer itself.
    Writer writer;

    // Room for maxBytes more text for path at the end of the open piece.
    char* openRoom(const QString& path, qsizetype maxBytes, const std::shared_ptr<State>& self)
    {
        if (open.path != path) {
            handOver(self, false);
            open.path = path;
        }
        const qsizetype size = open.bytes.size();
        open.bytes.resize(size + maxBytes);
        return open.bytes.data() + size;
    }

    // Ends the text written at the open room; hands a large piece over.
    void closeRoom(const char* end, const std::shared_ptr<State>& self)
    {
        open.bytes.truncate(end - open.bytes.constData());
        if (open.bytes.size() >= kHandOverBytes) {
            handOver(self, true);
            // A burst goes on: the next piece gets its full room at once
            // rather than growing (and being copied) step by step.
            if (open.bytes.capacity() < kHandOverBytes) {
                open.bytes.reserve(kHandOverBytes + kHandOverBytes / 2);
            }
        }
    }

    // Queues the open piece; with the file writer, a job starts unless one
    // runs (or unless startJob is false).
    void handOver(const std::shared_ptr<State>& self, bool startJob)
    {
        if (open.bytes.isEmpty()) {
            return;
        }
        const std::lock_guard guard(lock);
        QByteArray next;
        if (!spares.empty()) {
            next = std::move(spares.back());
            spares.pop_back();
        }
        pending.push_back({open.path, std::exchange(open.bytes, std::move(next))});
        if (startJob && !writer) {
            startJobLocked(self);
        }
    }

    void queueEmpty(const QString& path, const std::shared_ptr<State>& self)
    {
        handOver(self, false);
        const std::lock_guard guard(lock);
        pending.push_back({path, {}});
    }

    // The job to wait for, after the open piece is queued; none when
    // everything is written.
    std::optional<QFuture<void>> runningJob(const std::shared_ptr<State>& self)
    {
        handOver(self, true);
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

    // The pass is over: nothing is kept for reuse.
    void releaseSpares()
    {
        if (open.bytes.isEmpty()) {
            open.bytes = QByteArray();
        }
        const std::lock_guard guard(lock);
        spares.clear();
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
            }
            while (!batch.empty()) {
                const QString path = batch.front().path;
                std::vector<QByteArray> pieces;
                while (!batch.empty() && batch.front().path == path) {
                    pieces.push_back(std::move(batch.front().bytes));
                    batch.pop_front();
                }
                const QString error = appendPieces(path, pieces);
                const std::lock_guard guard(lock);
                for (QByteArray& piece : pieces) {
                    if (spares.size() < kSpareBuffers && piece.isDetached()) {
                        piece.truncate(0);
                        spares.push_back(std::move(piece));
                    }
                }
                if (!error.isEmpty()) {
                    // The failed text is lost; the rest waits for the next append.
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
    return text + QString::fromUtf8(_state->open.bytes);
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
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        // Nothing to add, but the file is still made.
        _state->queueEmpty(path, _state);
    } else {
        char* room = _state->openRoom(path, bytes.size(), _state);
        std::memcpy(room, bytes.constData(), static_cast<size_t>(bytes.size()));
        _state->closeRoom(room + bytes.size(), _state);
    }
    if (_state->writing) {
        co_return; // the running pass writes it
    }
    // From here on only the shared state is used: the session may close
    // this file while the pass awaits its writes.
    auto pass = _writePass(_state);
    co_await std::move(pass);
}

void SessionLogFile::appendInPlace(qsizetype maxBytes, const Fill& fill, DetachErrorHandler onError)
{
    if (path.isEmpty() || !enabled || maxBytes <= 0) {
        return;
    }
    char* room = _state->openRoom(path, maxBytes, _state);
    _state->closeRoom(fill(room), _state);
    if (!_state->writing) {
        detach(_writePass(_state), std::move(onError));
    }
}

QCoro::Task<> SessionLogFile::_writePass(std::shared_ptr<State> state)
{
    state->writing = true;
    try {
        if (state->writer) {
            state->handOver(state, false);
            QString path;
            QByteArray bytes;
            while (state->takeRun(path, bytes)) {
                // Named first: temporaries inside a co_await expression are
                // mishandled by this compiler.
                auto write = state->writer(path, bytes);
                co_await std::move(write);
                state->handOver(state, false);
            }
        } else {
            // The jobs take the text without this thread's help; the pass
            // hands over what gathered while it waited, waits for the queue
            // to run dry (a job started meanwhile is waited for too) and
            // reports a failure. A job may have ended, failing, before it
            // could be waited for: the failure is looked at even then.
            for (;;) {
                const std::optional<QFuture<void>> job = state->runningJob(state);
                if (job) {
                    co_await *job;
                }
                QString failure;
                {
                    const std::lock_guard guard(state->lock);
                    failure = std::exchange(state->failure, QString());
                }
                if (!failure.isEmpty()) {
                    throw std::runtime_error(failure.toStdString());
                }
                if (!job) {
                    break;
                }
            }
        }
    } catch (...) {
        // Text queued meanwhile stays for the next append.
        state->writing = false;
        state->releaseSpares();
        throw;
    }
    state->writing = false;
    state->releaseSpares();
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
