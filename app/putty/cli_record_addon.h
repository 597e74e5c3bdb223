#pragma once

#include "putty/one_shot_timer.h"
#include "putty/putty_terminal_addon.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// Captures the commands the user enters (Enter on a prompt line, or the first
// line of a paste) into the session's recorder, and stores them with their
// output once the device has been silent for the configured delay and the
// last non-blank line is a bare prompt; at disconnection at once.
//
// A command is the text after the prompt the line had when typing began, so a
// prompt character inside the command does not cut it. Enter pressed before
// the device echoed what was typed waits for the echo: the command is taken
// once the line shows it, or once the cursor has left the line (the echo of
// Enter, or output after it). Nothing typed or pasted at a password prompt is
// a command; the lines of a paste after such an answer count as typed.
class CliRecordAddon : public PuttyTerminalAddon {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    CliRecordAddon();

    std::chrono::steady_clock::time_point lastRecvTime;
    // Silence that ends an output: [terminalView] recv.end.delay seconds.
    std::chrono::milliseconds recvEndDelay;
    bool isLastCmdSaved = true;

    void onAfterMessage(int level, const QString& text) override;
    void onBeforeInputData(const QString& text) override;
    void onPaste(const QString& text) override;
    void onDisConnected() override;
    void onBufferChange(int n) override;
    void release() override;

    void onTimer();
    void onReceive();
    void onReceiveEnd();
    bool isLastCommandEnded();
    void onInputEnter();

    // Seams: the clock, and the timer that ends an output (armed only while
    // output is pending, so an idle session runs no timer).
    void setClock(Clock clock) { _clock = std::move(clock); }
    OneShotTimer& timer() { return _timer; }

    // Commands entered whose echo has not arrived yet.
    int pendingCount() const { return static_cast<int>(_pending.size()); }

private:
    // What was typed for one command line.
    struct Typing {
        int line = 0;         // buffer line, once located
        bool located = false; // false while typed ahead of an earlier command's echo
        QString prompt;       // the line's text before the cursor when typing began
        QString typed;        // the printable text typed, as the line should show it
        bool exact = true;    // no editing key made `typed` differ from what the device shows
        bool keys = false;    // anything was typed at all
        bool secret = false;  // typing began at a password prompt
    };

    void _arm();
    int _cursorLine() const;
    QString _lineText(int line) const;
    void _onTyped(const QString& text);
    void _enter(Typing typing);
    // Takes every waiting command whose echo is complete; with `all`, also
    // those whose line is known but still growing (the session is ending).
    void _resolvePending(bool all);
    bool _findLine(Typing& typing);
    bool _echoComplete(const Typing& typing) const;
    void _record(const Typing& typing);
    void _pastedAfterAnswer(const QString& text);
    // The line's text up to the end of its prompt when the line shows a
    // prompt followed by the typed text, else none.
    static std::optional<QString> promptBefore(const QString& text, const QString& typed);

    Clock _clock;
    OneShotTimer _timer;
    std::optional<Typing> _typing;
    std::deque<Typing> _pending;
    // The line after the last command taken: where a command typed ahead is looked for.
    int _searchFrom = 0;
    // Output arrived since the last key.
    bool _outputSinceKey = true;
    // The paste the session is about to send as input, handled by onPaste.
    std::optional<QString> _pasteText;
};
