#pragma once

#include "term_size_filter.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace plink {

// plink's three standard streams as the session client reads them: standard
// output carries the remote session's bytes and our prompts, standard error
// only marked lines, standard input the user's bytes with in-band size
// commands, the prompt answers as lines and the host-key answer as one byte.
class Console {
public:
    using SizeHandler = std::function<void(int columns, int rows)>;

    // The client writes a size command in one piece, so a possible start of
    // one that nothing follows within this time was typed by the user.
    static constexpr std::chrono::milliseconds kHoldLimit{50};

    Console(int inFd, int outFd, int errFd, std::chrono::milliseconds holdLimit = kHoldLimit);

    // Called for each size command; the notice is written before it runs.
    void setSizeHandler(SizeHandler handler) { _sizeHandler = std::move(handler); }

    int inputFd() const { return _inFd; }
    bool inputClosed() const { return _eof && _pending.empty(); }

    // Reads what standard input has now (waits at most timeoutMs, -1 = for
    // ever) into the pending buffer. Returns false once input has ended.
    // A wait ends early when held bytes are due for release.
    bool fill(int timeoutMs);

    // How long a loop that waits for input or the network may sleep before
    // releaseHeld() has something to do: timeoutMs, or less while bytes are
    // held back (-1 = for ever).
    int waitLimit(int timeoutMs) const;
    // Moves bytes held back as a possible size command into the pending
    // input once no input has followed them within the hold limit. Returns
    // whether it released any.
    bool releaseHeld();

    // Takes every pending byte (user input for the remote side).
    std::string takePending();
    bool hasPending() const { return !_pending.empty(); }

    // Blocks for one line ended by CR, LF or CR LF; backspace and DEL erase.
    // Returns false when input ends first.
    bool readLine(std::string &line);

    // Blocks for one byte. Returns false when input ends first.
    bool readByte(char &c);

    // A prompt goes out as one write so that its marker is never split.
    void prompt(std::string_view marker, std::string_view text);
    void writeOutput(std::string_view data);
    void error(std::string_view text);       // "ERROR: ..." line
    void fatal(std::string_view text);       // "FATAL ERROR: ..." line
    void notice(std::string_view text);      // written as given, no line end
    void writeError(std::string_view text);  // raw write to standard error

private:
    static bool writeAll(int fd, std::string_view data);
    void onSize(int columns, int rows);
    void takeHeld();

    int _inFd;
    int _outFd;
    int _errFd;
    bool _eof = false;
    bool _skipLf = false;
    std::string _pending;
    std::chrono::milliseconds _holdLimit;
    std::chrono::steady_clock::time_point _lastInput;
    TermSizeFilter _filter;
    SizeHandler _sizeHandler;
};

}  // namespace plink
