#include "putty/cli_recorder.h"

#include "app.h"
#include "mgr/local_cmd.h"
#include "mgr/local_cmd_db.h"
#include "util/command_line_parser.h"
#include "util/loger.h"

#include <termweave/frontend/xterm_helper.h>

#include <QPointer>

CliRecorder::CliRecorder(QObject* parent) : QObject(parent), lastSavedTime(HistoryClock::now()) {}

void CliRecorder::add(CmdInputInfo info)
{
    _commands.append(std::move(info));
}

std::optional<int> CliRecorder::find(HistoryTime time) const
{
    for (int i = 0; i < _commands.size(); ++i) {
        if (_commands.at(i).time() == time) {
            return i;
        }
    }
    return std::nullopt;
}

QList<int> CliRecorder::getLineRange(int index, const termweave::XtermHelper& reader) const
{
    if (index < 0 || index >= _commands.size()) {
        return {};
    }
    const int first = _commands.at(index).line;
    if (index + 1 < _commands.size()) {
        return {first, _commands.at(index + 1).line};
    }
    // The last command runs to the last line that is not a bare prompt: the
    // prompts at the very bottom belong to no output, while an empty line
    // ends the search.
    // Rows below the cursor that nothing has written yet are the unused part
    // of the screen, not output: the search starts above them.
    int last = reader.getLineCount() - 1;
    const int cursor = reader.getCurrentLine();
    while (last > cursor && reader.getLineText(last).find_first_not_of(' ') == std::string::npos) {
        --last;
    }
    int end = first;
    for (int line = last; line > first; --line) {
        const QString text = QString::fromStdString(reader.getLineText(line)).trimmed();
        if (!CommandLineParser::isPromptOnly(text)) {
            end = line + 1;
            break;
        }
    }
    return {first, end};
}

QCoro::Task<> CliRecorder::saveToDb(LineSource source)
{
    QPointer<CliRecorder> self(this);
    int stored = 0;
    // The list may grow while a write is awaited: its length is read at each step.
    for (int i = 0; self && !released && i < _commands.size(); ++i) {
        // The command's time is fixed at its first reading, on the list's own entry.
        const HistoryTime time = _commands.at(i).time();
        const CmdInputInfo info = _commands.at(i);
        if (time <= lastSavedTime) {
            continue;
        }
        if (info.cmd.isEmpty()) {
            app.log->warn(Logs::main, QStringLiteral("save to db, cmd is empty"));
            continue;
        }
        termweave::Terminal* terminal = source ? source() : nullptr;
        if (!terminal) {
            break;
        }
        const termweave::XtermHelper reader(*terminal);
        const QList<int> range = getLineRange(i, reader);
        if (range.size() < 2) {
            app.log->warn(Logs::main, QStringLiteral("save to db, line range is empty"));
            continue;
        }
        QString data;
        for (int line = std::max(range.at(0), 0); line < range.at(1); ++line) {
            data += QString::fromStdString(reader.getLineText(line));
            data += QLatin1Char('\n');
        }
        LocalCmd cmd(tableName, time);
        cmd.command = LocalCmd::cleanCommand(info.cmd);
        cmd.data = std::move(data);
        auto saving = app.localCmdDb->saveCommand(std::move(cmd));
        co_await std::move(saving);
        if (!self) {
            co_return;
        }
        lastSavedTime = std::max(lastSavedTime, time);
        ++stored;
    }
    if (self && stored > 0) {
        Q_EMIT changed();
    }
}

void CliRecorder::offsetLine(int delta)
{
    int lastNegative = -1;
    for (int i = 0; i < _commands.size(); ++i) {
        _commands[i].line += delta;
        if (_commands.at(i).line < 0) {
            lastNegative = i;
        }
    }
    if (lastNegative > 0) {
        removeRange(lastNegative);
    }
}

void CliRecorder::removeRange(int index)
{
    _commands.remove(0, std::clamp<qsizetype>(index, 0, _commands.size()));
}
