#include "util/json_util.h"

#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void typeError(const QString& key, const char* wanted)
{
    throw JsonTypeError(QStringLiteral("json member \"%1\" is not %2").arg(key, QLatin1String(wanted)).toStdString());
}

// The member when present and not null.
std::optional<QJsonValue> findValue(const QJsonObject& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->isNull() || it->isUndefined()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace

QString JsonUtil::getStringValue(const QJsonObject& map, const QString& key, const QString& defaultValue)
{
    const auto value = findValue(map, key);
    if (!value) {
        return defaultValue;
    }
    if (!value->isString()) {
        typeError(key, "a text");
    }
    return value->toString();
}

int JsonUtil::getIntValue(const QJsonObject& map, const QString& key, int defaultValue)
{
    const auto value = findValue(map, key);
    if (!value) {
        return defaultValue;
    }
    // Only integral numbers are ints. Qt's JSON parser already stores an
    // integral value written with a fraction (5.0) as an integer, so only a
    // real fraction (5.5) is refused for a parsed text.
    const QVariant variant = value->toVariant();
    if (variant.typeId() != QMetaType::LongLong) {
        typeError(key, "an integer");
    }
    const qlonglong v = variant.toLongLong();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        typeError(key, "an integer in range");
    }
    return static_cast<int>(v);
}

bool JsonUtil::getBoolValue(const QJsonObject& map, const QString& key)
{
    return getBoolValue(map, key, false);
}

bool JsonUtil::getBoolValue(const QJsonObject& map, const QString& key, bool defaultValue)
{
    const auto value = findValue(map, key);
    if (!value) {
        return defaultValue;
    }
    if (!value->isBool()) {
        typeError(key, "a boolean");
    }
    return value->toBool();
}
