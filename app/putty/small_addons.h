#pragma once

#include "putty/putty_terminal_addon.h"

// First in the pipeline: sees every message as plink produced it. A pure
// observer: it changes nothing and, on this per-piece path, writes nothing.
class PuttyDebugAddon : public PuttyTerminalAddon {
public:
    std::optional<QString> onBeforeMessage(int level, const QString& text) override;
    void onAfterMessage(int level, const QString& text) override;
    void onBeforeInputData(const QString& text) override;
    void onConnected(bool success, const QString& message) override;
    void onError(int code, const QString& message) override;
};

// Enter in a session that is not live connects it again.
class ReloginAddon : public PuttyTerminalAddon {
public:
    void onAfterInputData(const QString& text) override;
};

// Drops NUL characters from plink's output and puts a CR before every LF
// that lacks one within the same message.
class CrlfFixupAddon : public PuttyTerminalAddon {
public:
    std::optional<QString> onBeforeMessage(int level, const QString& text) override;
    static QString fixup(const QString& text);

private:
    // Writes the fixed text over out, reusing its storage when out holds it alone.
    static void fixupInto(const QString& text, QString& out);

    // The last fixed message: once the session has let go of it, the next
    // one is written into the same storage instead of a new allocation.
    QString _fixed;
};
