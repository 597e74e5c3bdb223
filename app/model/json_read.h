#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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
// 5.0 is refused as the wrong type.
QJsonObject decodeObject(const QString &text);
QJsonObject decodeObject(const QByteArray &utf8);

// A server reply carries its payload in "data"; a stored text may be bare.
// Gives the "data" member (which must be an object) when there is one, else json.
QJsonObject unwrapData(const QJsonObject &json);

} // namespace JsonRead
