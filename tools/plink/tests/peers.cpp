/*
 * Provides the other ends that the tests talk to: a simulated device, a real sshd with throwaway
 * keys, and a TCP relay that holds back server data, plus a launcher for plink itself. The
 * constructors do the whole set-up and do not throw on the failures they check for; they return
 * early and leave the ports or the reason text to tell. Child processes are handled by
 * ChildProcess, while the relay runs on a thread of its own that is stopped through a pipe.
 */
#include "peers.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinktest {

namespace {

// Reads the number behind the first "label " in the text: with label "ssh", "ssh 2201" gives 2201.
// A missing label or number gives -1.
int portAfter(const std::string &text, const std::string &label)
{
    const size_t pos = text.find(label + " ");
    if (pos == std::string::npos)
        return -1;
    int port = -1;
    const char *begin = text.data() + pos + label.size() + 1;
    std::from_chars(begin, text.data() + text.size(), port);
    return port;
}

bool accepting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

SimDevice::SimDevice(std::vector<std::string> args)
{
    args.insert(args.begin(), simdevicePath());
    if (!_proc.start(args))
        return;
    // The ports are parsed from the output collected so far, so the device has to print them
    // before its "ready" line.
    if (!_proc.waitForOut("ready\n", 10s))
        return;
    sshPort = portAfter(_proc.out, "ssh");
    telnetPort = portAfter(_proc.out, "telnet");
}

// Prepares keys and configuration in the temporary folder, starts sshd and waits until it takes
// connections. _ok becomes true only after a successful connect; the earlier exits set why
// instead.
Sshd::Sshd(const std::string &extraConfig)
{
    dir = _tmp.path;
    if (::access("/usr/sbin/sshd", X_OK) != 0) {
        why = "/usr/sbin/sshd is not installed";
        return;
    }
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);  // sshd insists on its privilege-separation folder
    const passwd *pw = ::getpwuid(::geteuid());
    // The login name is the account running the tests, because sshd runs under that account too.
    user = pw ? pw->pw_name : "root";
    clientKey = dir + "/client_ed25519";
    const std::string hostKey = dir + "/host_ed25519";
    if (runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "host", "-f", hostKey}) != 0
        || runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "client", "-f", clientKey}) != 0) {
        why = "ssh-keygen failed";
        return;
    }
    hostPub = readFile(hostKey + ".pub");
    writeFile(dir + "/authorized_keys", readFile(clientKey + ".pub"));
    port = freeLoopbackPort();
    // extraConfig comes first because sshd keeps the first value it reads for a keyword: a test's
    // "PasswordAuthentication yes" wins over the "no" below. The added newline keeps its last line
    // from running into ListenAddress. StrictModes is off so that the ownership and modes of the
    // temporary folder do not make sshd refuse the keys.
    writeFile(dir + "/sshd_config",
              extraConfig + (extraConfig.empty() || extraConfig.ends_with('\n') ? "" : "\n")
              + "ListenAddress 127.0.0.1:" + std::to_string(port) + "\n"
              "HostKey " + hostKey + "\n"
              "AuthorizedKeysFile " + dir + "/authorized_keys\n"
              "PidFile " + dir + "/sshd.pid\n"
              "PubkeyAuthentication yes\n"
              "PasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\n"
              "PermitRootLogin prohibit-password\n"
              "StrictModes no\n"
              "UsePAM no\n"
              "PrintMotd no\n"
              "PrintLastLog no\n"
              "Banner none\n"
              "LogLevel ERROR\n"
              // The shell must not run the test user's own start-up files:
              // they vary between machines and can take seconds.
              "SetEnv HOME=" + dir + "\n");
    // -D keeps sshd in the foreground, so _proc holds the server itself and can signal it; -e
    // sends its messages to standard error, where log() finds them.
    if (!_proc.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"})) {
        why = "sshd did not start";
        return;
    }
    for (int i = 0; i < 100 && !_ok; ++i) {
        _ok = accepting(port);
        if (!_ok) {
            // Serves as the pause between attempts and also notices an early exit. 100 rounds of
            // 30 ms give sshd about 3 seconds.
            if (_proc.waitExit(30ms)) {
                why = "sshd ended: " + _proc.err;
                return;
            }
        }
    }
    if (!_ok)
        why = "sshd did not listen: " + _proc.err;
}

