// The jump-box part of the login script builder: the hop command and the
// jump-box mode script.
#include "autologin/auto_login_exception.h"
#include "autologin/login_script_builder.h"
#include "model/connection_data.h"
#include "model/jumpbox.h"

#include <gtest/gtest.h>

namespace {

ConnectionData connection(int accessMethod, const QString& user, const QString& address = "10.0.0.5")
{
    ConnectionData data;
    data.stDeviceSetting.manageIp = address;
    data.stDeviceSetting.cliSetting.AccessMethod = accessMethod;
    data.stDeviceSetting.cliSetting.UserName = user;
    data.stDeviceSetting.cliSetting.SSHPort = 2222;
    data.stDeviceSetting.cliSetting.TelnetPort = 2323;
    return data;
}

Jumpbox templates()
{
    Jumpbox box;
    box.SSHCommand = "ssh -l $(USERNAME) -p $(PORT) $(IP)";
    box.telnetCommand = "telnet $(IP) $(PORT)";
    return box;
}

TEST(LoginScriptBuilderTest, JumpboxCommandFillsTheTemplate)
{
    const struct {
        const char* name;
        int accessMethod;
        QString user;
        QString command;
    } rows[] = {
        {"ssh with a user", 1, "admin", "ssh -l admin -p 2222 10.0.0.5"},
        {"ssh without a user drops -l, keeps -p", 1, "", "ssh   -p 2222 10.0.0.5"},
        {"key access is ssh too", 2, "u", "ssh -l u -p 2222 10.0.0.5"},
        {"telnet", 0, "admin", "telnet 10.0.0.5 2323"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LoginScriptBuilder::_getJumpboxCmd(connection(row.accessMethod, row.user), templates()), row.command)
            << row.name;
    }
}

TEST(LoginScriptBuilderTest, JumpboxCommandRefusesShellCharacters)
{
    for (const QString bad : {"a b", "a'b", "a\"b", "a`b", "a\\b", "a;b", "a|b", "a&b", "a$b", "a<b", "a>b", "a(b",
                              "a)b", "a*b", "a?b", "a[b", "a]b", "a~b", "a#b", "a!b", "a\tb"}) {
        EXPECT_THROW(LoginScriptBuilder::_getJumpboxCmd(connection(1, bad), templates()), AutoLoginException)
            << "user " << bad.toStdString();
        try {
            LoginScriptBuilder::_getJumpboxCmd(connection(1, "admin", bad), templates());
            ADD_FAILURE() << "address " << bad.toStdString() << " accepted";
        } catch (const AutoLoginException& e) {
            EXPECT_TRUE(e.message().contains(bad)) << "the message names the value";
        }
    }
    EXPECT_NO_THROW(LoginScriptBuilder::_getJumpboxCmd(connection(1, "user.name-1@corp", "fe80::1"), templates()));
}

struct Sent {
    QStringList texts;
    int modeChanges = 0;
};

void attach(LoginScript& script, Sent& sent)
{
    script.onOutput = [&sent](const QString& text, const LoginContext&) {
        sent.texts << text;
        return true;
    };
    script.onChangeMode = [&sent](const QString&, const LoginContext&) {
        ++sent.modeChanges;
        return true;
    };
}

TEST(LoginScriptBuilderTest, JumpboxScriptWithEnable)
{
    Jumpbox box;
    box.loginPrompt = "login:";
    box.passwordPrompt = "Password:";
    box.commandPrompt = ">";
    box.enableCmd = "enable";
    box.enablePasswordPrompt = "Enable password:";
    box.enablePrompt = "#";
    box.userName = "jb";
    box.password = "jbpass";
    box.enablePassword = "jben";
    const auto script = LoginScriptBuilder::buildJumpboxScript(box, "ssh dev");
    EXPECT_EQ(script->name, "Tessaro Jumpbox Mode");
    ASSERT_EQ(script->expectItems.size(), 5);
    EXPECT_TRUE(script->expectItems[1].hide);
    EXPECT_TRUE(script->expectItems[3].hide);
    EXPECT_EQ(script->expectItems[3].dependencies, QList<int> {2});
    EXPECT_EQ(script->expectItems[4].dependencies, QList<int> {2});

    Sent sent;
    attach(*script, sent);
    EXPECT_FALSE(script->input("box#")) << "enabled prompt before enable was typed";
    for (const char* line : {"login:", "Password:", "box>", "Enable password:", "box#"}) {
        script->input(line);
    }
    EXPECT_EQ(sent.texts, (QStringList {"jb\r", "jbpass\r", "enable\r", "jben\r", "ssh dev\r"}));
    EXPECT_EQ(sent.modeChanges, 1);
}

TEST(LoginScriptBuilderTest, JumpboxScriptWithoutEnablePromptTypesTheCommand)
{
    Jumpbox box;
    box.commandPrompt = "$";
    box.yesNoPrompt = "(yes/no)?";
    box.enableCmd = "enable";
    const auto script = LoginScriptBuilder::buildJumpboxScript(box, "telnet dev");
    ASSERT_EQ(script->expectItems.size(), 2);
    Sent sent;
    attach(*script, sent);
    script->input("continue (yes/no)?");
    EXPECT_TRUE(script->input("user@box:~$ "));
    EXPECT_EQ(sent.texts, (QStringList {"y\r", "telnet dev\r"}));
    EXPECT_EQ(sent.modeChanges, 1);
}

TEST(LoginScriptBuilderTest, EmptyJumpboxGivesAnEmptyScript)
{
    EXPECT_TRUE(LoginScriptBuilder::buildJumpboxScript(Jumpbox {}, "x")->expectItems.isEmpty());
}

} // namespace
