#include "util/command_line_parser.h"

#include "app.h"
#include "util/config.h"
#include "util/loger.h"

#include <stdexcept>

QStringList CommandLineParser::spliters;
bool CommandLineParser::_loaded = false;

void CommandLineParser::loadParserRule()
{
    if (app.log) {
        app.log->info(Logs::main, QStringLiteral("init parser rule"));
    }
    spliters = app.config->getPromptSpliters();
    // Read only for the warning an unreadable value gives; nothing uses the list.
    (void)app.config->getMorePrompts();
    _loaded = true;
}

void CommandLineParser::requireRules()
{
    if (!_loaded) {
        throw std::logic_error("prompt rules are not loaded");
    }
}

bool CommandLineParser::isPromptOnly(const QString& line)
{
    requireRules();
    const QString trimmed = line.trimmed();
    for (const QString& spliter : spliters) {
        if (trimmed.endsWith(spliter)) {
            return true;
        }
    }
    return false;
}

int CommandLineParser::findSpliter(const QString& line)
{
    requireRules();
    // Lower-cased unit by unit, so that positions stay those of the line
    // (a whole-string case mapping may change the length).
    QString lower = line;
    for (QChar& c : lower) {
        c = c.toLower();
    }
    for (const QString& spliter : spliters) {
        const qsizetype at = lower.lastIndexOf(spliter);
        if (at >= 0) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

std::optional<QString> CommandLineParser::fetchCommand(const QString& line)
{
    const int i = findSpliter(line);
    if (i < 0 || i == line.size() - 1) {
        return std::nullopt;
    }
    const QString command = line.mid(i + 1).trimmed();
    if (command.isEmpty()) {
        return std::nullopt;
    }
    return command;
}
