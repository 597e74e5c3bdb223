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
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const qsizetype n = std::min(indexes.size(), positions.size());
        double top = 0;
        double bottom = 0;
        for (qsizetype k = 0; k < n; ++k) {
            out.indexes.append(indexes[k]);
            out.positions.append(positions[k]);
            const QRectF ink = font.boundingRect(indexes[k]).translated(positions[k]);
            // Lines drawn under, over or through the run lie within the
            // font's ascent and its descent or underline.
            const double baseline = positions[k].y();
            const double above = out.decorations ? baseline - font.ascent() : ink.top();
            const double below = out.decorations
                ? baseline + std::max(font.descent(), font.underlinePosition() + font.lineThickness())
                : ink.bottom();
            top = k == 0 ? std::min(ink.top(), above) : std::min({top, ink.top(), above});
            bottom = k == 0 ? std::max(ink.bottom(), below) : std::max({bottom, ink.bottom(), below});
        }
        // Antialiasing and hinting may colour a pixel or two beyond the
        // outline's box.
        out.inkTop = top - 2;
        out.inkBottom = bottom + 2;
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
