/*
 * Styles scroll bars and shows a text read-only beside a line-number gutter, with two draggable
 * thumbs laid over it. Text from the controller goes through loadText(), which measures it, fills
 * the text area and lays out the gutter and thumbs again. The text area's own scroll bars are
 * hidden but hold the scroll position, and their signals lead to updateThumbs(), which turns it
 * into thumb geometry. A drag runs the other way, from thumb to scroll bar value, and the thumb
 * itself moves only through the signal that follows.
 */
#include "widget/scrollable_view.h"

#include "widget/text_editing_controller.h"
#include "widget/widget_look.h"

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// ---- CustomizedScrollBehavior ----------------------------------------------------------

void CustomizedScrollBehavior::apply(QAbstractScrollArea* area) const
{
    if (!showScrollBar) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    // Only the vertical policy is forced on; an area that switched its horizontal bar off
    // beforehand keeps it off.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The thickness fills both %1 places, the vertical bar's width and the horizontal bar's
    // height. The zero-sized line buttons leave the whole length to the handle.
    const QString style = QStringLiteral(
                              "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
                              " QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
                              " QScrollBar::handle { background: rgba(0,0,0,80); border-radius: %2px; min-height: 20px;"
                              " min-width: 20px; }"
                              " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                              " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                              .arg(thickness)
                              .arg(radius);
    area->verticalScrollBar()->setStyleSheet(style);
    area->horizontalScrollBar()->setStyleSheet(style);
}

// ---- ScrollThumbs ------------------------------------------------------------------------

bool ScrollThumbs::setExtents(double hVisible, double hMax, double hOffset, double vVisible, double vMax,
                              double vOffset)
{
    // The old lengths must be read before the fields they are computed from change. Extents are at
    // least 1 so that no length divides by zero, and each offset is converted only after its own
    // extents are set. Example: 100 visible with a maximum offset of 300 gives a child width of
    // 400 and a thumb of 100 * 100 / 400 = 25.
    const double oldWidth = scrollbarWidth();
    const double oldHeight = scrollbarHeight();
    parentWidth = std::max(1.0, hVisible);
    childWidth = std::max(1.0, hVisible + hMax);
    horizontalScrolled(hOffset);
    parentHeight = std::max(1.0, vVisible);
    childHeight = std::max(1.0, vVisible + vMax);
    verticalScrolled(vOffset);
    return scrollbarWidth() != oldWidth || scrollbarHeight() != oldHeight;
}

// Inverse of horizontalScrolled(). With 100 of 400 visible, a thumb at 0 dragged by 10 asks for 10
// * 400 / 100 = 40; the last accepted place, 75, gives 300, and 76 gives none.
std::optional<double> ScrollThumbs::dragHorizontal(double delta) const
{
    const double c = horizontal + delta;
    if (c <= 0) {
        return 0.0;
    }
    if (c <= parentWidth - scrollbarWidth()) {
        return c * childWidth / parentWidth;
    }
    return std::nullopt;
}

// Inverse of verticalScrolled(), so it divides by the height less the reserve: with 230 of 1000
// visible, a thumb at 0 dragged by 20 asks for 20 * 1000 / 200 = 100. verticalShown() needs a
// parentHeight above 40, so the divisor is positive while the thumb is shown.
std::optional<double> ScrollThumbs::dragVertical(double delta) const
{
    const double c = vertical + delta;
    if (c <= 0) {
        return 0.0;
    }
    if (c <= parentHeight + verticalReserve - scrollbarHeight()) {
        return c * childHeight / (parentHeight - verticalReserve);
    }
    return std::nullopt;
}

// ---- CliDataLayout ------------------------------------------------------------------------

int CliDataLayout::countLines(const QString& text, int* longest)
{
    // "a\r\nbb\n" gives 2 lines with a longest of 2, "a\n\nb" gives 3, and an empty text gives 0.
    int lines = 0;
    int widest = 0;
    int length = 0;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\n' || c == u'\r') {
            // The LF of a CR LF pair is skipped, or it would count as an empty line of its own.
            if (c == u'\r' && i + 1 < n && s[i + 1].unicode() == u'\n') {
                ++i;
            }
            ++lines;
            widest = std::max(widest, length);
            length = 0;
        } else {
            ++length;
        }
    }
    if (length > 0) {
        ++lines; // a last line without its break
        widest = std::max(widest, length);
    }
    if (longest) {
        *longest = widest;
    }
    return lines;
}

// The separator goes only between numbers: 3 gives "1 \n2 \n3", and 0 gives an empty string.
QString CliDataLayout::lineNumbers(int count)
{
    QString out;
    for (int i = 1; i <= count; ++i) {
        out += QString::number(i);
        if (i < count) {
            out += QStringLiteral(" \n");
        }
    }
    return out;
}

