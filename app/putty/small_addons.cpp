#include "putty/small_addons.h"

#include "putty/putty_terminal.h"
#include "util/coro.h"

std::optional<QString> PuttyDebugAddon::onBeforeMessage(int, const QString&)
{
    return std::nullopt;
}
void PuttyDebugAddon::onAfterMessage(int, const QString&) {}
void PuttyDebugAddon::onBeforeInputData(const QString&) {}
void PuttyDebugAddon::onConnected(bool, const QString&) {}
void PuttyDebugAddon::onError(int, const QString&) {}

void ReloginAddon::onAfterInputData(const QString& text)
{
    if (text == QLatin1String("\r") && _terminal && !_terminal->isConnected()) {
        detach(_terminal->reconnect());
    }
}

std::optional<QString> CrlfFixupAddon::onBeforeMessage(int, const QString& text)
{
    // Most messages need nothing: then the text flows on as it is, uncopied.
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    bool needed = false;
    for (qsizetype i = 0; i < text.size() && !needed; ++i) {
        needed = data[i] == 0 || (data[i] == u'\n' && (i == 0 || data[i - 1] != u'\r'));
    }
    if (!needed) {
        return std::nullopt;
    }
    return fixup(text);
}

QString CrlfFixupAddon::fixup(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8 + 1);
    // Surrogate pairs pass unchanged: only NUL, CR and LF are looked at, and
    // none of them is part of a pair. The memory starts fresh with each message.
    bool lastWasCr = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0) {
            continue;
        }
        if (u == u'\n' && !lastWasCr) {
            out += QLatin1Char('\r');
        }
        out += c;
        lastWasCr = u == u'\r';
    }
    return out;
}
