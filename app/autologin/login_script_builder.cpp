#include "autologin/login_script_builder.h"

#include "autologin/auto_login_exception.h"
#include "model/connection_data.h"
#include "model/jumpbox.h"

#include <QRegularExpression>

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
    const bool enables = !jumpbox.enableCmd.isEmpty() && !jumpbox.enablePrompt.isEmpty();
    if (!jumpbox.commandPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.commandPrompt, enables ? jumpbox.enableCmd : command);
    }
    if (!enables) {
        return script;
    }
    const int last = int(script->expectItems.size()) - 1;
    if (!jumpbox.enablePasswordPrompt.isEmpty()) {
        script->addExpectItem(jumpbox.enablePasswordPrompt, jumpbox.enablePassword, true).dependencies = {last};
    }
    script->addExpectItem(jumpbox.enablePrompt, command).dependencies = {last};
    return script;
}

QString LoginScriptBuilder::_getJumpboxCmd(const ConnectionData& connection, const Jumpbox& jumpbox)
{
    const CliSetting& cli = connection.stDeviceSetting.cliSetting;
    const bool ssh = cli.AccessMethod != 0;
    const QString address = connection.stDeviceSetting.manageIp;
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
