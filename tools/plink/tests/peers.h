#pragma once

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plinktest {

// Paths of the programs under test, fixed at build time so that no test can
// pick up another plink from PATH.
inline std::string plinkPath() { return PLINK_PATH; }
inline std::string simdevicePath() { return SIMDEVICE_PATH; }

// The simulated device, started with the given options on loopback ports.
class SimDevice {
public:
    explicit SimDevice(std::vector<std::string> args = {});
    bool ok() const { return sshPort > 0; }
    // Ends the device at once; its open connections drop with it.
    void kill() { _proc.kill(SIGKILL); _proc.waitExit(); }
    int sshPort = -1;
    int telnetPort = -1;

private:
    ChildProcess _proc;
};

// A real OpenSSH server on a loopback port with its own configuration, host
// key and authorized key, all in a temporary folder.
class Sshd {
public:
    // extraConfig lines come first, so they win over the defaults (sshd takes
    // the first value of each keyword).
    explicit Sshd(const std::string &extraConfig = {});
    ~Sshd();
    // What sshd logged so far (standard error).
    std::string log();
    bool ok() const { return _ok; }
    // Adds a public key line to the authorised keys.
    void authorize(const std::string &publicKeyLine);
    std::string why;          // why it could not start
    int port = -1;
    std::string user;         // the user running the tests
    std::string clientKey;    // private key file authorised for user
    std::string hostPub;      // the server's public host key line
    std::string dir;

private:
    TempDir _tmp;
    ChildProcess _proc;
    bool _ok = false;
};

// A loopback TCP relay to a server that holds back each of the server's
// first pieces for a pause before passing it on: a slow device or a slow
// path, as seen by the client. Serves one connection.
class DelayingProxy {
public:
    DelayingProxy(int serverPort, int delayedPieces, std::chrono::milliseconds pause);
    ~DelayingProxy();
    DelayingProxy(const DelayingProxy &) = delete;
    DelayingProxy &operator=(const DelayingProxy &) = delete;
    int port = -1;

private:
    void relay();

    int _listen = -1;
    int _serverPort;
    int _delayedPieces;
    std::chrono::milliseconds _pause;
    int _stop[2] = {-1, -1};
    std::thread _thread;
};

// At the device's prompt, types "a$" and then "$", each "$" a possible start
// of a size command with nothing after it: both must reach the device, which
// echoes them, without another key. Returns whether they did.
inline bool typedDollarsReachTheDevice(ChildProcess &p)
{
    p.write("a$");
    if (!p.waitForOut("Router>a$"))
        return false;
    p.write("$");
    if (!p.waitForOut("Router>a$$"))
        return false;
    p.write("\r");
    return p.waitForOut("% Invalid input");
}

// A plink run with its own user data folder.
class PlinkRun : public ChildProcess {
public:
    // env entries ("NAME=value") are added to the environment.
    PlinkRun(const std::string &dataDir, std::vector<std::string> args, std::vector<std::string> env = {});
};

}  // namespace plinktest
