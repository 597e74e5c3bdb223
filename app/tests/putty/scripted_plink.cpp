// A scripted stand-in for plink, installed as "plink" in a test assets folder.
// It records its arguments and everything it reads, and plays a script:
//
//   out TEXT      one write of TEXT to standard output
//   err TEXT      one write of TEXT to standard error
//   wait TEXT     reads standard input until all it read holds TEXT
//   pause MS      sleeps
//   ignore-term   ignores SIGTERM from here on
//   exit CODE     ends with CODE
//
// TEXT knows the escapes \r \n \t \\ and \xHH. After the script it goes on
// reading (and recording) until its standard input closes, then ends with 0,
// as plink does.
//
// Environment: PALLASTRO_SCRIPTED_PLINK_SCRIPT (the script file) and
// PALLASTRO_SCRIPTED_PLINK_RECORD (a folder for the files "args" and "stdin").
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string recordDir;
std::string received;

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::exit(3);
        }
        done += static_cast<size_t>(n);
    }
}

void appendRecord(const std::string& name, const std::string& data)
{
    if (recordDir.empty()) {
        return;
    }
    const int fd = ::open((recordDir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        writeAll(fd, data);
        ::close(fd);
    }
}

// One read of standard input, recorded; false at its end.
bool readInput()
{
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    const std::string chunk(buf, static_cast<size_t>(n));
    received += chunk;
    appendRecord("stdin", chunk);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (const char* dir = std::getenv("PALLASTRO_SCRIPTED_PLINK_RECORD")) {
        recordDir = dir;
    }
    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += std::string(argv[i]) + "\n";
    }
    appendRecord("args", args);

    std::vector<std::string> lines;
    if (const char* script = std::getenv("PALLASTRO_SCRIPTED_PLINK_SCRIPT")) {
        std::ifstream in(script);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    for (const std::string& line : lines) {
        const size_t blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : unescape(line.substr(blank + 1));
        if (command == "out") {
            writeAll(STDOUT_FILENO, rest);
        } else if (command == "err") {
            writeAll(STDERR_FILENO, rest);
        } else if (command == "wait") {
            while (received.find(rest) == std::string::npos) {
                if (!readInput()) {
                    return 4;
                }
            }
        } else if (command == "pause") {
            const long ms = std::stol(rest);
            timespec ts{ms / 1000, (ms % 1000) * 1000000L};
            while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
        } else if (command == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (command == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    while (readInput()) {
    }
    return 0;
}
