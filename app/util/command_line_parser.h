#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds where a device's prompt ends in a terminal line, using the prompt
// terminators the user configured. The terminators are tried in list order:
// the first one found in the line decides, wherever it stands.
class CommandLineParser {
public:
    // The prompt terminators of the last loadParserRule, in configured order.
    static QStringList spliters;

    // Reads the prompt rules from the configuration ([identifing] spliters).
    static void loadParserRule();

    // The trimmed line ends with a terminator. Throws std::logic_error before
    // the first loadParserRule, as do the two below.
    static bool isPromptOnly(const QString& line);
    // Position of the last occurrence of the first terminator (in list order)
    // that occurs in the line, -1 when none does.
    static int findSpliter(const QString& line);
    // The trimmed text after that terminator; none when there is no
    // terminator or nothing but blanks follows it.
    static std::optional<QString> fetchCommand(const QString& line);

private:
    static void requireRules();
    static bool _loaded;
};
