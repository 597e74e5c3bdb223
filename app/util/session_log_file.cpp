#include "util/session_log_file.h"

#include <QCoro/QCoroFuture>
#include <QByteArrayList>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

struct SessionLogFile::State {
    // Text accepted and not yet written, with the file each piece was meant
    // for: the session may switch to another file while a pass is writing.
    struct Piece {
        QString path;
        QString text;
    };
    std::deque<Piece> pending;
    bool writing = false;
    Writer writer;
};

SessionLogFile::SessionLogFile() : _state(std::make_shared<State>())
{
    _state->writer = appendToFile;
}

SessionLogFile::~SessionLogFile() = default;

QString SessionLogFile::pending() const
{
    QString text;
    for (const State::Piece& piece : _state->pending) {
        text += piece.text;
    }
    return text;
}

bool SessionLogFile::writing() const
{
    return _state->writing;
}

void SessionLogFile::setWriter(Writer writer)
{
    _state->writer = writer ? std::move(writer) : Writer(appendToFile);
}

QCoro::Task<> SessionLogFile::appendExecutionLogs(QString text)
{
    if (path.isEmpty() || !enabled) {
        co_return;
    }
    // Kept as it came: the pass joins the pieces of one file when it writes
    // them, so a long burst is not copied again with every block.
    _state->pending.push_back({path, std::move(text)});
    if (_state->writing) {
        co_return; // the running pass writes it
    }
    // From here on only the shared state is used: the session may close
    // this file while the pass awaits its writes.
    auto pass = _writePass(_state);
    co_await std::move(pass);
}

QCoro::Task<> SessionLogFile::_writePass(std::shared_ptr<State> state)
{
    state->writing = true;
    try {
        while (!state->pending.empty()) {
            // Everything queued for the same file goes in one write.
            const QString path = state->pending.front().path;
            QByteArrayList pieces;
            qsizetype size = 0;
            while (!state->pending.empty() && state->pending.front().path == path) {
                pieces.append(state->pending.front().text.toUtf8());
                size += pieces.back().size();
                state->pending.pop_front();
            }
            QByteArray bytes;
            bytes.reserve(size);
            for (const QByteArray& piece : pieces) {
                bytes += piece;
            }
            // Named first: temporaries inside a co_await expression are
            // mishandled by this compiler.
            auto write = state->writer(path, bytes);
            co_await std::move(write);
        }
    } catch (...) {
        // The failed text is lost; text queued meanwhile stays for the next append.
        state->writing = false;
        throw;
    }
    state->writing = false;
}

QCoro::Task<> SessionLogFile::appendToFile(QString path, QByteArray bytes)
{
    // The error text, empty on success.
    QFuture<QString> done = QtConcurrent::run([path, bytes]() -> QString {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const QString error = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                return error;
            }
            data += n;
            left -= n;
        }
        if (::close(fd) != 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        return {};
    });
    const QString error = co_await done;
    if (!error.isEmpty()) {
        throw std::runtime_error((QStringLiteral("write ") + path + QStringLiteral(" fail, ") + error).toStdString());
    }
}
