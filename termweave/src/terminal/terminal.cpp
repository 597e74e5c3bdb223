#include <termweave/terminal/terminal.h>

#include <termweave/terminal/line_text.h>
#include <termweave/terminal/sgr_colors.h>
#include <termweave/utli/diagnostics.h>

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace termweave {

namespace {

constexpr size_t kChunk = 4096;
constexpr TerminalColor kBlack = TerminalColor::argb(0xFF000000);

constexpr ThemeSlot kNormalSlots[8] = {ThemeSlot::black, ThemeSlot::red, ThemeSlot::green, ThemeSlot::yellow,
                                       ThemeSlot::blue, ThemeSlot::magenta, ThemeSlot::cyan, ThemeSlot::white};
constexpr ThemeSlot kBrightSlots[8] = {ThemeSlot::brightBlack, ThemeSlot::brightRed, ThemeSlot::brightGreen,
                                       ThemeSlot::brightYellow, ThemeSlot::brightBlue, ThemeSlot::brightMagenta,
                                       ThemeSlot::brightCyan, ThemeSlot::brightWhite};

// Writes the code points that one UTF-16 code unit completes (none, one, or
// two when a lone high surrogate is ended by it) and returns the new end. A
// high surrogate waits in pendingHigh for its partner; a lone surrogate
// becomes U+FFFD.
char32_t *decodeUtf16Unit(char16_t u, char16_t &pendingHigh, char32_t *out)
{
    if (pendingHigh) {
        const char16_t high = pendingHigh;
        pendingHigh = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            *out++ = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00);
            return out;
        }
        *out++ = 0xFFFD;
    }
    if (u >= 0xD800 && u <= 0xDBFF)
        pendingHigh = u;
    else if (u >= 0xDC00 && u <= 0xDFFF)
        *out++ = 0xFFFD;
    else
        *out++ = u;
    return out;
}

// Copies the leading code units below the surrogates (each a code point of
// its own) to out, eight at a time, and returns how many it copied: a
// multiple of eight.
size_t widenBelowSurrogates(const char16_t *units, size_t n, char32_t *out)
{
    size_t done = 0;
#if defined(__SSE2__)
    const __m128i highest = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i zero = _mm_setzero_si128();
    for (; done + 8 <= n; done += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + done));
        // Saturating subtraction leaves zero exactly for the units up to 0xD7FF.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(eight, highest), zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done), _mm_unpacklo_epi16(eight, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done + 4), _mm_unpackhi_epi16(eight, zero));
    }
#else
    (void)units;
    (void)n;
    (void)out;
#endif
    return done;
}

TerminalColor rgb(int32_t r, int32_t g, int32_t b)
{
    return TerminalColor::argb(0xFF000000u | (static_cast<uint32_t>(r & 0xFF) << 16)
                               | (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF));
}

} // namespace

TerminalColor parse8BitSgrColour(int index)
{
    static constexpr uint32_t kBase[16] = {
        0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC, 0xFF11A8CD, 0xFFE5E5E5,
        0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543, 0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFE5E5E5,
    };
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    if (index < 0 || index > 255)
        return kBlack;
    if (index < 16)
        return TerminalColor::argb(kBase[index]);
    if (index < 232) {
        const int i = index - 16;
        return rgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return rgb(grey, grey, grey);
}

Terminal::Terminal(std::function<void(int)> onBufferChange, TerminalOptions options)
    : _onBufferChange(std::move(onBufferChange)),
      _onInput(std::move(options.onInput)),
      _onPaste(std::move(options.onPaste)),
      _columns(options.columns ? std::optional<int>(std::max(*options.columns, 1)) : std::nullopt),
      _maxLinesLimit(options.maxLines),
      _theme(options.theme),
      _cellAttr(_attrs),
      _mainBuffer(*this),
      _altBuffer(*this),
      _buffer(&_mainBuffer),
      _parser(*this)
{
    _tabs.reset();
}

Terminal::~Terminal()
{
    for (TerminalListener *l : _listeners)
        std::erase(l->_subjects, this);
}

TerminalListener::~TerminalListener()
{
    for (Terminal *t : _subjects)
        std::erase(t->_listeners, this);
}

// ---- input ----

void Terminal::feed(const char32_t *text, size_t n)
{
    _parser.feed(text, n);
}

void Terminal::write(std::string_view utf8)
{
    if (_inWrite) {
        // Written from inside a callback of this terminal: it joins the queue
        // and is processed after what is being processed now.
        _queued.append(utf8);
        return;
    }
    ++_inWrite;
    feedUtf8(utf8);
    drainQueued();
    --_inWrite;
    refresh();
}

void Terminal::drainQueued()
{
    while (!_queued.empty()) {
        const std::string queued = std::move(_queued);
        _queued.clear();
        feedUtf8(queued);
    }
}

void Terminal::feedUtf8(std::string_view utf8)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    for (size_t off = 0; off < utf8.size(); off += kChunk) {
        const size_t n = std::min(kChunk, utf8.size() - off);
        std::vector<char32_t> &decoded = _decoded;
        decoded.resize(n + 1);
        const size_t m = _utf8.decode(bytes + off, n, decoded.data());
        feed(decoded.data(), m);
    }
}

