/*
 * Draws one row of text, either left-aligned and shortened to fit, or centred between two divider
 * lines. The size hints and the painting use the same padding and gap, so a row at its hinted
 * width has room for both.
 */
#include "view/text_divider.h"

#include "widget/widget_look.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int sidePadding = 12;
constexpr int lineGap = 8;
constexpr int minLine = 16;
} // namespace

TextDivider::TextDivider(double height, QString text, bool drawLines, std::optional<QString> tooltip, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _lines(drawLines), _tooltip(std::move(tooltip))
{
    setObjectName(QStringLiteral("textDivider"));
    setFixedHeight(int(std::lround(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (_tooltip) {
        WidgetSpec::normalTooltip(this, *_tooltip);
    }
}

QSize TextDivider::sizeHint() const
{
    const int textWidth = _text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(_text);
    const int lines = _lines ? 2 * (minLine + lineGap) : 0;
    // With lines and a text 100 pixels wide: 24 + 100 + 2 * (16 + 8) = 172.
    return {2 * sidePadding + textWidth + lines, height()};
}

QSize TextDivider::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the row below its hint.
    return {0, height()};
}

void TextDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(sidePadding, 0, -sidePadding, 0);
    const int middle = height() / 2;
    if (!_lines) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(_text, Qt::ElideRight, area.width()));
        return;
    }
    const int textWidth = _text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(_text);
    const int textLeft = area.left() + (area.width() - textWidth) / 2;
    painter.setPen(QPen(WidgetSpec::dividerColor(), 1));
    // Without a text there is no gap, so both halves meet as one line.
    const int gap = _text.isEmpty() ? 0 : lineGap;
    // In a row 200 wide with a text of 60, textLeft is 70: the lines run from 12 to 62 and from
    // 138 to 187. A side without room gets no line.
    if (textLeft - gap > area.left()) {
        painter.drawLine(area.left(), middle, textLeft - gap, middle);
    }
    if (textLeft + textWidth + gap < area.right()) {
        painter.drawLine(textLeft + textWidth + gap, middle, area.right(), middle);
    }
    if (!_text.isEmpty()) {
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignCenter, _text);
    }
}
