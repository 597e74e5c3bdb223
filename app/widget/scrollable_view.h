#pragma once

#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <optional>

class QAbstractScrollArea;
class TextEditingController;

// The kit's scroll bars: with the bar on, an always-visible thin bar (10 px,
// corner radius 5) that can be dragged; with it off, no bar at all (the
// content still scrolls by wheel and by program).
struct CustomizedScrollBehavior {
    bool showScrollBar = true;
    int thickness = 10;
    int radius = 5;

    void apply(QAbstractScrollArea* area) const;
};

// The arithmetic of the viewer's own thin thumbs, in pixels: thumb lengths
// from the visible and the full extents, thumb offsets from the scroll
// offsets, and the scroll offset a drag asks for.
class ScrollThumbs {
public:
    static constexpr double verticalReserve = 30;

    double parentWidth = 1;
    double parentHeight = 1;
    double childWidth = 1;
    double childHeight = 1;
    double horizontal = 0; // thumb offset from the left
    double vertical = 0;   // thumb offset from the top

    double scrollbarWidth() const { return parentWidth * parentWidth / childWidth; }
    double scrollbarHeight() const { return parentHeight * parentHeight / childHeight + verticalReserve; }
    bool horizontalShown() const { return scrollbarWidth() < parentWidth - 10; }
    bool verticalShown() const { return scrollbarHeight() < parentHeight - 10; }

    // The extents read after a frame: visible extent, maximum scroll offset
    // and offset per direction. True when a thumb length changed.
    bool setExtents(double hVisible, double hMax, double hOffset, double vVisible, double vMax, double vOffset);
    void horizontalScrolled(double offset) { horizontal = offset * parentWidth / childWidth; }
    void verticalScrolled(double offset) { vertical = offset * (parentHeight - verticalReserve) / childHeight; }
    // The scroll offset that dragging a thumb by that much asks for; none
    // past the end (the content stays where it is).
    std::optional<double> dragHorizontal(double delta) const;
    std::optional<double> dragVertical(double delta) const;
};

// The sizes of a read-only text with a line-number gutter: the line count,
// the longest line seen so far (it never shrinks while the view exists, so
// the width does not jump when a shorter text replaces a longer one).
class CliDataLayout {
public:
    explicit CliDataLayout(QSizeF charSize = {8, 17}) : charSize(charSize) {}

    QSizeF charSize;

    void setText(const QString& text);
    int lineCount() const { return _lines; }
    int longestLine() const { return _longest; }
    double gutterWidth() const;
    double contentWidth() const;
    double contentHeight() const;

    // Lines end at LF, CR LF or CR; a final break starts no further line.
    static int countLines(const QString& text, int* longest = nullptr);
    // 1 to count joined by " \n".
    static QString lineNumbers(int count);
    // Decimal digits of the count, at least 2.
    static int gutterDigits(int count);

private:
    int _lines = 0;
    int _longest = 1;
};

class CliDataGutter;
class ScrollThumb;

// A read-only monospace view of a command output with line numbers and the
// kit's thin thumbs. One text view scrolls the whole text (never a widget
// as tall as the text); tabs in the caller's text become four blanks.
class CliDataView : public QFrame {
    Q_OBJECT
public:
    static constexpr int fontSize = 14;

    explicit CliDataView(TextEditingController* controller, QWidget* parent = nullptr);

    QPlainTextEdit* textArea() const { return _text; }
    const CliDataLayout& layoutInfo() const { return _layout; }
    const ScrollThumbs& thumbs() const { return _thumbs; }
    QWidget* horizontalThumb() const;
    QWidget* verticalThumb() const;
    // A drag of a thumb along its axis (pixels).
    void dragHorizontalThumb(double delta);
    void dragVerticalThumb(double delta);

    static QFont viewFont();
    // Width and height of one character of the font: 2,600 letters laid out.
    static QSizeF measureCharSize(const QFont& font);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CliDataGutter;
    void loadText();
    void updateThumbs();
    double lineHeight() const;

    QPointer<TextEditingController> _controller;
    QPlainTextEdit* _text;
    CliDataGutter* _gutter;
    ScrollThumb* _hThumb;
    ScrollThumb* _vThumb;
    CliDataLayout _layout;
    ScrollThumbs _thumbs;
};
