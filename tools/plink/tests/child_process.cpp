/*
 * Runs programs for the tests through three pipes and collects what they print. start() forks and
 * executes the child; after that, the waiting calls go through waitFor(), which alternates between
 * pump(), reading both output pipes, and reap(), noting the exit code. Output therefore only
 * arrives in out and err while some wait is running. The end of the file holds helpers for ports,
 * temporary folders, files and one-off commands.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plinktest {

ChildProcess::~ChildProcess()
{
    // A reaped pid may already belong to another process, so the signal goes out only while no
    // exit code is known. The blocking reap leaves no zombie behind.
    if (_pid > 0 && !_exit) {
        ::kill(_pid, SIGKILL);
        reap(true);
    }
    for (int fd : {_in, _out, _err}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// True means only that the fork worked: a program that cannot be executed shows up later as exit
// code 127. argv[0] must be a path, as execve does not search PATH.
bool ChildProcess::start(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
    // of its own input, it would never see end of file there. The copies made by dup2 do not carry
    // the flag.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        return false;
    // Build everything the child needs before fork: only async-signal-safe
    // calls may follow it.
    std::vector<std::string> envStore;
    // An inherited variable that env also sets is left out, so the child does not find two values
    // under one name.
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string &o : env)
            replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    // These arrays point into the strings of envStore and argStore, which must not change from
    // here to execve.
    std::vector<char *> envp, args;
    for (std::string &s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = argv;
    for (std::string &s : argStore)
        args.push_back(s.data());
    args.push_back(nullptr);

    _pid = ::fork();
    if (_pid < 0)
        return false;
    if (_pid == 0) {
        ::setsid();  // no controlling terminal, as under the application
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    _in = in[1];
    _out = out[0];
    _err = err[0];
    return true;
}

void ChildProcess::write(std::string_view data)
{
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a child that has closed its input returns an error instead
    // of killing the test program. The rest of the data is then dropped.
    while (!data.empty() && _in >= 0) {
        const ssize_t n = ::write(_in, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void ChildProcess::closeInput()
{
    if (_in >= 0) {
        ::close(_in);
        // Makes a second call harmless and stops later writes.
        _in = -1;
    }
}

void ChildProcess::kill(int signal)
{
    if (_pid > 0 && !_exit)
        ::kill(_pid, signal);
}

void ChildProcess::pump(int timeoutMs)
{
    pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
    // With both streams at their end, a nap of at most 10 ms keeps waitFor() from spinning while
    // it looks for the exit.
    if (_out < 0 && _err < 0) {
        ::usleep(static_cast<useconds_t>(std::min(timeoutMs, 10)) * 1000);
        return;
    }
    // poll skips negative descriptors, so a stream that has ended can keep its place in the array.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents)
            continue;
        // A reference, so that closing the stream also marks the member as closed.
        int &fd = i == 0 ? _out : _err;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        if (i == 0) {
            outBytes += static_cast<size_t>(n);
            if (!keepOutput)
                continue;
        }
        std::string chunk(buf, static_cast<size_t>(n));
        (i == 0 ? out : err) += chunk;
        (i == 0 ? outChunks : errChunks).push_back(std::move(chunk));
    }
}

bool ChildProcess::waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // One last check, since the final pump() may have brought what was awaited.
        if (left.count() <= 0)
            return pred();
        // Slices of at most 50 ms let the condition and the child's exit be looked at even while
        // the child is silent.
        pump(static_cast<int>(std::min<long>(left.count(), 50)));
        reap(false);
    }
    return true;
}

bool ChildProcess::waitForOut(std::string_view needle, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return out.find(needle) != std::string::npos; }, timeout);
}

bool ChildProcess::waitForErr(std::string_view needle, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return err.find(needle) != std::string::npos; }, timeout);
}

bool ChildProcess::reap(bool block)
{
    // No child, or one already reaped, counts as finished; a second waitpid would fail.
    if (_pid <= 0 || _exit)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(_pid, &status, block ? 0 : WNOHANG);
    if (r != _pid)
        return false;
    _exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    // Keep reading while waiting, so a child blocked on a full pipe can finish.
    waitFor([&] { return reap(false); }, timeout);
    // Output written just before the exit may still be in the pipes. This takes one read of up to
    // 64 KiB from each.
    if (_exit)
        pump(0);
    return _exit;
}

void ChildProcess::drain(std::chrono::milliseconds period)
{
    // The condition never holds, so the whole period is spent reading.
    waitFor([] { return false; }, period);
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which makes the kernel choose a free one; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "plinktest-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, hence the writable string.
    path = ::mkdtemp(tmpl.data());
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(path, ec);
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &text, int mode)
{
    {
        // The inner block closes the stream, so the text is on file before the mode changes, even
        // to a read-only one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

int runQuiet(const std::vector<std::string> &argv, std::chrono::milliseconds timeout)
{
    ChildProcess p;
    if (!p.start(argv))
        return -1;
    p.closeInput();
    const auto code = p.waitExit(timeout);
    // -1 stands for both a failed start and a timeout; in the latter case the destructor of p
    // kills the program.
    return code ? *code : -1;
}

}  // namespace plinktest
