#pragma once

#include <QString>

#include <optional>

class StringHelper {
public:
    // The first max UTF-16 units followed by "..." when the text is longer.
    static QString ellipses(const std::optional<QString>& text, int max);
    // A zero-width space after every code point, so the text may wrap anywhere.
    static QString breakWord(const QString& text);
    // Whether a dotted IPv4 address appears anywhere in the text.
    static bool isValideIp(const QString& text);
    // The command trimmed at both ends; inner blanks stay.
    static QString cleanCommand(const QString& text);
};
