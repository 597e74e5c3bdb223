#include "putty/small_addons.h"

#include "putty/putty_terminal.h"
#include "util/coro.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

#if defined(__SSE2__)
// Where the first NUL or LF lies among eight characters, or 8 when none does.
int firstNulOrLf(__m128i units)
{
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'\n')),
                                      _mm_cmpeq_epi16(units, _mm_setzero_si128()));
    const int mask = _mm_movemask_epi8(hits);
    return mask == 0 ? 8 : std::countr_zero(static_cast<unsigned>(mask)) >> 1;
}
#endif

// The index of the first NUL or LF at or after from, else size: the only
// characters the fix-up looks at. Eight characters at a time where the
// processor allows.
qsizetype nextNulOrLf(const char16_t* data, qsizetype from, qsizetype size)
{
#if defined(__SSE2__)
    for (; from + 8 <= size; from += 8) {
        const int at = firstNulOrLf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from)));
        if (at < 8) {
            return from + at;
        }
    }
#endif
    while (from < size && data[from] != 0 && data[from] != u'\n') {
        ++from;
    }
    return from;
}

} // namespace

std::optional<QString> CrlfFixupAddon::onBeforeMessage(int, const QString& text)
{
    // Most messages need nothing: then the text flows on as it is, uncopied.
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    bool needed = false;
    for (qsizetype i = nextNulOrLf(data, 0, size); i < size && !needed; i = nextNulOrLf(data, i + 1, size)) {
        needed = data[i] == 0 || i == 0 || data[i - 1] != u'\r';
    }
    if (!needed) {
        return std::nullopt;
    }
    fixupInto(text, _fixed);
    return _fixed;
}

QString CrlfFixupAddon::fixup(const QString& text)
{
    QString out;
    fixupInto(text, out);
    return out;
}

void CrlfFixupAddon::fixupInto(const QString& text, QString& out)
{
    // At most one CR is added per character. The text is copied eight
    // characters at a time up to each NUL or LF; surrogate pairs pass
    // unchanged, since neither NUL nor LF is part of a pair. The memory
    // starts fresh with each message: whether a CR came last is read from
    // what was written, which holds every character but the NULs.
    const qsizetype size = text.size();
    // Storage is reused only while nobody else holds it, and only a small
    // one: a single large message must not stay allocated for the session.
    constexpr qsizetype kKeptRoom = 16 * 1024;
    if (out.isDetached() && out.capacity() >= size * 2 && out.capacity() <= kKeptRoom) {
        out.resize(size * 2);
    } else {
        out = QString(size * 2, Qt::Uninitialized);
    }
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = to;
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype i = 0;
    while (i < size) {
#if defined(__SSE2__)
        // Eight go out before they are looked at: the room is twice the
        // text, and what lies past a NUL or LF is written again.
        while (i + 8 <= size) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), units);
            const int ahead = firstNulOrLf(units);
            i += ahead;
            to += ahead;
            if (ahead < 8) {
                break;
            }
        }
#endif
        while (i < size && from[i] != 0 && from[i] != u'\n') {
            *to++ = from[i++];
        }
        if (i == size) {
            break;
        }
        // A NUL is dropped; an LF gets a CR unless one was written last.
        if (from[i] == u'\n') {
            if (to == start || to[-1] != u'\r') {
                *to++ = u'\r';
            }
            *to++ = u'\n';
        }
        ++i;
    }
    out.truncate(to - start);
}
