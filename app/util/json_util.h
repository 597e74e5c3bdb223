#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

// A JSON member that is present but of another type than the reader wants.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed getters on a decoded JSON object: a missing or null member gives the
// default; a member of another type throws JsonTypeError.
class JsonUtil {
public:
    static QString getStringValue(const QJsonObject& map, const QString& key, const QString& defaultValue = {});
    static int getIntValue(const QJsonObject& map, const QString& key, int defaultValue = 0);
    static bool getBoolValue(const QJsonObject& map, const QString& key);
    static bool getBoolValue(const QJsonObject& map, const QString& key, bool defaultValue);
};

// Copies a record the way it is stored: written to JSON and read back, so the
// copy holds exactly what a save keeps. Members outside the JSON keep the
// target's values.
template<typename Record>
void copyThroughJson(Record& target, const Record& source)
{
    QJsonObject json;
    source.saveToJson(json);
    target.loadFromJson(json);
}
