#pragma once

#include <QString>

#include <functional>

// Expect texts: "regex:" + a pattern, "hex:" + character codes, or plain
// texts with "||" between alternatives. Each becomes a case-insensitive
// pattern that has to stand at the end of a screen line.
class ExpectStrParser {
public:
    using Matcher = std::function<bool(const QString& line)>;

    // Throws AutoLoginException for a pattern that does not compile or a
    // malformed "hex:" text.
    static Matcher compile(const QString& expectStr);
    static QString buildRegexStr(const QString& expectStr);

    static QString parseHex(const QString& digits);
    static QString processNormalStr(const QString& text);
    static QString processRegexSpecialChar(const QString& text);
};
