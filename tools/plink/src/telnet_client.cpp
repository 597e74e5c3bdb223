#include "telnet_client.h"

#include "net.h"
#include "telnet_protocol.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace plink {

namespace {

// Bytes for the device that it has not taken yet. The socket never blocks:
// while the device does not read, its output still reaches the user, and
// input waits here up to a bound. Past the bound the session ends with an
// error rather than dropping part of what the user typed or pasted.
class Outgoing {
public:
    static constexpr size_t kLimit = size_t{1} << 20;

    explicit Outgoing(int fd) : _fd(fd) {}

    // Queues data and sends what the socket takes now; false when the
    // connection failed or the bound was reached (see overflowed()).
    bool send(std::string_view data)
    {
        if (_pending.size() + data.size() > kLimit) {
            _overflowed = true;
            return false;
        }
        _pending += data;
        return flush();
    }
    // Sends what the socket takes without waiting; false on a failure.
    bool flush()
    {
        while (!_pending.empty()) {
            const ssize_t n = ::send(_fd, _pending.data(), _pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            _pending.erase(0, static_cast<size_t>(n));
        }
        return true;
    }
    bool waiting() const { return !_pending.empty(); }
    bool overflowed() const { return _overflowed; }

private:
    int _fd;
    std::string _pending;
    bool _overflowed = false;
};

}  // namespace

int runTelnet(const Options &options, Console &console)
{
    std::string error;
    const int fd = connectTcp(options.host, options.effectivePort(), error);
    if (fd < 0) {
        console.fatal(error);
        return 1;
    }
    TelnetProtocol telnet(options.columns.value_or(80), options.rows.value_or(24));
    Outgoing out(fd);
    bool sendFailed = false;
    console.setSizeHandler([&](int columns, int rows) {
        if (!out.send(telnet.resize(columns, rows)))
            sendFailed = true;
    });

    int code = 0;
    if (!out.send(telnet.start())) {
        console.fatal("Remote side unexpectedly closed network connection");
        ::close(fd);
        return 1;
    }
    char buf[65536];
    for (;;) {
        const short toDevice = out.waiting() ? POLLOUT : 0;
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | toDevice), 0}, {console.inputFd(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, console.waitLimit(-1));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            console.fatal("poll failed");
            code = 1;
            break;
        }
        if (console.releaseHeld() && !out.send(telnet.send(console.takePending())))
            sendFailed = true;
        if ((fds[0].revents & POLLOUT) && !out.flush())
            sendFailed = true;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                break;  // the device ended the session
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                console.fatal("Remote side unexpectedly closed network connection");
                code = 1;
                break;
            }
            if (n > 0) {
                std::string data, reply;
                telnet.receive(std::string_view(buf, static_cast<size_t>(n)), data, reply);
                if (!data.empty())
                    console.writeOutput(data);
                if (!reply.empty() && !out.send(reply))
                    sendFailed = true;
            }
        }
        if (fds[1].revents) {
            const bool open = console.fill(0);
            const std::string typed = console.takePending();
            if (!typed.empty() && !out.send(telnet.send(typed)))
                sendFailed = true;
            if (!open)
                break;  // our owner has gone
        }
        if (out.overflowed()) {
            console.fatal("The remote side has stopped taking input: more than "
                          + std::to_string(Outgoing::kLimit / 1024) + " KiB are waiting to be sent");
            code = 1;
            break;
        }
        if (sendFailed) {
            console.fatal("Remote side unexpectedly closed network connection");
            code = 1;
            break;
        }
    }
    ::close(fd);
    return code;
}

}  // namespace plink
