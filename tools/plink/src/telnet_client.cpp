#include "telnet_client.h"

#include "net.h"
#include "telnet_protocol.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace plink {

namespace {

bool sendAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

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
    bool sendFailed = false;
    console.setSizeHandler([&](int columns, int rows) {
        if (!sendAll(fd, telnet.resize(columns, rows)))
            sendFailed = true;
    });

    int code = 0;
    if (!sendAll(fd, telnet.start())) {
        console.fatal("Remote side unexpectedly closed network connection");
        ::close(fd);
        return 1;
    }
    char buf[65536];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {console.inputFd(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, console.waitLimit(-1));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            console.fatal("poll failed");
            code = 1;
            break;
        }
        if (console.releaseHeld() && !sendAll(fd, telnet.send(console.takePending())))
            sendFailed = true;
        if (fds[0].revents) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0)
                break;  // the device ended the session
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                console.fatal("Remote side unexpectedly closed network connection");
                code = 1;
                break;
            }
            std::string data, reply;
            telnet.receive(std::string_view(buf, static_cast<size_t>(n)), data, reply);
            if (!data.empty())
                console.writeOutput(data);
            if (!reply.empty() && !sendAll(fd, reply))
                sendFailed = true;
        }
        if (fds[1].revents) {
            const bool open = console.fill(0);
            const std::string typed = console.takePending();
            if (!typed.empty() && !sendAll(fd, telnet.send(typed)))
                sendFailed = true;
            if (!open)
                break;  // our owner has gone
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