void Terminal::write(std::u16string_view utf16)
{
    if (_inWrite || !_utf8.idle()) {
        // Behind what is queued: the code points join the queue.
        std::u32string text(2 * utf16.size(), U'\0');
        char32_t *end = text.data();
        for (const char16_t u : utf16)
            end = decodeUtf16Unit(u, _pendingHighSurrogate, end);
        text.resize(static_cast<size_t>(end - text.data()));
        write(std::u32string_view(text));
        return;
    }
    // The code units are decoded straight into the parser's buffer, a chunk
    // at a time; a chunk's code points never outnumber twice its units.
    ++_inWrite;
    const char16_t *from = utf16.data();
    const char16_t *const end = from + utf16.size();
    while (from != end) {
        const size_t n = std::min<size_t>(kChunk, static_cast<size_t>(end - from));
        // Grown only: a shorter chunk must not make the next one clear it again.
        if (_decoded.size() < 2 * n)
            _decoded.resize(2 * n);
        char32_t *to = _decoded.data();
        const char16_t *const stop = from + n;
        while (from != stop) {
            if (!_pendingHighSurrogate) {
                const size_t plain = widenBelowSurrogates(from, static_cast<size_t>(stop - from), to);
                from += plain;
                to += plain;
            }
            // What the fast path left, up to its next try.
            for (const char16_t *const next = from + std::min<ptrdiff_t>(8, stop - from); from != next; ++from) {
                if (*from < 0xD800 && !_pendingHighSurrogate)
                    *to++ = *from; // the common case
                else
                    to = decodeUtf16Unit(*from, _pendingHighSurrogate, to);
            }
        }
        feed(_decoded.data(), static_cast<size_t>(to - _decoded.data()));
    }
    drainQueued();
    --_inWrite;
    refresh();
}

void Terminal::write(std::u32string_view text)
{
    if (!_inWrite && _utf8.idle()) {
        // Nothing is queued and no byte sequence is open: the code points can
        // go to the parser as they are, without a round trip through UTF-8.
        ++_inWrite;
        feedCodePoints(text);
        drainQueued();
        --_inWrite;
        refresh();
        return;
    }
    // Code points go through the same queue as bytes, encoded as UTF-8.
    std::string utf8;
    utf8.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(utf8, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? char32_t(0xFFFD) : c);
    write(std::string_view(utf8));
}

void Terminal::feedCodePoints(std::u32string_view text)
{
    for (size_t off = 0; off < text.size(); off += kChunk) {
        const size_t n = std::min(kChunk, text.size() - off);
        _decoded.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const char32_t c = text[off + i];
            _decoded[i] = (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? char32_t(0xFFFD) : c;
        }
        feed(_decoded.data(), n);
    }
}

void Terminal::paste(const std::string &text)
{
    const std::string out = _bracketedPasteMode ? "\033[200~" + text + "\033[201~" : text;
    if (_onPaste)
        _onPaste(out);
}

void Terminal::sendInput(const std::string &bytes)
{
    if (_onInput)
        _onInput(bytes);
}

void Terminal::release()
{
    _mainBuffer.clear();
    _altBuffer.clear();
    _parser.reset();
    _utf8.reset();
    _queued.clear();
    _pendingHighSurrogate = 0;
}

// ---- change notification ----

void Terminal::refresh()
{
    _dirty = true;
    if (_inWrite)
        _notifyPending = true;
    else
        notifyListeners();
}

bool Terminal::dirty()
{
    const bool d = _dirty;
    _dirty = false;
    return d;
}