// The floor keeps the gutter's width steady from 9 to 10 lines; 100 lines take 3 digits.
int CliDataLayout::gutterDigits(int count)
{
    return std::max(2, int(QString::number(count).size()));
}

// The line count follows each text while the longest line is a running maximum: after a line of
// 120, a text of 40 leaves it at 120.
void CliDataLayout::setText(const QString& text)
{
    int widest = 0;
    _lines = countLines(text, &widest);
    _longest = std::max({_longest, widest, 1});
}

// With characters 8 wide and up to 99 lines this is 10 + 2 * 8 + 4 = 30.
double CliDataLayout::gutterWidth() const
{
    return 10 + gutterDigits(_lines) * charSize.width() + 4;
}

double CliDataLayout::contentWidth() const
{
    return gutterWidth() + _longest * charSize.width() + 20;
}

double CliDataLayout::contentHeight() const
{
    return _lines * charSize.height() + 30;
}

// ---- CliDataView ------------------------------------------------------------------------------

// The text area with the protected geometry the gutter needs.
class CliTextArea : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
    using QPlainTextEdit::firstVisibleBlock;
    using QPlainTextEdit::setViewportMargins;
};

// The line numbers of the lines in view, painted beside the text.
class CliDataGutter : public QWidget {
public:
    CliDataGutter(CliDataView* view, CliTextArea* text) : QWidget(text), _view(view), _text(text)
    {
        setObjectName(QStringLiteral("cliDataGutter"));
    }

protected:
    // Walks the blocks from the first visible one to the bottom edge, so the work depends on the
    // lines in view and not on the text's length. Only the first top is looked up; each later one
    // adds the height before it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(_text->font());
        p.setPen(Qt::gray);
        QTextBlock block = _text->firstVisibleBlock();
        double top = _text->blockBoundingGeometry(block).translated(_text->contentOffset()).top();
        const int count = _view->_layout.lineCount();
        while (block.isValid() && top <= height()) {
            const int number = block.blockNumber() + 1;
            const double h = _text->blockBoundingGeometry(block).height();
            // A text ending in a break has one more, empty block than lines: "a\nb\n" makes 3
            // blocks but counts 2 lines, so the third gets no number.
            if (number <= count) {
                p.drawText(QRectF(4, top, width() - 4, h), Qt::AlignLeft | Qt::AlignTop, QString::number(number));
            }
            top += h;
            block = block.next();
        }
    }

private:
    CliDataView* _view;
    CliTextArea* _text;
};

// One of the viewer's thumbs: a 9 px bar, black at 20 %, dragged along its axis.
class ScrollThumb : public QWidget {
public:
    ScrollThumb(CliDataView* view, bool horizontal, QWidget* parent)
        : QWidget(parent), _view(view), _horizontal(horizontal)
    {
        setObjectName(horizontal ? QStringLiteral("horizontalThumb") : QStringLiteral("verticalThumb"));
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 51));
        const double r = std::min({10.0, width() / 2.0, height() / 2.0});
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
    // Screen coordinates, because the thumb moves under the pointer during a drag and local
    // positions would shift with it.
    void mousePressEvent(QMouseEvent* event) override { _last = event->globalPosition(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            return;
        }
        // Only the step since the last event is passed on, as the drag methods add it to the
        // thumb's current offset.
        const QPointF delta = event->globalPosition() - _last;
        _last = event->globalPosition();
        if (_horizontal) {
            _view->dragHorizontalThumb(delta.x());
        } else {
            _view->dragVerticalThumb(delta.y());
        }
    }

private:
    CliDataView* _view;
    bool _horizontal;
    QPointF _last;
};

QFont CliDataView::viewFont()
{
    QFont font;
    font.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(fontSize);
    return font;
}

