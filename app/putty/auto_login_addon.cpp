/*
 * Builds a login frame at each successful connect, feeds it the terminal's output and sends the
 * commands it answers with. onAfterMessage queues messages and hands them one by one to _feed,
 * which offers the raw text to the frame first and scans the screen only if the frame did not take
 * it. The frame answers through onOutputCommand, which holds back commands on the not-send list.
 * After release there is no frame, and messages are ignored until a connect builds a new one.
 */
#include "putty/auto_login_addon.h"

#include "app.h"
#include "autologin/auto_login_exception.h"
#include "autologin/auto_login_frame.h"
#include "autologin/login_script_builder.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "util/loger.h"

#include <termweave/terminal/terminal.h>

#include <QJsonDocument>

const QString AutoLoginAddon::buildFailedText =
    QStringLiteral("Failed to Build autologin script,will not send any autologin command.");

AutoLoginAddon::AutoLoginAddon() = default;
AutoLoginAddon::~AutoLoginAddon() = default;

void AutoLoginAddon::onConnected(bool success, const QString&)
{
    if (!success || !_terminal) {
        return;
    }
    try {
        // Set up in a local and stored last, so the member does not receive a frame that still
        // lacks its output callback.
        std::shared_ptr<AutoLoginFrame> frame = LoginScriptBuilder::buildLoginScript(_terminal->connectionData);
        frame->connectionData = _terminal->connectionData;
        frame->onOutput = [this](const QString& command, const LoginContext& context) {
            return onOutputCommand(command, context);
        };
        autoLoginFrame = std::move(frame);
    } catch (const AutoLoginException& e) {
        // Straight to the emulator: this is the program speaking, not the device.
        const QString shown = buildFailedText + QStringLiteral("\r\n");
        // The view does not own its characters, so shown has to be a named variable that outlives
        // the call.
        _terminal->terminal().write(std::u16string_view(reinterpret_cast<const char16_t*>(shown.utf16()),
                                                        size_t(shown.size())));
        app.log->error(Logs::main, QStringLiteral("Failed to Build autologin script,will not send any autologin "
                                                  "command,Error: ")
                                       + e.message());
        return;
    }
    // Read anew at each successful connect, so a changed list applies from the next one.
    notSendCommands = app.config->getNotSendCommands();
    if (app.config->isDebugMode()) {
        QJsonArray dump;
        autoLoginFrame->saveToJson(dump);
        app.log->debug(Logs::main, QStringLiteral("build login script:\n ")
                                       + QString::fromUtf8(QJsonDocument(dump).toJson(QJsonDocument::Indented)));
    }
}

void AutoLoginAddon::onAfterMessage(int, const QString& text)
{
    if (!autoLoginFrame) {
        return;
    }
    _waiting.push_back(text);
    // A message that arrives during a scan is only queued; the outer call's loop picks it up once
    // the current one is done.
    if (_feeding) {
        return;
    }
    _feeding = true;
    while (!_waiting.empty() && _terminal) {
        const QString next = std::move(_waiting.front());
        _waiting.pop_front();
        _feed(next);
    }
    // Messages are left over only if the terminal went away during the loop.
    _waiting.clear();
    _feeding = false;
}

void AutoLoginAddon::_feed(const QString& text)
{
    // Held for the whole message: a reconnect may replace the member meanwhile.
    const std::shared_ptr<AutoLoginFrame> frame = autoLoginFrame;
    // When rawInput returns true the message is dealt with and the screen is not scanned for it.
    if (!frame || frame->rawInput(text)) {
        return;
    }
    termweave::Terminal& terminal = _terminal->terminal();
    textCache.scan(terminal.buffer(), terminal.viewWidth(), _terminal->removedLines, scanLines,
                   [&frame](const QString& line) { return frame->input(line); });
}

// Emptying the queue also ends a running loop in onAfterMessage, while a scan in progress finishes
// on its own reference to the frame.
void AutoLoginAddon::release()
{
    autoLoginFrame.reset();
    _waiting.clear();
}

// An entry matches anywhere in the command and in any case: "Reload" holds back "reload in 5".
// Empty entries are skipped because every text contains the empty one.
bool AutoLoginAddon::_isNotSend(const QString& command) const
{
    const QString lower = command.toLower();
    for (const QString& entry : notSendCommands) {
        if (!entry.isEmpty() && lower.contains(entry.toLower())) {
            return true;
        }
    }
    return false;
}

bool AutoLoginAddon::onOutputCommand(const QString& command, const LoginContext&)
{
    if (_isNotSend(command) || !_terminal) {
        return false;
    }
    _terminal->puttyClient().send(command);
    return true;
}
