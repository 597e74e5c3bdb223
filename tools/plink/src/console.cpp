#include "console.h"

#include "wipe.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace plink {

Console::Console(int inFd, int outFd, int errFd, std::chrono::milliseconds holdLimit)
    : _inFd(inFd), _outFd(outFd), _errFd(errFd), _holdLimit(holdLimit),
      _filter([this](int c, int r) { onSize(c, r); })
{
}

void Console::onSize(int columns, int rows)
{
    // No line end: the client cuts the notice out of its error stream by pattern.
    notice("COMMAND NOTIFY:reset terminal size to(" + std::to_string(columns) + ","
           + std::to_string(rows) + ")");
    if (_sizeHandler)
        _sizeHandler(columns, rows);
}

int Console::waitLimit(int timeoutMs) const
{
    if (!_filter.holding())
        return timeoutMs;
    const auto due = _lastInput + _holdLimit - std::chrono::steady_clock::now();
    // Rounded up: waking a little late is harmless, waking early spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due).count();
    const int held = static_cast<int>(std::max<decltype(left)>(left, 0));
    return timeoutMs < 0 ? held : std::min(timeoutMs, held);
}

bool Console::releaseHeld()
{
    if (!_filter.holding() || std::chrono::steady_clock::now() - _lastInput < _holdLimit)
        return false;
    takeHeld();
    return true;
}

void Console::takeHeld()
{
    // Held bytes may begin a password: no copy is left behind.
    std::string rest = _filter.flush();
    reserveWiped(_pending, _pending.size() + rest.size());
    _pending += rest;
    wipe(rest);
}

bool Console::fill(int timeoutMs)
{
    if (_eof)
        return false;
    pollfd p{_inFd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, waitLimit(timeoutMs));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        releaseHeld();
        return true;
    }
    char buf[16384];
    ssize_t n;
    do {
        n = ::read(_inFd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        _eof = true;
        takeHeld();
        return false;
    }
    // Prompt answers pass through here: make room first so that appending
    // frees no unwiped copy, and leave none on the stack.
    reserveWiped(_pending, _pending.size() + static_cast<size_t>(n) + TermSizeFilter::kMaxHeld);
    _filter.feed(std::string_view(buf, static_cast<size_t>(n)), _pending);
    _lastInput = std::chrono::steady_clock::now();
    OPENSSL_cleanse(buf, static_cast<size_t>(n));
    return true;
}

std::string Console::takePending()
{
    // The LF of a CR LF that ended the last prompt answer is not user input.
    if (_skipLf && !_pending.empty()) {
        _skipLf = false;
        if (_pending.front() == '\n')
            eraseFrontWiped(_pending, 1);
    }
    std::string out;
    out.swap(_pending);
    return out;
}

bool Console::readLine(std::string &line)
{
    // The line may be a password: what it consumed is wiped from the pending
    // input, and the line itself never leaves a copy when it grows or erases.
    wipe(line);
    for (;;) {
        size_t used = 0;
        while (used < _pending.size()) {
            const char c = _pending[used++];
            if (_skipLf) {
                _skipLf = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\r' || c == '\n') {
                _skipLf = c == '\r';
                eraseFrontWiped(_pending, used);
                return true;
            }
            if (c == '\b' || c == 0x7f) {
                if (!line.empty()) {
                    OPENSSL_cleanse(&line.back(), 1);
                    line.pop_back();
                }
                continue;
            }
            reserveWiped(line, line.size() + 1);
            line.push_back(c);
        }
        wipe(_pending);
        if (!fill(-1) && _pending.empty())
            return false;
    }
}

bool Console::readByte(char &c)
{
    while (_pending.empty()) {
        if (!fill(-1) && _pending.empty())
            return false;
    }
    c = _pending.front();
    eraseFrontWiped(_pending, 1);
    return true;
}

bool Console::writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void Console::prompt(std::string_view marker, std::string_view text)
{
    std::string all(marker);
    all += text;
    writeAll(_outFd, all);
}

void Console::writeOutput(std::string_view data)
{
    if (!writeAll(_outFd, data))
        _exit(1);  // nobody reads our output any more
}

void Console::error(std::string_view text)
{
    writeError("ERROR: " + std::string(text) + "\n");
}

void Console::fatal(std::string_view text)
{
    writeError("FATAL ERROR: " + std::string(text) + "\n");
}

void Console::notice(std::string_view text)
{
    writeError(text);
}

void Console::writeError(std::string_view text)
{
    writeAll(_errFd, text);
}

}  // namespace plink
