/*
 * Turns stored connection settings into ordered expect-and-send scripts and gathers them in an
 * AutoLoginFrame. The two frame builders, one for a session and one for a jump box alone, share
 * buildJumpboxScript and differ in the command it ends with. Scripts read from JSON get the
 * session's values through readScript, while scripts made from prompts take those values directly.
 * Nothing but constants is kept between calls. A unique_ptr owns each script until it moves into
 * the frame, so an exception on the way releases whatever was made so far.
 */
#include "autologin/login_script_builder.h"

#include "autologin/auto_login_exception.h"
#include "autologin/auto_login_frame.h"
#include "model/connection_data.h"
#include "model/jumpbox.h"
#include "model/shared_device_setting.h"

#include <QRegularExpression>

#include <exception>

namespace {

// White space, quotes and the shell's operator, expansion and glob characters.
bool isShellSafe(const QString& value)
{
    static const QString unsafe = QStringLiteral("'\"`\\;|&$<>()*?[]~#!");
    for (const QChar c : value) {
        if (c.isSpace() || unsafe.contains(c)) {
            return false;
        }
    }
    return true;
}

// A value is refused, not quoted or escaped, so one that passes enters the command unchanged:
// "admin" passes, "a;b" throws. An empty value passes too, and _getJumpboxCmd relies on that for a
// session without a user name.
void requireShellSafe(const QString& what, const QString& value)
{
    if (!isShellSafe(value)) {
        throw AutoLoginException(
            QStringLiteral("the jump box command refuses the %1 '%2': it holds a character a shell would interpret")
                .arg(what, value));
    }
}

} // namespace

std::unique_ptr<LoginScript> LoginScriptBuilder::buildJumpboxScript(const Jumpbox& jumpbox, const QString& command)
{
    auto script = std::make_unique<LoginScript>(QStringLiteral("Tessaro Jumpbox Mode"));
    if (!jumpbox.loginPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.loginPrompt, jumpbox.userName);
    }
    if (!jumpbox.passwordPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.passwordPrompt, jumpbox.password, true);
    }
    if (!jumpbox.yesNoPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.yesNoPrompt, QStringLiteral("y"));
    }
    // With only one of the two set there is no enable stage, and the command prompt is answered
    // with `command` straight away.
    const bool enables = !jumpbox.enableCmd.isEmpty() && !jumpbox.enablePrompt.isEmpty();
    if (!jumpbox.commandPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.commandPrompt, enables ? jumpbox.enableCmd : command);
    }
    if (!enables) {
        return script;
    }
    // Must be read before the next steps are added, because it is the index of the step that sends
    // the enable command. With the login, password, yes/no and command prompts all set, that index
    // is 3.
    const int last = int(script->expectItems.size()) - 1;
    if (!jumpbox.enablePasswordPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.enablePasswordPrompt, jumpbox.enablePassword, true).dependencies = {last};
    }
    // Tied to the step that sent the enable command, not to the password step, which exists only
    // when there is an enable password prompt.
    script->addExpectItem(jumpbox.enablePrompt, command).dependencies = {last};
    return script;
}

QString LoginScriptBuilder::_getJumpboxCmd(const ConnectionData& connection, const Jumpbox& jumpbox)
{
    const CliSetting& cli = connection.stDeviceSetting.cliSetting;
    // Any access method other than 0 counts as SSH, and this one flag picks both the command
    // template and the port, so the two always match.
    const bool ssh = cli.AccessMethod != 0;
    const QString address = connection.stDeviceSetting.manageIp;
    // Both values are checked before any substitution. The refused characters include the dollar
    // sign and parentheses, so an inserted address cannot form a placeholder that the later user
    // name replacement would pick up.
    requireShellSafe(QStringLiteral("address"), address);
    requireShellSafe(QStringLiteral("user name"), cli.UserName);

    QString command = ssh ? jumpbox.SSHCommand : jumpbox.telnetCommand;
    command.replace(QStringLiteral("$(PORT)"), QString::number(ssh ? cli.SSHPort : cli.TelnetPort));
    command.replace(QStringLiteral("$(IP)"), address);
    const QString userPlaceholder = QStringLiteral("$(USERNAME)");
    if (!cli.UserName.isEmpty()) {
        command.replace(userPlaceholder, cli.UserName);
    } else {
        // Without a user name the option that would carry it goes too.
        static const QRegularExpression userOption(QStringLiteral("\\-\\w+\\s+")
                                                   + QRegularExpression::escape(userPlaceholder));
        command.replace(userOption, QStringLiteral(" "));
    }
    return command;
}