void Terminal::addListener(TerminalListener *listener)
{
    if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
        return;
    _listeners.push_back(listener);
    listener->_subjects.push_back(this);
}

void Terminal::removeListener(TerminalListener *listener)
{
    if (std::erase(_listeners, listener))
        std::erase(listener->_subjects, this);
}

void Terminal::notifyListeners()
{
    _notifyPending = false;
    // A listener may remove or destroy another while it is told: only those
    // still subscribed hear it.
    const auto listeners = _listeners;
    for (TerminalListener *l : listeners) {
        if (std::find(_listeners.begin(), _listeners.end(), l) != _listeners.end())
            l->terminalChanged();
    }
}

void Terminal::reportLinesRemoved(const Buffer &buffer, int n)
{
    if (&buffer == _buffer)
        selection.shiftUp(n);
    if (_onBufferChange)
        _onBufferChange(n);
}

// ---- geometry ----

std::optional<int> Terminal::maxLines() const
{
    if (!_maxLinesLimit)
        return std::nullopt;
    return std::max(*_maxLinesLimit, _viewHeight);
}

int Terminal::visibleHeight() const
{
    return std::min(_viewHeight, _buffer->lineCount());
}

int Terminal::invisibleHeight() const
{
    return _buffer->lineCount() - visibleHeight();
}

void Terminal::resize(int width, int height)
{
    const int mainRaw = _mainBuffer.convertViewLineToRawLine(_mainBuffer.cursorY());
    int altRaw = _altBuffer.convertViewLineToRawLine(_altBuffer.cursorY());
    const int oldWidth = _viewWidth;
    _viewWidth = _columns ? *_columns : std::max(width, 1);
    _viewHeight = std::max(height, 1);
    const bool widthChanged = _viewWidth != oldWidth;
    if (diagnosticsEnabled())
        printDiagnostic("set view height to " + std::to_string(_viewHeight));
    if (_buffer == &_altBuffer) {
        const int before = _altBuffer.lineCount();
        _altBuffer.clearScrollback();
        altRaw -= before - _altBuffer.lineCount();
    }
    // Margins go back to the full screen on both buffers, as in xterm: a region
    // kept from the old size would stop the lower rows from scrolling.
    for (Buffer *b : {&_mainBuffer, &_altBuffer}) {
        b->initVerticalMargins();
        b->fitAfterResize(b == &_mainBuffer ? mainRaw : altRaw, widthChanged);
        b->setScrollOffsetFromBottom(b->scrollOffsetFromBottom());
    }
    refresh();
}

// ---- modes, tabs, theme ----

void Terminal::setOriginMode(bool on)
{
    _originMode = on;
    _buffer->setPosition(0, 0);
}

void Terminal::setTheme(const TerminalTheme &theme)
{
    _theme = theme;
    refresh();
}

void Terminal::tab()
{
    // Moves to the next stop, or the last column when there is none; writes nothing.
    Buffer &b = *_buffer;
    const int w = _viewWidth;
    int x = b.cursorX();
    int next = x + 1;
    while (next < w - 1 && !_tabs.isStop(next))
        ++next;
    b.setCursorX(std::min(next, w - 1));
}

void Terminal::tabSetAtCursor()
{
    _tabs.setAt(_buffer->cursorX());
}

// ---- key input ----

bool Terminal::keyInput(TerminalKey key, bool alt, bool ctrl, bool shift)
{
    const bool anyModifier = alt || ctrl || shift;
    auto passes = [](const std::optional<bool> &condition, bool state) { return !condition || *condition == state; };
    for (const KeytabRecord &r : _keytab.records) {
        if (r.key != key || !passes(r.ctrl, ctrl) || !passes(r.shift, shift) || !passes(r.alt, alt))
            continue;
        if (!passes(r.anyModifier, anyModifier) || !passes(r.appScreen, isUsingAltBuffer())
            || !passes(r.newLine, !_lineFeedMode) || !passes(r.appCursorKeys, _cursorKeysMode))
            continue;
        if (r.ansi && !*r.ansi)
            continue;
        // Named actions (history scrolling) are not ours to run; the walk goes on.
        if (r.action.type != KeytabActionType::input)
            continue;
        sendInput(keytabUnescape(r.action.value));
        return true;
    }
    const int letter = static_cast<int>(key) - static_cast<int>(TerminalKey::keyA);
    if (ctrl) {
        if (!isLetterKey(key))
            return false;
        sendInput(std::string(1, static_cast<char>(letter + 1)));
        return true;
    }
    if (alt && isLetterKey(key)) {
        sendInput(std::string("") + static_cast<char>('A' + letter));
        return true;
    }
    return false;
}

