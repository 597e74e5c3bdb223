#pragma once

// Table-driven checks of how a record reads each JSON member that is missing,
// null, of the wrong type, or written as 5.0 where an integer is due.

#include "model/json_read.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace records_test {

enum class Kind { Text, Int, Bool, Object, Array };
enum class Variant { Missing, Null, WrongType, Fractional };

struct Member
{
    QString path; // member key, nested keys separated by '/'
    Kind kind;
    // What the record holds when the member is missing or null, read back at
    // the same path of the record's view. nullopt: the member is required and
    // the load must raise. Undefined: accepted but not kept (nothing to compare).
    std::optional<QJsonValue> fallback;
};

// Loads the object into a fresh record and returns its fields as JSON (for
// most records their own saveToJson); throws what the load throws.
using LoadView = std::function<QJsonObject(const QJsonObject &)>;

struct RecordTable
{
    std::string record;
    QByteArray baseJson; // a complete, valid object
    LoadView load;
    QList<Member> members;
};

struct MemberCase
{
    RecordTable table;
    Member member;
    Variant variant;
};

// What a record writes after loading `in`: the members it keeps, as it spells them.
template <class Record>
QJsonObject savedView(const QJsonObject &in)
{
    Record r;
    r.loadFromJson(in);
    QJsonObject out;
    r.saveToJson(out);
    return out;
}

inline const QJsonValue kNotKept = QJsonValue(QJsonValue::Undefined);
inline std::optional<QJsonValue> required() { return std::nullopt; }

inline const char *variantName(Variant v)
{
    switch (v) {
    case Variant::Missing: return "Missing";
    case Variant::Null: return "Null";
    case Variant::WrongType: return "WrongType";
    case Variant::Fractional: return "FivePointZero";
    }
    return "?";
}

inline QJsonValue wrongValue(Kind kind)
{
    switch (kind) {
    case Kind::Text: return 5;
    case Kind::Int: return QStringLiteral("5");
    case Kind::Bool: return 1;
    case Kind::Object: return QStringLiteral("{}");
    case Kind::Array: return QJsonObject();
    }
    return {};
}

inline const QString kFractionalMark = QStringLiteral("@@five-point-zero@@");

inline QJsonObject setAt(QJsonObject object, const QStringList &keys, int index,
                  const std::optional<QJsonValue> &value)
{
    const QString &key = keys.at(index);
    if (index + 1 == keys.size()) {
        if (value)
            object.insert(key, *value);
        else
            object.remove(key);
        return object;
    }
    object.insert(key, setAt(object.value(key).toObject(), keys, index + 1, value));
    return object;
}


inline std::vector<MemberCase> expand(const std::vector<RecordTable> &tables)
{
    std::vector<MemberCase> cases;
    for (const RecordTable &table : tables) {
        for (const Member &member : table.members) {
            for (Variant v : {Variant::Missing, Variant::Null, Variant::WrongType, Variant::Fractional}) {
                if (v == Variant::Fractional && member.kind != Kind::Int)
                    continue;
                cases.push_back({table, member, v});
            }
        }
    }
    return cases;
}

inline std::string caseName(const testing::TestParamInfo<MemberCase> &info)
{
    std::string name = info.param.table.record + "_";
    for (QChar ch : info.param.member.path) {
        if (ch.isLetterOrNumber())
            name += char(ch.toLatin1());
        else
            name += '_';
    }
    return name + "_" + variantName(info.param.variant);
}

inline QJsonObject mutated(const QByteArray &baseJson, const QString &path, Kind kind, Variant variant)
{
    const QJsonObject base = QJsonDocument::fromJson(baseJson).object();
    const QStringList keys = path.split(u'/');
    std::optional<QJsonValue> value;
    switch (variant) {
    case Variant::Missing: break;
    case Variant::Null: value = QJsonValue(QJsonValue::Null); break;
    case Variant::WrongType: value = wrongValue(kind); break;
    case Variant::Fractional: value = kFractionalMark; break;
    }
    QString text = QString::fromUtf8(
        QJsonDocument(setAt(base, keys, 0, value)).toJson(QJsonDocument::Compact));
    // The only way to get 5.0 into an object is through the text decoder.
    text.replace(u'"' + kFractionalMark + u'"', QStringLiteral("5.0"));
    return JsonRead::decodeObject(text);
}

inline QJsonValue valueAt(const QJsonObject &object, const QString &path)
{
    QJsonValue value = object;
    for (const QString &key : path.split(u'/'))
        value = value.toObject().value(key);
    return value;
}

inline void checkMemberCase(const MemberCase &c)
{
    const QJsonObject input = mutated(c.table.baseJson, c.member.path, c.member.kind, c.variant);
    const bool mustRaise = !c.member.fallback.has_value() || c.variant == Variant::WrongType
                           || c.variant == Variant::Fractional;
    if (mustRaise) {
        EXPECT_ANY_THROW(c.table.load(input)) << "input " << QJsonDocument(input).toJson().constData();
        return;
    }
    QJsonObject view;
    ASSERT_NO_THROW(view = c.table.load(input));
    if (c.member.fallback->isUndefined())
        return;
    EXPECT_EQ(valueAt(view, c.member.path), *c.member.fallback)
        << "holds " << QJsonDocument(QJsonArray{valueAt(view, c.member.path)}).toJson().constData();
}

inline QString fixtureDir()
{
    return testing_support::sourceDir() + QStringLiteral("/app/tests/fixtures/records/");
}

inline QByteArray readFixture(const QString &name)
{
    const QString path = fixtureDir() + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot open fixture " << path.toStdString();
    return file.readAll();
}

inline QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(name)).object();
}

inline void PrintTo(const MemberCase &c, std::ostream *os)
{
    *os << c.table.record << "." << c.member.path.toStdString() << " " << variantName(c.variant);
}

} // namespace records_test

// Readable failure messages for the JSON types.
inline void PrintTo(const QJsonValue &value, std::ostream *os)
{
    *os << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).constData();
}

inline void PrintTo(const QJsonObject &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).constData();
}

inline void PrintTo(const QJsonArray &value, std::ostream *os)
{
    *os << QJsonDocument(value).toJson(QJsonDocument::Compact).constData();
}
