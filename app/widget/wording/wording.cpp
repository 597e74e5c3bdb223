/*
 * Checks dialog input against fixed rules, the address by one regular expression and the name by
 * scanning its characters.
 */
#include "widget/wording/wording.h"

#include <QRegularExpression>

QString verifyIpAddress(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("IP address is required.");
    }
    // The last alternative allows a leading digit only from 1 to 9, so "10" passes and "010"
    // fails.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^((25[0-5]|2[0-4]\d|((1\d{2})|([1-9]?\d)))\.){3}(25[0-5]|2[0-4]\d|((1\d{2})|([1-9]?\d)))$)"));
    // "$" would also match before a final line feed; the address must be the
    // whole text.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.capturedLength() != text.size()) {
        return QStringLiteral("Invalid IP address");
    }
    return {};
}

QString verifySpecilChar(const QString& text, const QString& label)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    // The first forbidden character settles the result; an empty text passes.
    for (const QChar c : text) {
        if (forbidden.contains(c)) {
            return label + QStringLiteral(" should not contain any char of \\/:*?\"<>|");
        }
    }
    return {};
}
