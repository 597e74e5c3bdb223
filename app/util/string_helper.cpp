/*
 * Small stateless text helpers for shortening, wrapping, checking and trimming strings.
 */
#include "util/string_helper.h"

#include <QRegularExpression>

QString StringHelper::ellipses(const std::optional<QString>& text, int max)
{
    if (!text) {
        return {};
    }
    // A negative max means no limit; with max 3, "abcdef" becomes "abc...", longer than max by the
    // dots.
    if (max >= 0 && text->size() > max) {
        return text->left(max) + QStringLiteral("...");
    }
    return *text;
}

QString StringHelper::breakWord(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text.at(i);
        // A surrogate pair is copied whole: a break between its halves would leave two invalid
        // units instead of one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += text.at(++i);
        }
        out += QChar(0x200B);
    }
    return out;
}

bool StringHelper::isValideIp(const QString& text)
{
    // \d is ASCII digits only, as in the pattern's original engine.
    static const QRegularExpression pattern(QStringLiteral(
        R"(((25[0-5]|2[0-4][0-9]|((1[0-9]{2})|([1-9]?[0-9])))\.){3}(25[0-5]|2[0-4][0-9]|((1[0-9]{2})|([1-9]?[0-9]))))"));
    return pattern.match(text).hasMatch();
}

QString StringHelper::cleanCommand(const QString& text)
{
    return text.trimmed();
}
