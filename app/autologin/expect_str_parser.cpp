/*
 * Translates an expect text into a regular expression and wraps it in a function that tests one
 * screen line. compile() calls buildRegexStr(), which picks the form by prefix; hex text is
 * decoded first and then treated like plain text. Plain text is split into alternatives, escaped
 * and tied to the line end. A bad pattern or hex text throws during compile(), so a returned
 * matcher holds a valid pattern.
 */
#include "autologin/expect_str_parser.h"

#include "autologin/auto_login_exception.h"

#include <QRegularExpression>

#include <cctype>

namespace {

const QString regexPrefix = QStringLiteral("regex:");
const QString hexPrefix = QStringLiteral("hex:");
const QString lineEnd = QStringLiteral("\\s*$");
const QString specialChars = QStringLiteral("^$.[]*\\?+{}|()/,:");

} // namespace

QString ExpectStrParser::processRegexSpecialChar(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (specialChars.contains(c)) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

QString ExpectStrParser::processNormalStr(const QString& text)
{
    QStringList alternatives;
    // Split before escaping, since escaping would turn each bar into "\|" and hide the separator.
    // "login:||user:" becomes "(login\:|user\:)\s*$".
    for (const QString& alternative : text.split(QStringLiteral("||"))) {
        const QString escaped = processRegexSpecialChar(alternative);
        if (alternative.size() == 1) {
            // A lone character must not be one of a run of it: "#" is a
            // prompt, "##" at the end of a banner line is not.
            alternatives << QStringLiteral("[^%1]%1|^%1").arg(escaped);
        } else {
            alternatives << escaped;
        }
    }
    return QLatin1Char('(') + alternatives.join(QLatin1Char('|')) + QLatin1Char(')') + lineEnd;
}

QString ExpectStrParser::parseHex(const QString& digits)
{
    // An even length also keeps digits[i + 1] below within range. "4f4B" decodes to "OK", and an
    // empty text stays empty.
    if (digits.size() % 2 != 0) {
        throw AutoLoginException(QStringLiteral("invalid hex text:'%1', odd number of digits").arg(digits));
    }
    QString out;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const uint code = digits.mid(i, 2).toUInt(&ok, 16);
        // toUInt accepts a sign or blank; only two hexadecimal digits are a pair.
        const bool hexPair = ok && std::isxdigit(digits[i].toLatin1()) && std::isxdigit(digits[i + 1].toLatin1());
        if (!hexPair) {
            throw AutoLoginException(
                QStringLiteral("invalid hex text:'%1', '%2' is no hexadecimal pair").arg(digits, digits.mid(i, 2)));
        }
        out += QChar(char16_t(code));
    }
    return out;
}

QString ExpectStrParser::buildRegexStr(const QString& expectStr)
{
    if (expectStr.startsWith(regexPrefix)) {
        const QString pattern = expectStr.mid(regexPrefix.size());
        // A pattern that brings its own "$" is taken as it stands; "regex:ok" becomes "ok\s*$",
        // which allows trailing blanks.
        return pattern.endsWith(QLatin1Char('$')) ? pattern : pattern + lineEnd;
    }
    if (expectStr.startsWith(hexPrefix)) {
        // "hex:24" decodes to "$" and is then escaped, so it matches a literal dollar sign and not
        // the line end.
        return processNormalStr(parseHex(expectStr.mid(hexPrefix.size())));
    }
    return processNormalStr(expectStr);
}

ExpectStrParser::Matcher ExpectStrParser::compile(const QString& expectStr)
{
    const QString pattern = buildRegexStr(expectStr);
    QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!regex.isValid()) {
        throw AutoLoginException(QStringLiteral("invalid regex pattern:'%1', build by:'%2'\nError:%3")
                                     .arg(pattern, expectStr, regex.errorString()));
    }
    regex.optimize();
    return [regex](const QString& line) { return regex.match(line).hasMatch(); };
}
