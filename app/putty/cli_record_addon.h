#pragma once

#include "putty/one_shot_timer.h"
#include "putty/putty_terminal_addon.h"

#include <chrono>
#include <functional>

// Captures the commands the user enters (Enter on a prompt line, or the first
// line of a paste) into the session's recorder, and stores them with their
// output once the device has been silent for the configured delay and the
// last non-blank line is a bare prompt; at disconnection at once.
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

private:
    void _arm();
    int _cursorLine() const;

    Clock _clock;
    OneShotTimer _timer;
};