// ---- parser actions ----

void Terminal::print(const char32_t *text, size_t n)
{
    _buffer->print(text, n, !_replaceMode);
}

void Terminal::execute(char32_t c)
{
    Buffer &b = *_buffer;
    switch (c) {
    case 0x07:
        if (onBell)
            onBell();
        break;
    case 0x08:
        b.backspace();
        break;
    case 0x09:
        tab();
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        b.newLine();
        break;
    case 0x0D:
        b.carriageReturn();
        break;
    case 0x0E:
        b.charset.use(1);
        break;
    case 0x0F:
        b.charset.use(0);
        break;
    default:
        // Other controls (NUL after CR from telnet peers among them) draw nothing.
        break;
    }
}

void Terminal::escDispatch(char32_t intermediate, char32_t finalChar)
{
    Buffer &b = *_buffer;
    if (intermediate == '(' || intermediate == ')') {
        b.charset.designate(intermediate == '(' ? 0 : 1, finalChar);
        return;
    }
    if (intermediate)
        return;
    switch (finalChar) {
    case '7':
        b.saveCursor();
        break;
    case '8':
        b.restoreCursor();
        break;
    case 'D':
        b.index();
        break;
    case 'E':
        b.newLine();
        b.setCursorX(0);
        break;
    case 'H':
        tabSetAtCursor();
        break;
    case 'M':
        b.reverseIndex();
        break;
    default:
        break;
    }
}

void Terminal::oscDispatch(const std::u32string &text)
{
    const size_t semi = text.find(U';');
    if (semi == std::u32string::npos)
        return;
    const std::u32string_view kind(text.data(), semi);
    const std::u32string value = text.substr(semi + 1);
    if (kind == U"0" || kind == U"2") {
        if (onTitleChange)
            onTitleChange(value);
    } else if (kind == U"1") {
        if (onIconChange)
            onIconChange(value);
    }
}

void Terminal::csiDispatch(const CSI &csi)
{
    Buffer &b = *_buffer;
    const char32_t f = csi.finalByte();
    const char32_t marker = csi.privateMarker();
    // Sequences with intermediates (cursor style, soft reset, ...) are not ours.
    if (csi.intermediate())
        return;
    if (marker) {
        if ((f == 'h' || f == 'l') && marker == '?')
            setModes(csi, f == 'h');
        else if (f == 'c' && marker == '>')
            reply(csi);
        return;
    }
    const int w = _viewWidth;
    const int h = _viewHeight;
    // Counts beyond the screen change nothing more than the screen's size does.
    auto cols = [&](int32_t def, bool atLeastOne) { return std::min<int32_t>(csi.count(0, def, atLeastOne), w); };
    auto rows = [&](int32_t def, bool atLeastOne) { return std::min<int32_t>(csi.count(0, def, atLeastOne), h); };
    switch (f) {
    case '@':
        b.insertBlankCharacters(cols(1, true));
        break;
    case 'A':
        b.cursorUp(rows(1, false));
        break;
    case 'B':
        b.cursorDown(rows(1, false));
        break;
    case 'C':
        b.movePosition(cols(1, false), 0);
        break;
    case 'D':
        b.movePosition(-cols(1, false), 0);
        break;
    case 'E':
        b.cursorDown(rows(1, true));
        b.setCursorX(0);
        break;
    case 'F':
        b.cursorUp(rows(1, true));
        b.setCursorX(0);
        break;
    case 'G':
        b.setCursorX(cols(1, true) - 1);
        break;
    case 'H':
    case 'f': {
        const int32_t row = std::min<int32_t>(csi.count(0, 1, true), h);
        const int32_t col = std::min<int32_t>(csi.count(1, 1, true), w);
        b.setPosition(col - 1, row - 1);
        break;
    }
    case 'J':
        switch (csi.param(0, 0)) {
        case 0:
            b.eraseDisplayFromCursor();
            break;
        case 1:
            b.eraseDisplayToCursor();
            break;
        case 2:
        case 3:
            b.eraseDisplay();
            break;
        default:
            break;
        }
        break;
    case 'K':
        switch (csi.param(0, 0)) {
        case 0:
            b.eraseLineFromCursor();
            break;
        case 1:
            b.eraseLineToCursor();
            break;
        case 2:
            b.eraseLine();
            break;
        default:
            break;
        }
        break;
    case 'L':
        b.insertLines(rows(1, true));
        break;
    case 'M':
        b.deleteLines(rows(1, true));
        break;
    case 'P':
        b.deleteChars(cols(1, true));
        break;
    case 'S':
        b.areaScrollUp(rows(1, true));
        break;
    case 'T':
        b.areaScrollDown(rows(1, true));
        break;
    case 'X':
        b.eraseCharacters(cols(1, false));
        break;
    case 'b': {
        // Repeat the last character; the xterm terminfo entry uses it.
        const char32_t last = b.lastPrinted();
        if (last) {
            const int n = std::min<int32_t>(csi.count(0, 1, true), w * h);
            std::u32string run(static_cast<size_t>(n), last);
            b.print(run.data(), run.size(), !_replaceMode);
        }
        break;
    }
    case 'c':
    case 'n':
        reply(csi);
        break;
    case 'd':
        b.setCursorY(std::min<int32_t>(csi.count(0, 1, true), h) - 1);
        break;
    case 'g':
        if (csi.param(0, 0) == 0)
            _tabs.clearAt(b.cursorX());
        else if (csi.param(0, 0) == 3)
            _tabs.clearAll();
        break;
    case 'h':
    case 'l':
        setModes(csi, f == 'h');
        break;
    case 'm':
        sgr(csi);
        break;
    case 'r': {
        if (csi.count() >= 3)
            break;
        const int32_t top = std::min<int32_t>(csi.param(0, 1), h + 1);
        const int32_t bottom = std::min<int32_t>(csi.has(1) ? csi.value(1) : h, h + 1);
        b.setVerticalMargins(top - 1, bottom - 1);
        b.setPosition(0, 0);
        break;
    }
    default:
        break;
    }
}