// sshd reads the key file at each login attempt, so a key added here works without a restart.
void Sshd::authorize(const std::string &publicKeyLine)
{
    const std::string file = dir + "/authorized_keys";
    writeFile(file, readFile(file) + publicKeyLine + (publicKeyLine.ends_with('\n') ? "" : "\n"));
}

std::string Sshd::log()
{
    // Messages still on their way get 100 ms to arrive. The result is everything since the start,
    // not just what is new.
    _proc.drain(100ms);
    return _proc.err;
}

Sshd::~Sshd()
{
    // sshd gets 2 seconds to end in an orderly way; the ChildProcess destructor kills it if it is
    // still running.
    _proc.kill(SIGTERM);
    _proc.waitExit(2s);
}

DelayingProxy::DelayingProxy(int serverPort, int delayedPieces, std::chrono::milliseconds pause)
    : _serverPort(serverPort), _delayedPieces(delayedPieces), _pause(pause)
{
    _listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(_listen, 1) != 0
        || ::pipe(_stop) != 0)
        return;
    socklen_t len = sizeof addr;
    ::getsockname(_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    // The socket is already listening, so a client may connect as soon as the constructor returns,
    // even before the thread reaches accept.
    _thread = std::thread([this] { relay(); });
}

DelayingProxy::~DelayingProxy()
{
    // No thread exists when the set-up failed. Otherwise the byte wakes the relay's poll, and
    // since nobody reads it, it stays visible to later polls as well. The descriptors may be
    // closed only after the join, as the thread uses them until then.
    if (_thread.joinable()) {
        const char stop = 1;
        (void)!::write(_stop[1], &stop, 1);
        _thread.join();
    }
    for (int fd : {_listen, _stop[0], _stop[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Serves a single connection and returns when either side ends, a transfer fails or a stop is
// requested. Without a client it gives up after 30 seconds.
void DelayingProxy::relay()
{
    pollfd waitAccept[2] = {{_listen, POLLIN, 0}, {_stop[0], POLLIN, 0}};
    if (::poll(waitAccept, 2, 30000) <= 0 || waitAccept[1].revents)
        return;
    const int client = ::accept(_listen, nullptr, nullptr);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(_serverPort));
    if (client < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        return;
    }
    int delayed = 0;
    char buf[65536];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {_stop[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[2].revents)
            break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            // The end of one direction ends both; a half-closed connection is not carried on.
            if (n <= 0) {
                ended = true;
                break;
            }
            // Only the first _delayedPieces reads from the server are held back. With 2 pieces and
            // 500 ms, two reads wait half a second each and later ones pass at once. Client data
            // waits too, as one thread serves both directions.
            if (fds[i].fd == server && delayed < _delayedPieces) {
                ++delayed;
                pollfd stop{_stop[0], POLLIN, 0};
                // Polling the stop pipe doubles as the sleep: 0 means the pause ran out
                // undisturbed, and another result ends the relay without forwarding this piece.
                if (::poll(&stop, 1, static_cast<int>(_pause.count())) != 0) {
                    ended = true;
                    break;
                }
            }
            const int to = fds[i].fd == server ? client : server;
            // send may take only part of the piece, so the rest is offered again until all of it
            // is gone.
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t m = ::send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (m <= 0) {
                    ended = true;
                    break;
                }
                sent += m;
            }
        }
        if (ended)
            break;
    }
    ::close(client);
    ::close(server);
}

// Only launches plink; args holds what follows the program path, and waiting for output or exit is
// left to the test.
PlinkRun::PlinkRun(const std::string &dataDir, std::vector<std::string> args, std::vector<std::string> env)
{
    args.insert(args.begin(), plinkPath());
    env.push_back("PALLASTRO_DATA_DIR=" + dataDir);
    start(args, env);
}

}  // namespace plinktest
