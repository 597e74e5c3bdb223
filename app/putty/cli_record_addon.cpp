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
    _outputSinceKey = true;
    if (!_pending.empty()) {
        _resolvePending(false);
    }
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
    if (_pasteText) {
        const bool ownPaste = *_pasteText == text;
        _pasteText.reset();
        if (ownPaste) {
            return;
        }
    }
    if (text == QLatin1String("\r") || text == QLatin1String("\n")) {
        onInputEnter();
        return;
    }
    _onTyped(text);
}

QString CliRecordAddon::_lineText(int line) const
{
    return QString::fromStdString(termweave::XtermHelper(_terminal->terminal()).getLineText(line));
}

void CliRecordAddon::_onTyped(const QString& text)
{
    if (!_terminal) {
        return;
    }
    // A line break inside a longer input (a typed answer with its Enter)
    // ends that line without capturing it, as only a lone Enter captures;
    // what follows starts a new line.
    const qsizetype lineEnd = [&text] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n')) {
                return i;
            }
        }
        return qsizetype(-1);
    }();
    if (lineEnd >= 0) {
        _onTyped(text.left(lineEnd));
        _typing.reset();
        if (lineEnd + 1 < text.size()) {
            _onTyped(text.mid(lineEnd + 1));
        }
        return;
    }
    if (text.isEmpty()) {
        return;
    }
    if (!_typing) {
        Typing typing;
        // Typed ahead of an earlier command's echo: its line is not shown yet.
        typing.located = _pending.empty();
        if (typing.located) {
            const termweave::Buffer& buffer = _terminal->terminal().buffer();
            typing.line = _cursorLine();
            const int column = buffer.cursorX();
            if (column > 0) {
                typing.prompt = QString::fromStdString(
                    termweave::XtermHelper(_terminal->terminal()).getLineText(typing.line, 0, column - 1));
            }
        }
        typing.secret = _terminal->isPasswordPromptShown();
        _typing = std::move(typing);
    }
    _typing->keys = true;
    _outputSinceKey = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\b') || c == QChar(0x7f)) {
            if (_typing->typed.isEmpty()) {
                _typing->exact = false;
            } else {
                _typing->typed.chop(1);
            }
        } else if (c.unicode() < 0x20) {
            // Tab completion, cursor keys, line editing: only the device
            // knows what the line shows now.
            _typing->exact = false;
        } else {
            _typing->typed += c;
        }
    }
}

void CliRecordAddon::onInputEnter()
{
    if (!_terminal) {
        return;
    }
    Typing typing = _typing.value_or(Typing{});
    _typing.reset();
    if (typing.secret || _terminal->isPasswordPromptShown()) {
        // An answer to a password prompt is never a command; commands typed
        // ahead after it show on later lines.
        if (_pending.empty()) {
            _searchFrom = _cursorLine() + 1;
        }
        return;
    }
    if (!_pending.empty()) {
        // Typed ahead of an earlier command's echo; an empty line records nothing.
        if (!typing.exact || !typing.typed.trimmed().isEmpty()) {
            typing.located = false;
            _pending.push_back(std::move(typing));
        }
        return;
    }
    const int cursor = _cursorLine();
    if (!typing.keys) {
        // Nothing typed that could still be on its way: the line is read as it is.
        typing.line = cursor;
        typing.located = true;
        _record(typing);
        return;
    }
    if (!typing.located || typing.line != cursor) {
        // Typing began elsewhere (ahead of an earlier echo, or the line has
        // moved on): the command is on the cursor's line.
        typing.line = cursor;
        typing.located = true;
        typing.prompt.clear();
    }
    if (typing.exact ? _echoComplete(typing) : _outputSinceKey) {
        _record(typing);
        return;
    }
    _pending.push_back(std::move(typing));
}

std::optional<QString> CliRecordAddon::promptBefore(const QString& text, const QString& typed)
{
    const QString wanted = typed.trimmed();
    const QString shown = text.trimmed();
    if (wanted.isEmpty() || !shown.endsWith(wanted)) {
        return std::nullopt;
    }
    const QString prompt = shown.left(shown.size() - wanted.size());
    if (prompt.trimmed().isEmpty() || !CommandLineParser::isPromptOnly(prompt)) {
        return std::nullopt;
    }
    // Up to the prompt's end in the line as it is, leading blanks included.
    return text.left(text.indexOf(shown) + prompt.size());
}

bool CliRecordAddon::_echoComplete(const Typing& typing) const
{
    if (!typing.located || !typing.exact) {
        return false;
    }
    const QString text = _lineText(typing.line);
    const QString typed = typing.typed.trimmed();
    if (!typing.prompt.isEmpty() && text.startsWith(typing.prompt)) {
        return text.mid(typing.prompt.size()).trimmed() == typed;
    }
    return text.trimmed().endsWith(typed);
}