// The average over many letters evens out their different widths. The huge line width keeps the
// sample on one line; if it wrapped, only its first part would be measured.
QSizeF CliDataView::measureCharSize(const QFont& font)
{
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ").repeated(100);
    QTextLayout layout(sample, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return {line.naturalTextWidth() / 2600.0, line.height()};
}

CliDataView::CliDataView(TextEditingController* controller, QWidget* parent)
    : QFrame(parent), _controller(controller)
{
    setObjectName(QStringLiteral("cliDataView"));
    setStyleSheet(WidgetSpec::borderDecoration().styleSheetFor(objectName()));
    auto* text = new CliTextArea(this);
    _text = text;
    _text->setObjectName(QStringLiteral("cliDataText"));
    _text->setReadOnly(true);
    _text->setFrameShape(QFrame::NoFrame);
    _text->setLineWrapMode(QPlainTextEdit::NoWrap);
    _text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _text->setFont(viewFont());
    _text->setStyleSheet(QStringLiteral("#cliDataText { background: white; color: black; }"));
    _layout.charSize = measureCharSize(_text->font());
    _gutter = new CliDataGutter(this, text);
    _hThumb = new ScrollThumb(this, true, this);
    _vThumb = new ScrollThumb(this, false, this);

    // This runs before the changed signal is connected, so the rewrite does not trigger
    // loadText(), which the constructor calls once at its end.
    if (_controller && !_controller->text().isEmpty() && _controller->text().contains(QLatin1Char('\t'))) {
        // Shown with four blanks; the caller's text is changed with it.
        QString expanded = _controller->text();
        expanded.replace(QLatin1Char('\t'), QStringLiteral("    "));
        _controller->setText(expanded);
    }
    if (_controller) {
        connect(_controller, &TextEditingController::changed, this, &CliDataView::loadText);
    }
    connect(_text->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        _gutter->update();
        updateThumbs();
    });
    connect(_text->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CliDataView::updateThumbs);
    connect(_text->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CliDataView::updateThumbs);
    // The widest line seen so far sets the scrollable width, also after a
    // shorter text replaced it.
    connect(_text->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        const int wanted = int(std::ceil(_layout.longestLine() * _layout.charSize.width() + 20)) -
                           _text->viewport()->width();
        // The range is only ever raised here. setRange() enters this handler again, now with max
        // equal to wanted, and so it stops. Example: 200 characters of 8 px need 1620, which in a
        // 600 px viewport makes a maximum of 1020.
        if (wanted > max) {
            _text->horizontalScrollBar()->setRange(0, wanted);
        }
        updateThumbs();
    });
    loadText();
}

// Defined here because the conversion to QWidget needs ScrollThumb's full type, which the header
// only declares.
QWidget* CliDataView::horizontalThumb() const
{
    return _hThumb;
}

QWidget* CliDataView::verticalThumb() const
{
    return _vThumb;
}

double CliDataView::lineHeight() const
{
    return std::max(1.0, QFontMetricsF(_text->font()).lineSpacing());
}

void CliDataView::loadText()
{
    const QString text = _controller ? _controller->text() : QString();
    // The layout comes first: filling the text area can change the scroll ranges, whose handler
    // reads the longest line from it.
    _layout.setText(text);
    _text->setPlainText(text);
    const int gutter = int(std::ceil(_layout.gutterWidth()));
    static_cast<CliTextArea*>(_text)->setViewportMargins(gutter, 0, 0, 0);
    // A new line count can widen the gutter, as from 99 to 100 lines, so everything is placed
    // again. Null means there is no event for the base class.
    resizeEvent(nullptr);
}

void CliDataView::resizeEvent(QResizeEvent* event)
{
    if (event) {
        QFrame::resizeEvent(event);
    }
    _text->setGeometry(contentsRect().adjusted(1, 1, -1, -1));
    const QRect area = _text->contentsRect();
    _gutter->setGeometry(area.left(), area.top(), int(std::ceil(_layout.gutterWidth())), area.height());
    _gutter->update();
    updateThumbs();
}

void CliDataView::updateThumbs()
{
    QScrollBar* h = _text->horizontalScrollBar();
    QScrollBar* v = _text->verticalScrollBar();
    const double lh = lineHeight();
    const QWidget* port = _text->viewport();
    _thumbs.setExtents(port->width(), h->maximum(), h->value(), port->height(), v->maximum() * lh, v->value() * lh);
    // The thumbs are children of this view, so the viewport's place inside the text area is added
    // to the text area's own.
    const QPoint origin = _text->geometry().topLeft() + port->geometry().topLeft();
    if (_thumbs.horizontalShown()) {
        _hThumb->setGeometry(origin.x() + int(_thumbs.horizontal), origin.y() + int(_thumbs.parentHeight) - 10,
                             int(_thumbs.scrollbarWidth()), 9);
        _hThumb->show();
        _hThumb->raise();
    } else {
        _hThumb->hide();
    }
    if (_thumbs.verticalShown()) {
        _vThumb->setGeometry(origin.x() + int(_thumbs.parentWidth) - 10, origin.y() + int(_thumbs.vertical), 9,
                             int(_thumbs.scrollbarHeight()));
        _vThumb->show();
        _vThumb->raise();
    } else {
        _vThumb->hide();
    }
}

void CliDataView::dragHorizontalThumb(double delta)
{
    if (const auto offset = _thumbs.dragHorizontal(delta)) {
        _text->horizontalScrollBar()->setValue(int(std::lround(*offset)));
    }
}

void CliDataView::dragVerticalThumb(double delta)
{
    if (const auto offset = _thumbs.dragVertical(delta)) {
        _text->verticalScrollBar()->setValue(int(std::lround(*offset / lineHeight())));
    }
}