void Terminal::setModes(const CSI &csi, bool enabled)
{
    const bool isPrivate = csi.privateMarker() == '?';
    for (int i = 0; i < csi.count(); ++i)
        if (csi.has(i) && !csi.isSub(i))
            setMode(csi.value(i), isPrivate, enabled);
}

void Terminal::setMode(int mode, bool isPrivate, bool enabled)
{
    if (!isPrivate) {
        if (mode == 4)
            enabled ? setInsertMode() : setReplaceMode();
        else if (mode == 20)
            enabled ? setNewLineMode() : setLineFeedMode();
        return;
    }
    switch (mode) {
    case 1:
        _cursorKeysMode = enabled;
        break;
    case 6:
        setOriginMode(enabled);
        break;
    case 25:
        _showCursor = enabled;
        break;
    case 47:
    case 1047:
        enabled ? useAltBuffer() : useMainBuffer();
        break;
    case 1048:
        enabled ? _buffer->saveCursor() : _buffer->restoreCursor();
        break;
    case 1049:
        if (enabled) {
            useAltBuffer();
            _altBuffer.clear();
        } else {
            useMainBuffer();
        }
        break;
    case 2004:
        _bracketedPasteMode = enabled;
        break;
    default:
        // Mouse reporting, blinking, autowrap and the rest are not ours to change.
        break;
    }
}

void Terminal::reply(const CSI &csi)
{
    if (csi.finalByte() == 'c') {
        sendInput(csi.privateMarker() == '>' ? "\033[>0;0;0c" : "\033[?1;2c");
        return;
    }
    const int32_t p = csi.param(0, -1);
    if (p == 5)
        sendInput("\033[0n");
    else if (p == 6)
        sendInput("\033[" + std::to_string(_buffer->cursorY() + 1) + ";" + std::to_string(_buffer->cursorX() + 1) + "R");
}

