#include "peers.h"

#include <charconv>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinktest {

namespace {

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
    if (!_proc.waitForOut("ready\n", 10s))
        return;
    sshPort = portAfter(_proc.out, "ssh");
    telnetPort = portAfter(_proc.out, "telnet");
}

Sshd::Sshd()
{
    dir = _tmp.path;
    if (::access("/usr/sbin/sshd", X_OK) != 0) {
        why = "/usr/sbin/sshd is not installed";
        return;
    }
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);  // sshd insists on its privilege-separation folder
    const passwd *pw = ::getpwuid(::geteuid());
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
    writeFile(dir + "/sshd_config",
              "ListenAddress 127.0.0.1:" + std::to_string(port) + "\n"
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
    if (!_proc.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"})) {
        why = "sshd did not start";
        return;
    }
    for (int i = 0; i < 100 && !_ok; ++i) {
        _ok = accepting(port);
        if (!_ok) {
            if (_proc.waitExit(30ms)) {
                why = "sshd ended: " + _proc.err;
                return;
            }
        }
    }
    if (!_ok)
        why = "sshd did not listen: " + _proc.err;
}

void Sshd::authorize(const std::string &publicKeyLine)
{
    const std::string file = dir + "/authorized_keys";
    writeFile(file, readFile(file) + publicKeyLine + (publicKeyLine.ends_with('\n') ? "" : "\n"));
}

Sshd::~Sshd()
{
    _proc.kill(SIGTERM);
    _proc.waitExit(2s);
}

PlinkRun::PlinkRun(const std::string &dataDir, std::vector<std::string> args)
{
    args.insert(args.begin(), plinkPath());
    start(args, {"PALLASTRO_DATA_DIR=" + dataDir});
}

}  // namespace plinktest
