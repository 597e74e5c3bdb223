#include "net.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plink {

int connectTcp(const std::string &host, int port, std::string &error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        error = "Network error: host \"" + host + "\" could not be resolved ("
                + ::gai_strerror(rc) + ")";
        return -1;
    }
    int lastErrno = 0;
    int fd = -1;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        int r;
        do {
            r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        } while (r < 0 && errno == EINTR);
        if (r == 0)
            break;
        lastErrno = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        std::string reason = ::strerror(lastErrno);
        error = "Network error: " + reason;
        return -1;
    }
    // Interactive keystrokes must not wait for Nagle's timer.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

namespace {

void makeDirs(const std::string &path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

}  // namespace

std::string userDataDir()
{
    std::string dir;
    if (const char *d = std::getenv("PALLASTRO_DATA_DIR"); d && *d) {
        dir = d;
    } else {
        std::string base;
        if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x) {
            base = x;
        } else {
            const char *home = std::getenv("HOME");
            if (!home || !*home) {
                const passwd *pw = ::getpwuid(::getuid());
                home = pw ? pw->pw_dir : "/tmp";
            }
            base = std::string(home) + "/.local/share";
        }
        dir = base + "/Tessaro/Pallastro";
    }
    makeDirs(dir);
    return dir;
}

}  // namespace plink
