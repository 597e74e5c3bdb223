/*
 * Turns JSON texts into objects and reads single members strictly, reporting trouble by exception
 * instead of by return value. A text passes through keepFractionalNumbers and then parseObject;
 * decodeText parses the original bytes as well, but only when the first step changed something.
 * The member readers test for absence or type themselves, raise their own failures through fail,
 * and leave the conversion of plain values to the JsonUtil getters, which throw the same error
 * type. The one thing kept between calls is the compiled date pattern.
 */
#include "model/json_read.h"

#include "util/json_util.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace JsonRead {

namespace {

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Date, optional time with fraction, optional zone ("Z" or an offset).
const QRegularExpression &dateTimePattern()
{
    // Groups 1 to 3 are year, month and day, 4 to 7 hour, minute, second and fraction, 8 the whole
    // zone, 9 to 11 its sign, hours and minutes; parseDateTime relies on these numbers. The zone
    // sits inside the optional time part, so a date alone cannot carry one.
    static const QRegularExpression pattern(
        uR"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        uR"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        uR"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"_s);
    return pattern;
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    const QRegularExpressionMatch m = dateTimePattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is cut or padded to three digits: "5" gives 500 ms, "123456" gives 123 ms.
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // The pattern checks digits only, so month 13 or hour 24 gets this far and is refused here.
    // Parts left out were read as 0: "2024-03-15T10" means 10:00:00.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (m.captured(8).isEmpty())
        return QDateTime(date, time); // no zone: local time
    // "Z" leaves the sign group empty and the offset 0; "-05:30" gives 330 minutes and so -19800
    // seconds.
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int minutes = m.captured(10).toInt() * 60 + m.captured(11).toInt();
        offset = (m.captured(9) == u"-"_s ? -minutes : minutes) * 60;
    }
    const QDateTime result(date, time, QTimeZone(offset));
    if (!result.isValid()) // an offset beyond what any zone has
        return std::nullopt;
    return result;
}

// Qt's reader stores 5.0 as the integer 5, and a QJsonValue cannot hold an
// integral double at all, so the integer getters could not refuse it. Gives the
// text with every number written with a fraction or an exponent whose value is
// a whole number replaced by the next double away from zero (it reads as
// almost the same number, but never as an integer); none when the text has no
// such number.
std::optional<QByteArray> keepFractionalNumbers(const QByteArray &text)
{
    QByteArray out;
    // End of the input already carried over to `out`. It doubles as the "nothing replaced" mark,
    // since a replaced number always ends past position 0.
    qsizetype copied = 0;
    bool inString = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char ch = text.at(i);
        if (inString) {
            if (ch == '\\')
                ++i; // the escaped character cannot end the string
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
            continue;
        }
        if (ch != '-' && (ch < '0' || ch > '9'))
            continue;
        // Takes the whole run of characters a number can consist of. from_chars must consume all
        // of it, so a malformed run such as 1-2 stays unchanged for the parser to judge.
        qsizetype end = i;
        bool fractional = false;
        while (end < size) {
            const char c = text.at(end);
            if (c == '.' || c == 'e' || c == 'E')
                fractional = true;
            else if (c != '-' && c != '+' && (c < '0' || c > '9'))
                break;
            ++end;
        }
        double value = 0;
        const char *first = text.constData() + i;
        const char *last = text.constData() + end;
        const auto parsed = std::from_chars(first, last, value);
        // 2^63: larger whole numbers are kept as doubles by Qt anyway.
        if (fractional && parsed.ec == std::errc() && parsed.ptr == last && std::isfinite(value)
            && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
            // 5.0 becomes 5.000000000000001, while 5.5 and a plain 5 do not reach this point.
            const double nudged = std::nextafter(value, value < 0 ? -INFINITY : INFINITY);
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, nudged);
            out.append(text.constData() + copied, i - copied);
            out.append(buffer, written.ptr - buffer);
            copied = end;
        }
        i = end - 1;
    }
    if (copied == 0)
        return std::nullopt;
    out.append(text.constData() + copied, size - copied);
    return out;
}

QJsonObject parseObject(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonFormatError("not a JSON text: " + error.errorString().toStdString());
    // An array parses without an error, so it has to be refused separately.
    if (!doc.isObject())
        throw JsonFormatError("JSON text does not hold an object");
    return doc.object();
}

} // namespace

void fail(const QString &key, const char *wanted)
{
    // Both placeholders are filled in one pass, so a key that itself contains "%2" is shown
    // unchanged.
    throw JsonTypeError(
        QStringLiteral("json member \"%1\" is not %2").arg(key, QLatin1StringView(wanted)).toStdString());
}

QString requiredString(const QJsonObject &json, const QString &key)
{
    // Has to come before the getter, which would take a missing or null member as its default
    // instead of an error.
    if (absent(json.value(key)))
        fail(key, "a text");
    return JsonUtil::getStringValue(json, key);
}

int requiredInt(const QJsonObject &json, const QString &key)
{
    if (absent(json.value(key)))
        fail(key, "an integer");
    return JsonUtil::getIntValue(json, key, 0);
}

bool requiredBool(const QJsonObject &json, const QString &key)
{
    if (absent(json.value(key)))
        fail(key, "a bool");
    return JsonUtil::getBoolValue(json, key);
}

QDateTime requiredDateTime(const QJsonObject &json, const QString &key)
{
    // A missing or non-text member already throws in requiredString; the check below covers texts
    // that are no valid date.
    const std::optional<QDateTime> time = parseDateTime(requiredString(json, key));
    if (!time)
        fail(key, "a date and time");
    return *time;
}

QJsonObject requiredObject(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // Undefined and null are not objects either, so no separate test for absence is needed.
    if (!value.isObject())
        fail(key, "an object");
    return value.toObject();
}

QJsonArray optionalArray(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return {};
    if (!value.isArray())
        fail(key, "an array");
    return value.toArray();
}

void checkOptionalString(const QJsonObject &json, const QString &key)
{
    JsonUtil::getStringValue(json, key);
}

void checkOptionalBool(const QJsonObject &json, const QString &key)
{
    JsonUtil::getBoolValue(json, key);
}

QJsonObject objectElement(const QJsonValue &value, const QString &arrayKey)
{
    // An element has no key of its own, so the error names the array.
    if (!value.isObject())
        fail(arrayKey, "an array of objects");
    return value.toObject();
}

QJsonObject decodeObject(const QString &text)
{
    return decodeObject(text.toUtf8());
}

QJsonObject decodeObject(const QByteArray &utf8)
{
    const std::optional<QByteArray> typed = keepFractionalNumbers(utf8);
    return parseObject(typed ? *typed : utf8);
}

DecodedText decodeText(const QByteArray &utf8)
{
    const std::optional<QByteArray> typed = keepFractionalNumbers(utf8);
    if (!typed)
        return {parseObject(utf8), std::nullopt};
    // The typed text is parsed first, and the second parse uses the untouched bytes, where 5.0 is
    // still 5.0.
    return {parseObject(*typed), parseObject(utf8)};
}

QJsonObject unwrapData(const QJsonObject &json)
{
    const QJsonValue data = json.value(u"data"_s);
    // A null "data" counts as none and gives the whole object back; an array or a text there
    // throws.
    if (absent(data))
        return json;
    if (!data.isObject())
        fail(u"data"_s, "an object");
    return data.toObject();
}

} // namespace JsonRead
