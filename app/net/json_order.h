#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads a JSON text in document order. QJsonObject sorts its members, but a
// few replies carry meaning in member order (the order of offered choices)
// or must be handed back to the server exactly as they came. The texts given
// here were already decoded once, so they are known to be valid JSON; a text
// that is not what is asked for throws JsonFormatError all the same.
namespace JsonOrder {

struct Member {
    QString key;
    QByteArray value; // the member's value as it stands in the text
};

// The members of an object text, in document order.
QList<Member> members(const QByteArray& objectText);
// The value text of the last member with that name, or an empty array when there is none.
QByteArray member(const QByteArray& objectText, const QString& key);
// The elements of an array text, in order.
QList<QByteArray> elements(const QByteArray& arrayText);
// The value without white space between its tokens; strings, numbers and
// member order stay exactly as written.
QByteArray compact(const QByteArray& valueText);

} // namespace JsonOrder
