#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plinktest {

using namespace std::chrono_literals;

// A child process with its three standard streams piped, read with deadlines
// so that no test can hang. Each read is kept as one chunk: a small write by
// the child arrives whole in one read, so chunks show what was one write.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // env entries are "NAME=value" added to (or replacing in) our environment.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    void write(std::string_view data);
    void closeInput();
    void kill(int signal);

    // Reads until pred() holds or the time runs out; returns pred().
    bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout = 5s);
    bool waitForOut(std::string_view needle, std::chrono::milliseconds timeout = 5s);
    bool waitForErr(std::string_view needle, std::chrono::milliseconds timeout = 5s);
    // The exit code (128 + signal when killed), or nothing when still running.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 5s);
    // Reads whatever arrives within the period.
    void drain(std::chrono::milliseconds period);

    pid_t pid() const { return _pid; }
    // Bulk transfers: count standard output instead of keeping it.
    bool keepOutput = true;
    size_t outBytes = 0;
    std::string out;
    std::string err;
    std::vector<std::string> outChunks;
    std::vector<std::string> errChunks;

private:
    void pump(int timeoutMs);
    bool reap(bool block);

    pid_t _pid = -1;
    int _in = -1;
    int _out = -1;
    int _err = -1;
    std::optional<int> _exit;
};

// A free loopback TCP port (bound and released; good enough for tests).
int freeLoopbackPort();
// A fresh temporary folder, removed with its content by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text, int mode = 0600);
// Runs a program to its end and returns its exit code (output discarded).
int runQuiet(const std::vector<std::string> &argv, std::chrono::milliseconds timeout = 20s);

}  // namespace plinktest
