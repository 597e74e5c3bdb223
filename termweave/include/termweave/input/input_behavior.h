#pragma once

#include <termweave/input/terminal_key.h>

#include <QString>

#include <optional>

class QKeyEvent;

namespace termweave {

class Terminal;

// The emulator's key of a Qt key event, or none.
std::optional<TerminalKey> inputMap(const QKeyEvent &event);

// Turns key events and typed text into terminal input.
class InputBehaviorDefault {
public:
    virtual ~InputBehaviorDefault() = default;
    // Qt delivers a key and its text in one event: special keys and Control or
    // Alt combinations go through the key table, plain typed text is sent once.
    // Returns whether anything was sent.
    virtual bool onKeyStroke(const QKeyEvent &event, Terminal &terminal);
    // Text from an input method (already composed); sent as it is.
    virtual void onTextEdit(const QString &text, Terminal &terminal);
};

class InputBehaviorDesktop : public InputBehaviorDefault {};

} // namespace termweave
