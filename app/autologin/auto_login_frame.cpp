/*
 * Feeds screen lines to the login scripts and passes what they send on to onOutput.
 * addLoginScript() ties a script's callbacks to the frame; input() then offers a line to the
 * pre-process script first and to the script at modeIndex second. When the last step of a mode
 * fires, its script calls _onChangeMode(), which moves modeIndex on and offers lastLine again.
 * rawInput() is a separate path: it checks a message against the challenge rules and sends the
 * decrypted answer through the same output callback.
 */
#include "autologin/auto_login_frame.h"

#include "app.h"
#include "util/loger.h"
#include "util/open_ssl.h"

#include <QJsonObject>

#include <exception>

const QString AutoLoginFrame::preprocessName = QStringLiteral("Preprocess Script Mode");

namespace {

void logInfo(const QString& text)
{
    if (app.log) {
        app.log->info(Logs::putty, text);
    }
}

void logError(const QString& text)
{
    if (app.log) {
        app.log->error(Logs::putty, text);
    }
}

// libcrypto is opened once, on the first challenge of the run.
OpenSSL& crypto()
{
    static OpenSSL instance;
    return instance;
}

} // namespace

void AutoLoginFrame::addLoginScript(std::unique_ptr<LoginScript> script)
{
    script->onOutput = [this](const QString& text, const LoginContext& context) {
        return _onOutputCommand(text, context);
    };
    if (script->name == preprocessName) {
        // No mode change: the pre-process script answers its prompt whenever
        // it shows and never ends a mode.
        script->onChangeMode = nullptr;
        preprocessScript = std::move(script);
        return;
    }
    script->onChangeMode = [this](const QString& name, const LoginContext& context) {
        return _onChangeMode(name, context);
    };
    modeScripts.push_back(std::move(script));
}

bool AutoLoginFrame::input(const QString& line)
{
    if (line.isEmpty()) {
        return false;
    }
    // Stored before a script runs, because _onChangeMode() reads it while that script's input() is
    // still on the stack.
    lastLine = line;
    // The mode script sees the line only if the pre-process script returns false for it.
    if (preprocessScript && preprocessScript->input(line)) {
        return true;
    }
    if (modeIndex >= 0 && modeIndex < int(modeScripts.size())) {
        return modeScripts[size_t(modeIndex)]->input(line);
    }
    return false;
}

bool AutoLoginFrame::_onChangeMode(const QString&, const LoginContext&)
{
    // Raised before the line is offered again, so that it reaches the next script and not the one
    // that just ended. With two modes the index goes 0, 1, 2; at 2 input() finds no mode script,
    // which also ends the recursion.
    ++modeIndex;
    // The line that ended one mode may already be the first prompt of the
    // next (the non-privileged prompt starts the enable).
    input(lastLine);
    // True whatever the second offer gave, so the step that ended the mode is recorded as
    // completed.
    return true;
}

bool AutoLoginFrame::_onOutputCommand(const QString& text, const LoginContext& context)
{
    return onOutput ? onOutput(text, context) : false;
}

QString AutoLoginFrame::decodeChallenge(const QString& challenge, const QString& keyText, const QString& passPhrase)
{
    std::pair<QString, QString> result;
    try {
        result = crypto().rsaDecrpty(challenge, keyText, passPhrase);
    } catch (const std::exception& e) {
        // A thrown error takes the same path as a returned one: the second member holds the error
        // text, and non-empty means failure.
        result = {QString(), QString::fromLocal8Bit(e.what())};
    }
    if (!result.second.isEmpty()) {
        logError(QStringLiteral("decode challenge failed, ") + result.second);
        return {};
    }
    return result.first;
}

bool AutoLoginFrame::rawInput(const QString& message)
{
    if (!connectionData || connectionData->isLocal) {
        return false;
    }
    const CliSetting& cli = connectionData->stDeviceSetting.cliSetting;
    if (!cli.decodeChallengeEnable) {
        return false;
    }
    if (cli.decodeChallengePrivateKeyID.isEmpty()) {
        logError(QStringLiteral("the decode challenge key id is empty"));
        return false;
    }
    const std::shared_ptr<NsSshPrivateKey>& key = connectionData->decodeChallengePrivateKey();
    if (!key) {
        logError(QStringLiteral("the decode challenge key is null"));
        return false;
    }
    if (connectionData->globalCliSetting.decodeChallengeRule.isEmpty()) {
        logError(QStringLiteral("the decode challenge rule list is empty"));
        return false;
    }
    const DecodeChallengeRule* rule = connectionData->globalCliSetting.findRule(message);
    if (!rule) {
        return false;
    }
    // From here on the message counts as a challenge, so the failures below return true.
    logInfo(QStringLiteral("matched decode challenge rule ") + rule->challengeFormat);
    const QString challenge = rule->getChallengeText(message);
    if (challenge.isEmpty()) {
        logError(QStringLiteral("get challenge text failed"));
        return true;
    }
    logInfo(QStringLiteral("challenge text is ") + challenge);
    logInfo(QStringLiteral("decode challenge text"));
    const QString code = decodeChallenge(challenge, key->keyContent, key->passwordPhrase);
    if (code.isEmpty()) {
        logError(QStringLiteral("challenge code is empty"));
        return true;
    }
    logInfo(QStringLiteral("challenge code valid, make response"));
    const QString response = rule->makeResponse(code, cli.UserPassword);
    if (response.isEmpty()) {
        logInfo(QStringLiteral("challenge response is empty"));
        return true;
    }
    logInfo(QStringLiteral("challenge response valid"));
    // The response carries the password: it goes out as a hidden step, so
    // that whoever logs the context masks it, and the not-send test applies.
    LoginContext context;
    context.item.hide = true;
    // The callback's result is not looked at: true tells the caller that the message was a
    // challenge, not that the response went out.
    _onOutputCommand(response + QLatin1Char('\r'), context);
    return true;
}

void AutoLoginFrame::saveToJson(QJsonArray& list) const
{
    if (preprocessScript) {
        QJsonObject map;
        // Saved without the debug flag, so this entry lacks the parsed texts that the mode entries
        // below can hold.
        preprocessScript->saveToJson(map);
        list.append(map);
    }
    for (const auto& script : modeScripts) {
        QJsonObject map;
        script->saveToJson(map, true);
        list.append(map);
    }
}
