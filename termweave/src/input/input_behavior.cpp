/*
 * Turns Qt key presses and edited text into terminal input. A key press takes up to two steps:
 * inputMap names the key and Terminal::keyInput may consume it; otherwise the text that Qt
 * attached to the event is sent, if it is plain typed text. The order matters, since a key that
 * was consumed must not be sent again as text. Text from onTextEdit skips both steps and goes
 * straight to the terminal.
 */
#include <termweave/input/input_behavior.h>

#include <termweave/terminal/terminal.h>

#include <QKeyEvent>

namespace termweave {

// Returns nullopt for a key without a TerminalKey, which is no error: onKeyStroke then goes on to
// the event's text. Only the keypad modifier is looked at here; Alt, Control and Shift are passed
// on separately.
std::optional<TerminalKey> inputMap(const QKeyEvent &event)
{
    using K = TerminalKey;
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<K>(static_cast<int>(K::keyA) + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int d = key - Qt::Key_0;
        // Zero is handled apart, so the enum only needs 1 to 9 in sequence: keypad 7 becomes
        // numpad1 + 6.
        if (keypad)
            return d == 0 ? K::numpad0 : static_cast<K>(static_cast<int>(K::numpad1) + d - 1);
        return d == 0 ? K::digit0 : static_cast<K>(static_cast<int>(K::digit1) + d - 1);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<K>(static_cast<int>(K::f1) + (key - Qt::Key_F1));
    // F13 to F24 have a base of their own, so f13 need not follow f12 in the enum: F15 is f13 + 2.
    if (key >= Qt::Key_F13 && key <= Qt::Key_F24)
        return static_cast<K>(static_cast<int>(K::f13) + (key - Qt::Key_F13));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // the keypad's Enter is Enter too
        return K::enter;
    case Qt::Key_Escape: return K::escape;
    case Qt::Key_Backspace: return K::backspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Qt's name for Shift+Tab; the Shift state travels with it
        return K::tab;
    case Qt::Key_Space: return K::space;
    case Qt::Key_Minus: return keypad ? K::numpadSubtract : K::minus;
    case Qt::Key_Equal: return keypad ? K::numpadEqual : K::equal;
    case Qt::Key_BracketLeft: return K::bracketLeft;
    case Qt::Key_BracketRight: return K::bracketRight;
    case Qt::Key_Backslash: return K::backslash;
    case Qt::Key_Semicolon: return K::semicolon;
    case Qt::Key_Apostrophe: return K::quote;
    case Qt::Key_QuoteLeft: return K::backquote;
    case Qt::Key_Comma: return K::comma;
    case Qt::Key_Period: return keypad ? K::numpadDecimal : K::period;
    case Qt::Key_Slash: return keypad ? K::numpadDivide : K::slash;
    // Off the keypad, '*' has no key of its own and reaches the terminal as typed text. The type
    // is spelled out because a bare K and nullopt have no common type for the conditional.
    case Qt::Key_Asterisk: return keypad ? std::optional<K>(K::numpadMultiply) : std::nullopt;
    case Qt::Key_Plus: return keypad ? std::optional<K>(K::numpadAdd) : std::nullopt;
    case Qt::Key_CapsLock: return K::capsLock;
    case Qt::Key_Print: return K::printScreen;
    case Qt::Key_ScrollLock: return K::scrollLock;
    case Qt::Key_Pause: return K::pause;
    case Qt::Key_Insert: return K::insert;
    case Qt::Key_Home: return K::home;
    case Qt::Key_PageUp: return K::pageUp;
    case Qt::Key_Delete: return K::delete_;
    case Qt::Key_End: return K::end;
    case Qt::Key_PageDown: return K::pageDown;
    case Qt::Key_Right: return K::arrowRight;
    case Qt::Key_Left: return K::arrowLeft;
    case Qt::Key_Down: return K::arrowDown;
    case Qt::Key_Up: return K::arrowUp;
    case Qt::Key_NumLock: return K::numLock;
    case Qt::Key_Clear: return K::numpadClear;
    case Qt::Key_Menu: return K::contextMenu;
    case Qt::Key_Help: return K::help;
    case Qt::Key_ParenLeft: return keypad ? std::optional<K>(K::numpadParenLeft) : std::nullopt;
    case Qt::Key_ParenRight: return keypad ? std::optional<K>(K::numpadParenRight) : std::nullopt;
    case Qt::Key_Shift: return K::shift;
    case Qt::Key_Control: return K::control;
    case Qt::Key_Meta: return K::meta;
    case Qt::Key_Alt: return K::alt;
    default: return std::nullopt;
    }
}

// Returns true when the key press was used up, either by the terminal or as text, and false when
// nothing was sent from here.
bool InputBehaviorDefault::onKeyStroke(const QKeyEvent &event, Terminal &terminal)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (const std::optional<TerminalKey> key = inputMap(event)) {
        if (terminal.keyInput(*key, alt, ctrl, shift))
            return true;
    }
    // Typed text, once: not for Control or Alt combinations (the table and its
    // fallbacks had their say) and never control characters.
    const QString text = event.text();
    if (ctrl || alt || text.isEmpty())
        return false;
    // One control character rejects the whole text before any of it is sent. Characters outside
    // the BMP come as two surrogates, both far above these limits, so they pass.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // toStdString gives UTF-8, so a typed "é" is sent as two bytes.
    terminal.sendInput(text.toStdString());
    return true;
}

void InputBehaviorDefault::onTextEdit(const QString &text, Terminal &terminal)
{
    if (!text.isEmpty())
        terminal.sendInput(text.toStdString());
}

} // namespace termweave
