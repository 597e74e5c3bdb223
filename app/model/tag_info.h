#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Kind of a tag; the server numbers them from 1 in this order.
enum class TagType {
    auto_, // "auto" is a C++ keyword; its text form is still "TagType.auto"
    manual,
};

// "TagType.auto" / "TagType.manual".
QString toString(TagType type);

// A tag on a saved command output.
class TagInfo
{
public:
    QString id;
    TagType type = TagType::manual;
    QString tagName;
    QString tagDesc;
    QString opUser;
    QDateTime opTime = QDateTime::currentDateTime(); // local time

    // Reads a tag in the server's form ("ID", "tagType" 1 or 2, "tagName",
    // "tagDesc", "operateInfo" with "opUser" and "opTime"); every member is
    // required and a malformed tag throws.
    bool loadFromJson(const QJsonObject &json);
};