namespace {

// This name decides which mode of a stored list takes the place of the built-in pre-process
// script.
const QString& preProcessName = AutoLoginFrame::preprocessName;

// plink asks "Passphrase for key "<comment>": " for an encrypted key.
void addPassPhraseStep(LoginScript& script, const QString& phrase)
{
    // The pattern runs to the first colon and takes the white space after it, so the key's comment
    // need not be known. The last argument marks the answer as hidden, as for the passwords.
    script.addExpectItem(QStringLiteral("regex:Passphrase for key [^\\:]*\\:\\s*"), phrase, true);
}

std::unique_ptr<LoginScript> readScript(const QJsonValue& value, const QString& name, const ConnectionData& connection)
{
    if (!value.isObject()) {
        throw AutoLoginException(QStringLiteral("login script of \"%1\" is no object").arg(name));
    }
    auto script = std::make_unique<LoginScript>(name);
    script->loadFromJson(value.toObject());
    // Set again after loading so that the caller's name wins over one in the JSON. An empty name
    // means the script keeps its own, which _buildFromLoginScript needs to recognise the
    // pre-process script.
    if (!name.isEmpty()) {
        script->name = name;
    }
    LoginScriptBuilder::processPlaceHolder(connection, *script);
    return script;
}

} // namespace

std::unique_ptr<LoginScript> LoginScriptBuilder::_buildPreProcessScript(const ConnectionData& connection)
{
    auto script = std::make_unique<LoginScript>(preProcessName);
    // A jump box without a linked key gives no phrase and does not fall back to the session's own
    // key.
    std::shared_ptr<NsSshPrivateKey> key = connection.jumpbox() ? connection.jumpbox()->linkedKey
                                                                : connection.privateKey();
    const QString phrase = key ? key->passwordPhrase : QString();
    if (!phrase.isEmpty()) {
        addPassPhraseStep(*script, phrase);
    }
    return script;
}

std::unique_ptr<LoginScript> LoginScriptBuilder::_buildSshKeyPasswordLoginScript(const NsSshPrivateKey* key)
{
    // Unlike _buildPreProcessScript, which returns a script without steps, this returns null, so
    // callers must test the result before adding it to a frame.
    if (!key || key->passwordPhrase.isEmpty()) {
        return nullptr;
    }
    auto script = std::make_unique<LoginScript>(QStringLiteral("SSH Key Password"));
    addPassPhraseStep(*script, key->passwordPhrase);
    return script;
}

std::unique_ptr<AutoLoginFrame> LoginScriptBuilder::buildLoginScript(const ConnectionData& connection)
{
    SharedDeviceSetting shared;
    try {
        // An empty text leaves every prompt empty.
        shared.loadFromJsonString(connection.devSetting);
    } catch (const std::exception& e) {
        // Rethrown as AutoLoginException so that callers meet one exception type for unusable
        // settings.
        throw AutoLoginException(QStringLiteral("the shared device setting cannot be read: ")
                                 + QString::fromUtf8(e.what()));
    }
    auto frame = std::make_unique<AutoLoginFrame>();
    // Built before the log-in scripts because _buildFromLoginScript takes it by reference and may
    // put a stored script in its place.
    std::unique_ptr<LoginScript> preProcess = _buildPreProcessScript(connection);
    LoginScripts scripts;
    if (const std::shared_ptr<Jumpbox>& jumpbox = connection.jumpbox()) {
        scripts.push_back(buildJumpboxScript(*jumpbox, _getJumpboxCmd(connection, *jumpbox)));
    }
    LoginScripts login = shared.CliSetting.LoginScript.UseLoginScript
        ? _buildFromLoginScript(connection, shared.CliSetting.LoginScript, preProcess)
        : _buildFromCliSettings(connection, shared);
    for (auto& script : login) {
        scripts.push_back(std::move(script));
    }
    // Moved into the frame only now, when it can no longer be replaced, yet still ahead of the
    // jump-box and log-in scripts.
    frame->addLoginScript(std::move(preProcess));
    for (auto& script : scripts) {
        frame->addLoginScript(std::move(script));
    }
    return frame;
}