void Terminal::sgr(const CSI &csi)
{
    CellAttr a = _cellAttr.attr();
    const int n = csi.count();
    int i = 0;
    auto colourAt = [&](int start, int end) -> std::pair<TerminalColor, int> {
        // Returns the colour and the index after what it used; start is the slot after 38/48.
        if (start >= end)
            return {kBlack, end};
        const int32_t kind = csi.param(start, -1);
        if (kind == 5) {
            if (start + 1 >= end)
                return {kBlack, end};
            const int32_t idx = csi.param(start + 1, -1);
            return {idx >= 0 && idx <= 255 ? parse8BitSgrColour(idx) : kBlack, start + 2};
        }
        if (kind == 2) {
            // "38:2:cs:r:g:b" carries a colour-space slot; "38;2;r;g;b" does not.
            int first = start + 1;
            if (csi.isSub(start) && end - start >= 5)
                first = start + 2;
            if (first + 2 >= end)
                return {kBlack, end};
            if (!csi.has(first) || !csi.has(first + 1) || !csi.has(first + 2))
                return {kBlack, first + 3};
            return {rgb(csi.value(first), csi.value(first + 1), csi.value(first + 2)), first + 3};
        }
        return {kBlack, end};
    };
    while (i < n) {
        int next = i + 1;
        while (next < n && csi.isSub(next))
            ++next;
        if (!csi.has(i)) {
            a = CellAttr();
            i = next;
            continue;
        }
        const int32_t v = csi.value(i);
        switch (v) {
        case 0:
            a = CellAttr();
            break;
        case 1:
            a = a.withFlag(CellAttr::Bold, true);
            break;
        case 2:
            a = a.withFlag(CellAttr::Faint, true);
            break;
        case 3:
            a = a.withFlag(CellAttr::Italic, true);
            break;
        case 4:
            a = a.withFlag(CellAttr::Underline, true);
            break;
        case 5:
            a = a.withFlag(CellAttr::Blink, true);
            break;
        case 7:
            a = a.withFlag(CellAttr::Inverse, true);
            break;
        case 8:
            a = a.withFlag(CellAttr::Invisible, true);
            break;
        case 21:
            a = a.withFlag(CellAttr::Bold, false);
            break;
        case 22:
            // Normal intensity ends both bold and faint.
            a = a.withFlag(CellAttr::Bold, false).withFlag(CellAttr::Faint, false);
            break;
        case 23:
            a = a.withFlag(CellAttr::Italic, false);
            break;
        case 24:
            a = a.withFlag(CellAttr::Underline, false);
            break;
        case 25:
            a = a.withFlag(CellAttr::Blink, false);
            break;
        case 27:
            a = a.withFlag(CellAttr::Inverse, false);
            break;
        case 28:
            a = a.withFlag(CellAttr::Invisible, false);
            break;
        case 39:
            a = a.withFgColor(TerminalColor::theme(ThemeSlot::foreground));
            break;
        case 49:
            a = a.withBgColor(TerminalColor::theme(ThemeSlot::background));
            break;
        case 38:
        case 48: {
            // Colon form: the colour is the sub-parameters; semicolon form: the slots that follow.
            const bool sub = next > i + 1;
            auto [colour, after] = colourAt(i + 1, sub ? next : n);
            a = v == 38 ? a.withFgColor(colour) : a.withBgColor(colour);
            next = sub ? next : std::max(after, i + 1);
            while (next < n && csi.isSub(next))
                ++next;
            break;
        }
        default:
            if (v >= 30 && v <= 37)
                a = a.withFgColor(TerminalColor::theme(kNormalSlots[v - 30]));
            else if (v >= 90 && v <= 97)
                a = a.withFgColor(TerminalColor::theme(kBrightSlots[v - 90]));
            else if (v >= 40 && v <= 47)
                a = a.withBgColor(TerminalColor::theme(kNormalSlots[v - 40]));
            else if (v >= 100 && v <= 107)
                a = a.withBgColor(TerminalColor::theme(kBrightSlots[v - 100]));
            break;
        }
        i = next;
    }
    _cellAttr.set(a);
    maybeCompactAttrs();
}

void Terminal::maybeCompactAttrs()
{
    if (_attrs.size() < _attrCompactAt)
        return;
    // Attributes no cell uses any more are dropped, so a stream of ever-new
    // true colours cannot grow the table without bound.
    std::vector<bool> live(_attrs.size(), false);
    _mainBuffer.markAttrs(live);
    _altBuffer.markAttrs(live);
    live[_cellAttr.index()] = true;
    const CellAttr current = _cellAttr.attr();
    const std::vector<uint32_t> map = _attrs.compact(live);
    _mainBuffer.remapAttrs(map);
    _altBuffer.remapAttrs(map);
    _cellAttr.set(current);
    _attrCompactAt = std::max<size_t>(1 << 16, _attrs.size() * 2);
}

} // namespace termweave
