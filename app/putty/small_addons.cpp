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
    // At most one CR is added per character; the result is written through a
    // raw pointer, since appending QChar by QChar dominates on large outputs.
    QString out(text.size() * 2, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = to;
    // Surrogate pairs pass unchanged: only NUL, CR and LF are looked at, and
    // none of them is part of a pair. The memory starts fresh with each message.
    bool lastWasCr = false;
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    for (const char16_t* const end = from + text.size(); from != end; ++from) {
        const char16_t u = *from;
        if (u == 0) {
            continue;
        }
        if (u == u'\n' && !lastWasCr) {
            *to++ = u'\r';
        }
        *to++ = u;
        lastWasCr = u == u'\r';
    }
    out.truncate(to - start);
    return out;
}
