#pragma once

#include <termweave/buffer/buffer.h>
#include <termweave/buffer/cell.h>
#include <termweave/input/keytab.h>
#include <termweave/terminal/selection.h>
#include <termweave/terminal/parser.h>
#include <termweave/terminal/tabs.h>
#include <termweave/terminal/utf8_decoder.h>
#include <termweave/theme/terminal_theme.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace termweave {

class Terminal;

// Told when the terminal changed; the view only marks work for its next frame.
// The subscription ends with whichever side goes first: a listener leaves
// every terminal it still hears when it is destroyed, and a terminal that is
// destroyed first forgets its listeners, so neither ever touches the other
// after it is gone, whatever order their owner frees them in.
class TerminalListener {
public:
    TerminalListener() = default;
    TerminalListener(const TerminalListener &) = delete;
    TerminalListener &operator=(const TerminalListener &) = delete;
    virtual ~TerminalListener();
    virtual void terminalChanged() = 0;

private:
    friend class Terminal;
    std::vector<Terminal *> _subjects;
};

struct TerminalOptions {
    // Fixed column count (at least 1); every resize then uses it.
    std::optional<int> columns;
    // Line limit of each buffer, scroll-back and screen together.
    std::optional<int> maxLines;
    // Bytes for the remote host (replies, key input), UTF-8.
    std::function<void(const std::string &)> onInput;
    // Pasted text, wrapped for bracketed paste when that mode is on.
    std::function<void(const std::string &)> onPaste;
    TerminalTheme theme;
};

enum class MouseMode { MouseModeNone };

// The emulator: takes the host's output through write(), keeps two screen
// buffers, modes, attributes, character sets and tab stops, and answers the
// host through onInput.
class Terminal : private ParserClient {
public:
    explicit Terminal(std::function<void(int)> onBufferChange, TerminalOptions options = {});
    ~Terminal() override;
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Host output. State carries over between calls, so chunks may split
    // anywhere (inside a UTF-8 character, a UTF-16 pair or an escape sequence).
    void write(std::string_view utf8);
    void write(std::u16string_view utf16);
    void write(std::u32string_view text);

    void paste(const std::string &text);
    void resize(int width, int height);
    void release();

    // Marks the terminal changed. Inside write() listeners are told once at its end.
    void refresh();
    // True once after each refresh, then false until the next.
    bool dirty();

    // A listener is heard until it is removed or destroyed, or the terminal is.
    void addListener(TerminalListener *listener);
    void removeListener(TerminalListener *listener);
    void notifyListeners();

    int viewWidth() const { return _viewWidth; }
    int viewHeight() const { return _viewHeight; }
    std::optional<int> maxLines() const;
    std::optional<int> columns() const { return _columns; }
    int cursorX() const { return _buffer->cursorX(); }
    int cursorY() const { return _buffer->cursorY(); }
    int visibleHeight() const;
    int invisibleHeight() const;
    int getFirstVisibleLine() const { return _buffer->getFirstVisibleLine(); }
    std::vector<const BufferLine *> getVisibleLines() const { return _buffer->getVisibleLines(); }
    int getLastVisibleLine() const { return _buffer->getLastVisibleLine(); }

    Buffer &buffer() { return *_buffer; }
    const Buffer &buffer() const { return *_buffer; }
    Buffer &mainBuffer() { return _mainBuffer; }
    Buffer &altBuffer() { return _altBuffer; }
    bool isUsingAltBuffer() const { return _buffer == &_altBuffer; }
    void useMainBuffer() { _buffer = &_mainBuffer; }
    void useAltBuffer() { _buffer = &_altBuffer; }

    void tab();
    void tabSetAtCursor();
    Tabs &tabs() { return _tabs; }

    bool replaceMode() const { return _replaceMode; }
    bool lineFeedMode() const { return _lineFeedMode; }
    bool bracketedPasteMode() const { return _bracketedPasteMode; }
    bool originMode() const { return _originMode; }
    bool showCursor() const { return _showCursor; }
    bool cursorKeysMode() const { return _cursorKeysMode; }
    MouseMode mouseMode() const { return MouseMode::MouseModeNone; }
    void setInsertMode() { _replaceMode = false; }
    void setReplaceMode() { _replaceMode = true; }
    void setNewLineMode() { _lineFeedMode = false; }
    void setLineFeedMode() { _lineFeedMode = true; }
    void setOriginMode(bool on);
    void setMouseMode(MouseMode) {}

    const TerminalTheme &theme() const { return _theme; }
    void setTheme(const TerminalTheme &theme);
    CellAttrTemplate &cellAttr() { return _cellAttr; }
    const CellAttrTemplate &cellAttr() const { return _cellAttr; }
    const AttrTable &attrs() const { return _attrs; }
    const CellAttr &attrOf(const Cell &cell) const { return _attrs.at(cell.attr()); }

    // Lines removed from the top of a buffer (line limit, clearScrollback).
    void reportLinesRemoved(const Buffer &buffer, int n);

    // Key input through the key table; returns whether anything was sent.
    bool keyInput(TerminalKey key, bool alt, bool ctrl, bool shift);
    const Keytab &keytab() const { return _keytab; }

    Selection selection;

    // Bell, title and icon notifications; nothing listens by default.
    std::function<void()> onBell;
    std::function<void(const std::u32string &)> onTitleChange;
    std::function<void(const std::u32string &)> onIconChange;

    // Sends bytes to the host through onInput.
    void sendInput(const std::string &bytes);

private:
    friend class TerminalListener;

    // ParserClient
    void print(const char32_t *text, size_t n) override;
    void execute(char32_t c) override;
    void escDispatch(char32_t intermediate, char32_t finalChar) override;
    void csiDispatch(const CSI &csi) override;
    void oscDispatch(const std::u32string &text) override;

    void feed(const char32_t *text, size_t n);
    void feedUtf8(std::string_view utf8);
    void feedCodePoints(std::u32string_view text);
    void drainQueued();
    void sgr(const CSI &csi);
    void setModes(const CSI &csi, bool enabled);
    void setMode(int mode, bool isPrivate, bool enabled);
    void reply(const CSI &csi);
    void maybeCompactAttrs();

    std::function<void(int)> _onBufferChange;
    std::function<void(const std::string &)> _onInput;
    std::function<void(const std::string &)> _onPaste;
    std::optional<int> _columns;
    std::optional<int> _maxLinesLimit;
    TerminalTheme _theme;

    int _viewWidth = 80;
    int _viewHeight = 25;
    bool _dirty = false;
    int _inWrite = 0;
    bool _notifyPending = false;
    bool _replaceMode = true;
    bool _lineFeedMode = true;
    bool _bracketedPasteMode = false;
    bool _originMode = false;
    bool _showCursor = true;
    bool _cursorKeysMode = false;

    AttrTable _attrs;
    CellAttrTemplate _cellAttr;
    size_t _attrCompactAt = 1 << 16;
    Buffer _mainBuffer;
    Buffer _altBuffer;
    Buffer *_buffer;
    Tabs _tabs;

    Parser _parser;
    Utf8Decoder _utf8;
    char16_t _pendingHighSurrogate = 0;
    std::vector<char32_t> _decoded;
    std::string _queued;
    const Keytab &_keytab = Keytab::builtIn();
    std::vector<TerminalListener *> _listeners;
};

} // namespace termweave
