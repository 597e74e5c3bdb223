#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

// A text that should hold a JSON object and does not.
class JsonFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads of members that a record cannot do without. Unlike the defaulting
// getters of JsonUtil, a missing or null member is an error here, like a
// member of the wrong type; the error reaches the caller of loadFromJson.
namespace JsonRead {

// Throws the error of a member that is missing or not of the wanted type
// (JsonTypeError, as the getters of JsonUtil do).
[[noreturn]] void fail(const QString &key, const char *wanted);

QString requiredString(const QJsonObject &json, const QString &key);
int requiredInt(const QJsonObject &json, const QString &key);
bool requiredBool(const QJsonObject &json, const QString &key);
// A date and time text as the server writes it (ISO 8601, "T" or a blank
// between date and time, optional fraction and zone); local time when the text
// has no zone.
QDateTime requiredDateTime(const QJsonObject &json, const QString &key);
QJsonObject requiredObject(const QJsonObject &json, const QString &key);

// An array that may be left out: missing or null reads as empty, any other
// non-array value is an error.
QJsonArray optionalArray(const QJsonObject &json, const QString &key);

// A member that must have the given type when it is there (missing and null pass).
void checkOptionalString(const QJsonObject &json, const QString &key);
void checkOptionalBool(const QJsonObject &json, const QString &key);

// The element of an array that must be an object.
QJsonObject objectElement(const QJsonValue &value, const QString &arrayKey);

// Decodes a JSON text that must hold an object; throws JsonFormatError.
// Unlike QJsonDocument alone, a number written with a fraction or an exponent
// (5.0, 5e0) is never read back as an integer, so an integer member given as
// 5.0 is refused as the wrong type. To tell them apart such a whole number is
// read as the nearest double away from it: fine for a check, but a value kept
// from this object is not the one written. Records load through loadFromText.
QJsonObject decodeObject(const QString &text);
QJsonObject decodeObject(const QByteArray &utf8);

// Both readings of an object text: `typed` as decodeObject gives it, and, only
// when the text has whole numbers written as reals, `exact` with every number
// as written (Qt keeps 5.0 as the number 5; its value is unchanged).
struct DecodedText
{
    QJsonObject typed;
    std::optional<QJsonObject> exact;
};
DecodedText decodeText(const QByteArray &utf8);

// Loads a record (anything with loadFromJson(const QJsonObject &)) from the
// JSON text of an object, or from the part of it that `select` picks. Its
// integer members refuse 5.0 as decodeObject's do, and every value it keeps
// as read holds exactly the number the text has: when the text has whole
// numbers written as reals, a scratch record reads the typed object first,
// only to refuse, and then the record reads the exact one. Throws what the
// decoding or the record throws.
template <class Record>
bool loadFromText(Record &record, const QByteArray &utf8,
                  QJsonObject (*select)(const QJsonObject &) = nullptr)
{
    const DecodedText decoded = decodeText(utf8);
    const auto part = [select](const QJsonObject &json) { return select ? select(json) : json; };
    if (!decoded.exact)
        return record.loadFromJson(part(decoded.typed));
    Record check;
    check.loadFromJson(part(decoded.typed));
    return record.loadFromJson(part(*decoded.exact));
}

template <class Record>
bool loadFromText(Record &record, const QString &text,
                  QJsonObject (*select)(const QJsonObject &) = nullptr)
{
    return loadFromText(record, text.toUtf8(), select);
}

// A server reply carries its payload in "data"; a stored text may be bare.
// Gives the "data" member (which must be an object) when there is one, else json.
QJsonObject unwrapData(const QJsonObject &json);

} // namespace JsonRead