std::unique_ptr<AutoLoginFrame> LoginScriptBuilder::buildLoginScriptByJumpbox(const Jumpbox& jumpbox)
{
    auto frame = std::make_unique<AutoLoginFrame>();
    // A jump box without a linked key passes null here, and the frame then starts with the
    // jump-box script.
    if (auto keyScript = _buildSshKeyPasswordLoginScript(jumpbox.linkedKey.get())) {
        frame->addLoginScript(std::move(keyScript));
    }
    frame->addLoginScript(buildJumpboxScript(jumpbox, jumpbox.quitCmd));
    return frame;
}

LoginScripts LoginScriptBuilder::_buildFromCliSettings(const ConnectionData& connection,
                                                       const SharedDeviceSetting& shared)
{
    const CliSetting& cli = connection.stDeviceSetting.cliSetting;
    const SharedCliSetting& prompts = shared.CliSetting;
    const auto addStep = [](LoginScript& script, const QString& prompt, const QString& send, bool hide = false) {
        if (!prompt.isEmpty()) {
            script.addExpectItem(prompt, send, hide);
        }
    };
    LoginScripts scripts;
    auto login = std::make_unique<LoginScript>(QStringLiteral("Non-privilege Mode"));
    addStep(*login, prompts.LoginPrompt, cli.UserName);
    addStep(*login, prompts.PasswordPrompt, cli.UserPassword, true);
    // Waits for the prompt that proves the log-in worked and has nothing to type. The next script
    // expects the same prompt again and answers it with the enable command.
    addStep(*login, prompts.NonprivilegePrompt, QString());
    scripts.push_back(std::move(login));

    // This script is returned even if all its prompts are empty and it has no steps, so the result
    // always holds two scripts.
    auto enable = std::make_unique<LoginScript>(QStringLiteral("Privilege Mode"));
    addStep(*enable, prompts.NonprivilegePrompt, shared.EnableCmd);
    addStep(*enable, prompts.EnableUsernameprompt, cli.EnableUsername);
    addStep(*enable, prompts.EnablePasswordPrompt, cli.EnablePassword, true);
    addStep(*enable, prompts.PrivilegePrompt, QString());
    scripts.push_back(std::move(enable));
    return scripts;
}

LoginScripts LoginScriptBuilder::_buildFromLoginScript(const ConnectionData& connection, const LoginScriptData& data,
                                                       std::unique_ptr<LoginScript>& preProcess)
{
    LoginScripts scripts;
    // A mode list takes precedence: the two single scripts are read only when there is none. If
    // they are missing as well, the result is empty.
    if (!data.cliModes) {
        if (data.NonePrivate) {
            scripts.push_back(readScript(*data.NonePrivate, QStringLiteral("Non-privilege Mode"), connection));
        }
        if (data.Private) {
            scripts.push_back(readScript(*data.Private, QStringLiteral("Privilege Mode"), connection));
        }
        return scripts;
    }
    if (!data.cliModes->isArray()) {
        throw AutoLoginException(QStringLiteral("login script modes are no list"));
    }
    for (const QJsonValue value : data.cliModes->toArray()) {
        auto script = readScript(value, QString(), connection);
        // The script leaves the list and runs in the pre-process place wherever it stood. It
        // replaces the built-in pass-phrase step as well, and if several carry the name, the last
        // one wins.
        if (script->name == preProcessName) {
            preProcess = std::move(script);
        } else {
            scripts.push_back(std::move(script));
        }
    }
    return scripts;
}

// These names are separate from the upper-case $(IP), $(PORT) and $(USERNAME), which
// _getJumpboxCmd replaces in the jump-box command.
void LoginScriptBuilder::processPlaceHolder(const ConnectionData& connection, LoginScript& script)
{
    const CliSetting& cli = connection.stDeviceSetting.cliSetting;
    script.processPlaceHolder({
        {QStringLiteral("$(hostname)"), connection.stDeviceSetting.hostname},
        {QStringLiteral("$(username)"), cli.UserName},
        {QStringLiteral("$(password)"), cli.UserPassword},
        {QStringLiteral("$(privilege username)"), cli.EnableUsername},
        {QStringLiteral("$(privilege password)"), cli.EnablePassword},
    });
}
