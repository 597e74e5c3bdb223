#pragma once

#include <QString>

#include <optional>

class PuttyTerminal;

// One stage of a session's pipeline. The session calls every hook of every
// add-on in the order the add-ons were attached. Only onBeforeMessage may
// change what flows on: a returned text (an empty one too) replaces the
// message for the later add-ons, the emulator and the after hooks. Input is
// never changed or swallowed by an add-on.
class PuttyTerminalAddon {
public:
    virtual ~PuttyTerminalAddon() = default;

    virtual std::optional<QString> onBeforeMessage(int level, const QString& text)
    {
        (void)level;
        (void)text;
        return std::nullopt;
    }
    virtual void onAfterMessage(int level, const QString& text)
    {
        (void)level;
        (void)text;
    }
    virtual void onBeforeInputData(const QString& text) { (void)text; }
    virtual void onAfterInputData(const QString& text) { (void)text; }
    virtual void onPaste(const QString& text) { (void)text; }
    virtual void onConnected(bool success, const QString& message)
    {
        (void)success;
        (void)message;
    }
    virtual void onDisConnected() {}
    virtual void onError(int code, const QString& message)
    {
        (void)code;
        (void)message;
    }
    // n lines left the top of the emulator's buffer.
    virtual void onBufferChange(int n) { (void)n; }
    // Right before the session empties its emulator: the last chance to read it.
    virtual void beforeRelease() {}
    virtual void release() {}

protected:
    friend class PuttyTerminal;
    // The owning session, set when the add-on is attached.
    PuttyTerminal* _terminal = nullptr;
};
