#include "putty/cli_record_addon.h"

#include "app.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/loger.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

using namespace std::chrono_literals;

CliRecordAddon::CliRecordAddon()
    : recvEndDelay(std::chrono::seconds(app.config->getCliRecvEndDelay())),
      _clock(coarseNow), _timer([this] { onTimer(); })
{
    lastRecvTime = _clock();
}

void CliRecordAddon::onAfterMessage(int, const QString&)
{
    onReceive();
}

void CliRecordAddon::onReceive()
{
    lastRecvTime = _clock();
    isLastCmdSaved = false;
    if (!_timer.isActive()) {
        _arm();
    }
}

void CliRecordAddon::_arm()
{
    // Fires once the silence has lasted longer than the delay, measured from
    // the latest output; a tick that finds newer output arms for the rest.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_clock() - lastRecvTime);
    _timer.start(std::max(recvEndDelay - elapsed, 0ms) + 1ms);
}

void CliRecordAddon::onTimer()
{
    if (isLastCmdSaved) {
        return;
    }
    if (_clock() - lastRecvTime > recvEndDelay) {
        onReceiveEnd();
    } else {
        _arm();
    }
}

void CliRecordAddon::onReceiveEnd()
{
    isLastCmdSaved = true;
    if (isLastCommandEnded() && _terminal) {
        detach(_terminal->saveCommands());
    }
}

bool CliRecordAddon::isLastCommandEnded()
{
    if (!_terminal) {
        return false;
    }
    const termweave::XtermHelper reader(_terminal->terminal());
    for (int line = _cursorLine(); line >= 0; --line) {
        const QString text = QString::fromStdString(reader.getLineText(line)).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        if (!CommandLineParser::isPromptOnly(text)) {
            return false;
        }
        _terminal->onPromptSeen();
        return true;
    }
    return false;
}

int CliRecordAddon::_cursorLine() const
{
    return _terminal->terminal().buffer().currentLineIndex();
}

void CliRecordAddon::onBeforeInputData(const QString& text)
{
    if (text == QLatin1String("\r") || text == QLatin1String("\n")) {
        onInputEnter();
    }
}

void CliRecordAddon::onInputEnter()
{
    if (!_terminal) {
        return;
    }
    const int line = _cursorLine();
    const termweave::XtermHelper reader(_terminal->terminal());
    const std::optional<QString> command =
        CommandLineParser::fetchCommand(QString::fromStdString(reader.getLineText(line)));
    if (!command) {
        return;
    }
    CmdInputInfo info;
    info.line = line;
    info.cmd = command->trimmed();
    _terminal->cliRecorder->add(info);
    // Commands may carry secrets: the log names only their length.
    app.log->info(Logs::main, QStringLiteral("terminal enter %1 chars, line %2").arg(info.cmd.size()).arg(line + 1));
    _terminal->onExecuteCommand(info.cmd);
}

void CliRecordAddon::onPaste(const QString& text)
{
    if (!_terminal || (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))) {
        return;
    }
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    const QString rest = text.mid(start);
    qsizetype end = rest.indexOf(QLatin1Char('\r'));
    if (end < 0) {
        end = rest.indexOf(QLatin1Char('\n'));
    }
    const QString first = (end < 0 ? rest : rest.left(end)).trimmed();
    if (first.isEmpty()) {
        return;
    }
    CmdInputInfo info;
    info.line = _cursorLine();
    info.cmd = first;
    _terminal->cliRecorder->add(info);
    app.log->info(Logs::main,
                  QStringLiteral("terminal paste %1 chars, line %2").arg(info.cmd.size()).arg(info.line + 1));
}

void CliRecordAddon::onDisConnected()
{
    if (_terminal) {
        detach(_terminal->saveCommands());
    }
}

void CliRecordAddon::onBufferChange(int n)
{
    if (_terminal) {
        _terminal->cliRecorder->offsetLine(-n);
    }
}

void CliRecordAddon::release()
{
    _timer.stop();
    if (_terminal) {
        _terminal->cliRecorder->released = true;
    }
}
