#include "compare/text_layout_cache_v2.h"

#include <QTextLayout>
#include <QTextOption>

QString TextLayoutKey::text() const
{
    if (kind == Kind::RowNumber) {
        return QString::number(value);
    }
    const char32_t codePoint = value;
    return QString::fromUcs4(&codePoint, 1);
}

LaidOutText layoutText(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return layout.glyphRuns();
}

TextLayoutCacheV2& textLayoutCacheV2()
{
    // Never destroyed: its glyph runs hold fonts that must not outlive the
    // application object, and nothing needs them at exit.
    static auto* cache = new TextLayoutCacheV2();
    return *cache;
}
