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
    // The parser keeps integers written without a fraction apart from
    // fractional numbers: 5 is an int, 5.0 is not.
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