bool CliRecordAddon::_findLine(Typing& typing)
{
    const int cursor = _cursorLine();
    for (int line = std::max(_searchFrom, 0); line <= cursor; ++line) {
        const QString text = _lineText(line);
        if (line < cursor && PuttyTerminal::isPasswordPrompt(text)) {
            // A password prompt came first: the input typed ahead answered it
            // (not echoed) and is no command.
            typing.line = -1;
            typing.located = true;
            _searchFrom = line + 1;
            return true;
        }
        if (typing.exact) {
            // The line that shows a prompt followed by what was typed.
            if (const std::optional<QString> prompt = promptBefore(text, typing.typed)) {
                typing.line = line;
                typing.prompt = *prompt;
                typing.located = true;
                return true;
            }
        } else if (line < cursor && CommandLineParser::fetchCommand(text)) {
            // Edited or empty input: the next command line the cursor has left.
            typing.line = line;
            typing.prompt.clear();
            typing.located = true;
            return true;
        }
        if (line < cursor) {
            // A finished line that is not the command's is never looked at again.
            _searchFrom = line + 1;
        }
    }
    return false;
}

void CliRecordAddon::_resolvePending(bool all)
{
    while (!_pending.empty() && _terminal) {
        Typing& typing = _pending.front();
        if (!typing.located && !_findLine(typing)) {
            if (!all) {
                return;
            }
            _pending.pop_front();
            continue;
        }
        // Bounded by the next output: once the cursor has left the line, the
        // line is what the device made of the input.
        if (!all && typing.line >= 0 && _cursorLine() <= typing.line && !_echoComplete(typing)) {
            return;
        }
        const Typing taken = std::move(typing);
        _pending.pop_front();
        _record(taken);
    }
}

void CliRecordAddon::_record(const Typing& typing)
{
    _searchFrom = std::max(_searchFrom, typing.line + 1);
    if (typing.line < 0) {
        return; // the line left the buffer before its echo was complete
    }
    const QString text = _lineText(typing.line);
    std::optional<QString> command;
    QString prompt = typing.prompt;
    if (prompt.isEmpty() && typing.exact && typing.keys) {
        prompt = promptBefore(text, typing.typed).value_or(QString());
    }
    if (!prompt.isEmpty() && CommandLineParser::isPromptOnly(prompt) && text.startsWith(prompt)) {
        // The prompt as it was when typing began: a prompt character inside
        // the command does not cut it.
        const QString rest = text.mid(prompt.size()).trimmed();
        if (!rest.isEmpty()) {
            command = rest;
        }
    } else {
        command = CommandLineParser::fetchCommand(text);
    }
    if (!command) {
        return;
    }
    CmdInputInfo info;
    info.line = typing.line;
    info.cmd = command->trimmed();
    _terminal->cliRecorder->add(info);
    // Commands may carry secrets: the log names only their length.
    app.log->info(Logs::main, QStringLiteral("terminal enter %1 chars, line %2").arg(info.cmd.size()).arg(info.line + 1));
    _terminal->onExecuteCommand(info.cmd);
}

void CliRecordAddon::onPaste(const QString& text)
{
    if (!_terminal || (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))) {
        return; // typed text, as far as the recorder is concerned
    }
    _pasteText = text;
    if (_terminal->isPasswordPromptShown() || (_typing && _typing->secret)) {
        _pastedAfterAnswer(text);
        return;
    }
    _typing.reset();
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

void CliRecordAddon::_pastedAfterAnswer(const QString& text)
{
    // The first line answers the prompt and is dropped; every later line is
    // a command typed ahead of its echo, the last one maybe without Enter.
    _typing.reset();
    if (_pending.empty()) {
        _searchFrom = _cursorLine() + 1;
    }
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            line += c;
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        lines.append(std::exchange(line, QString()));
    }
    for (qsizetype k = 1; k < lines.size(); ++k) {
        Typing typing;
        typing.typed = lines.at(k);
        typing.keys = true;
        if (!typing.typed.trimmed().isEmpty()) {
            _pending.push_back(std::move(typing));
        }
    }
    if (!line.isEmpty() && !lines.isEmpty()) {
        Typing typing;
        typing.typed = line;
        typing.keys = true;
        _typing = std::move(typing);
    }
    _outputSinceKey = false;
}

void CliRecordAddon::onDisConnected()
{
    // Whatever the lines show now is all the echo there will be.
    _resolvePending(true);
    _typing.reset();
    if (_terminal) {
        detach(_terminal->saveCommands());
    }
}

void CliRecordAddon::onBufferChange(int n)
{
    if (_terminal) {
        _terminal->cliRecorder->offsetLine(-n);
    }
    _searchFrom -= n;
    if (_typing) {
        _typing->line -= n;
    }
    for (Typing& typing : _pending) {
        typing.line -= n;
    }
}

void CliRecordAddon::release()
{
    _timer.stop();
    _pending.clear();
    _typing.reset();
    if (_terminal) {
        _terminal->cliRecorder->released = true;
    }
}
