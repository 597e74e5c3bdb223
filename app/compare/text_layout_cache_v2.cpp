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

PlacedText placeText(const LaidOutText& text, RawFontTable& fonts)
{
    PlacedText placed;
    for (const QGlyphRun& run : text) {
        PlacedRun& out = placed.emplace_back();
        out.font = fonts.indexOf(run.rawFont());
        out.decorations = static_cast<uint8_t>((run.underline() ? PlacedRun::Underline : 0)
                                               | (run.overline() ? PlacedRun::Overline : 0)
                                               | (run.strikeOut() ? PlacedRun::StrikeOut : 0));
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const qsizetype n = std::min(indexes.size(), positions.size());
        for (qsizetype k = 0; k < n; ++k) {
            out.indexes.append(indexes[k]);
            out.positions.append(positions[k]);
        }
    }
    return placed;
}

TextLayoutCacheV2& textLayoutCacheV2()
{
    // Never destroyed: its glyph runs hold fonts that must not outlive the
    // application object, and nothing needs them at exit.
    static auto* cache = new TextLayoutCacheV2();
    return *cache;
}
