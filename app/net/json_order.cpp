/*
 * Cuts JSON text into its members or elements by scanning bytes, so document order, repeated names
 * and the exact spelling of values survive, which QJsonObject would not keep. A shared walker
 * handles brackets and commas and calls back for each piece; the callback finds the piece's end
 * with the skip functions and returns that index for the walk to go on from. Values are delimited
 * rather than validated, and a text that cannot be cut throws JsonFormatError.
 */
#include "net/json_order.h"

#include "model/json_read.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void malformed(const char* what)
{
    throw JsonFormatError(std::string("JSON text: ") + what);
}

qsizetype skipSpace(const QByteArray& text, qsizetype i)
{
    while (i < text.size() && isSpace(text.at(i))) {
        ++i;
    }
    return i;
}

// i at the opening quote; returns the index after the closing one.
qsizetype skipString(const QByteArray& text, qsizetype i)
{
    for (++i; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            return i + 1;
        }
    }
    malformed("unterminated string");
}

// One value from i (no white space before it); returns the index after it.
// Counts brackets instead of recursing, so nesting depth costs nothing.
qsizetype skipValue(const QByteArray& text, qsizetype i)
{
    if (i >= text.size()) {
        malformed("value expected");
    }
    const char first = text.at(i);
    if (first == '"') {
        return skipString(text, i);
    }
    if (first != '{' && first != '[') {
        const qsizetype start = i;
        // A number or literal runs up to white space or a delimiter: from index 0 of "12,3" this
        // returns 2.
        while (i < text.size() && !isSpace(text.at(i)) && text.at(i) != ',' && text.at(i) != ']'
               && text.at(i) != '}') {
            ++i;
        }
        if (i == start) {
            malformed("value expected");
        }
        return i;
    }
    qsizetype depth = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        // Strings are jumped whole, so a bracket inside one does not change the depth.
        if (c == '"') {
            i = skipString(text, i);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // In [[1],2] the depth goes 1, 2, 1, 0, and the result is 7, just past the last
            // bracket.
            if (--depth == 0) {
                return i + 1;
            }
        }
        ++i;
    }
    malformed("unbalanced brackets");
}

QString keyOf(const QByteArray& token)
{
    if (!token.contains('\\')) {
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    }
    // Escapes are left to the JSON parser: the token, quotes included, becomes the only name of a
    // small object.
    const QJsonObject holder = JsonRead::decodeObject(QByteArray("{") + token + QByteArray(":0}"));
    return holder.begin().key();
}

// Calls add(start, end) for each element (array) or add(keyStart, keyEnd)
// then the value (object) in turn.
template<typename Each>
void walk(const QByteArray& text, char open, char close, Each each)
{
    qsizetype i = skipSpace(text, 0);
    if (i >= text.size() || text.at(i) != open) {
        malformed(open == '{' ? "object expected" : "array expected");
    }
    i = skipSpace(text, i + 1);
    // An empty container ends here, since the callback would reject the closing bracket as a
    // missing piece.
    if (i < text.size() && text.at(i) == close) {
        return;
    }
    while (true) {
        i = each(i);
        i = skipSpace(text, i);
        if (i >= text.size()) {
            malformed("unexpected end");
        }
        if (text.at(i) == close) {
            return;
        }
        if (text.at(i) != ',') {
            malformed("comma expected");
        }
        // A piece must follow a comma: in [1,] the callback meets the bracket and throws.
        i = skipSpace(text, i + 1);
    }
}

} // namespace

namespace JsonOrder {

QList<Member> members(const QByteArray& objectText)
{
    QList<Member> out;
    walk(objectText, '{', '}', [&](qsizetype i) {
        if (i >= objectText.size() || objectText.at(i) != '"') {
            malformed("member name expected");
        }
        const qsizetype keyEnd = skipString(objectText, i);
        const QString key = keyOf(objectText.mid(i, keyEnd - i));
        qsizetype j = skipSpace(objectText, keyEnd);
        if (j >= objectText.size() || objectText.at(j) != ':') {
            malformed("colon expected");
        }
        j = skipSpace(objectText, j + 1);
        const qsizetype valueEnd = skipValue(objectText, j);
        out.append(Member{key, objectText.mid(j, valueEnd - j)});
        return valueEnd;
    });
    return out;
}

QByteArray member(const QByteArray& objectText, const QString& key)
{
    QByteArray found;
    for (const Member& m : members(objectText)) {
        if (m.key == key) {
            // No early exit, so the last of repeated names wins: {"a":1,"a":2} gives 2 for a. An
            // empty result means the name is absent, as a value found has at least one byte.
            found = m.value;
        }
    }
    return found;
}

QList<QByteArray> elements(const QByteArray& arrayText)
{
    QList<QByteArray> out;
    walk(arrayText, '[', ']', [&](qsizetype i) {
        const qsizetype end = skipValue(arrayText, i);
        out.append(arrayText.mid(i, end - i));
        return end;
    });
    return out;
}

QByteArray compact(const QByteArray& valueText)
{
    QByteArray out;
    out.reserve(valueText.size());
    for (qsizetype i = 0; i < valueText.size();) {
        const char c = valueText.at(i);
        if (c == '"') {
            const qsizetype end = skipString(valueText, i);
            // Copied with quotes and escapes, so only white space between tokens goes: { "a b" : 1
            // } becomes {"a b":1}.
            out.append(valueText.constData() + i, end - i);
            i = end;
        } else {
            if (!isSpace(c)) {
                out.append(c);
            }
            ++i;
        }
    }
    return out;
}

} // namespace JsonOrder
