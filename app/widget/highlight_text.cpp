#include "widget/highlight_text.h"

std::optional<std::pair<qsizetype, qsizetype>> firstLowerMatch(const QString& text, const QString& lowerNeedle)
{
    if (lowerNeedle.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = text.toLower();
    const qsizetype at = lower.indexOf(lowerNeedle);
    if (at < 0) {
        return std::nullopt;
    }
    // Lower-casing may change the length of a few characters; then the
    // positions no longer line up and the text is shown without a mark.
    if (lower.size() != text.size()) {
        return std::nullopt;
    }
    return std::make_pair(at, lowerNeedle.size());
}

QString highlightFirstMatch(const QString& text, const QString& lowerNeedle)
{
    const auto match = firstLowerMatch(text, lowerNeedle);
    if (!match) {
        return text.toHtmlEscaped();
    }
    const auto [at, length] = *match;
    return text.left(at).toHtmlEscaped()
        + QStringLiteral("<span style=\"background-color:#ffff00;color:#000000;\">")
        + text.mid(at, length).toHtmlEscaped() + QStringLiteral("</span>") + text.mid(at + length).toHtmlEscaped();
}
