// The jump-box part of the login script builder: the hop command and the
// jump-box mode script.
#include "autologin/auto_login_exception.h"
#include "autologin/auto_login_frame.h"
#include "autologin/login_script_builder.h"
#include "model/connection_data.h"
#include "model/jumpbox.h"
#include "model/shared_device_setting.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The two ports differ from each other and from the usual 22 and 23, so a command shows which
// field its port came from. Access method 0 is telnet, while 1 and 2 both lead to ssh.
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
    // Without a user only the "-l" goes and the placeholder is filled with nothing. The spaces
    // around them stay, which is why three spaces stand before "-p" in the second row.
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
    // Each character is tried in the user name and then in the address, since both end up in a
    // command line typed into the jump box's shell.
    for (const QString bad : {"a b", "a'b", "a\"b", "a`b", "a\\b", "a;b", "a|b", "a&b", "a$b", "a<b", "a>b", "a(b",
                              "a)b", "a*b", "a?b", "a[b", "a]b", "a~b", "a#b", "a!b", "a\tb"}) {
        EXPECT_THROW(LoginScriptBuilder::_getJumpboxCmd(connection(1, bad), templates()), AutoLoginException)
            << "user " << bad.toStdString();
        // Uses try and catch because the message is checked as well. ADD_FAILURE is reached only
        // if the call did not throw.
        try {
            LoginScriptBuilder::_getJumpboxCmd(connection(1, "admin", bad), templates());
            ADD_FAILURE() << "address " << bad.toStdString() << " accepted";
        } catch (const AutoLoginException& e) {
            EXPECT_TRUE(e.message().contains(bad)) << "the message names the value";
        }
    }
    // Dots, digits, hyphens, an at sign and the colons of an IPv6 address must still pass.
    EXPECT_NO_THROW(LoginScriptBuilder::_getJumpboxCmd(connection(1, "user.name-1@corp", "fe80::1"), templates()));
}

// Collects what a single script does when it is run without a frame: the texts it sends and how
// often it asks for the next mode.
struct Sent {
    QStringList texts;
    int modeChanges = 0;
};

// Both handlers keep a reference to the record, so it must live for as long as lines are fed to
// the script. Returning true accepts the text or the mode change.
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
    // The steps are login, password, enable at the command prompt, enable password, and the hop
    // command at the enable prompt. The empty yes/no prompt adds no step, so these indexes hold.
    // The assertion stops the test before a missing index is read.
    ASSERT_EQ(script->expectItems.size(), 5);
    EXPECT_TRUE(script->expectItems[1].hide);
    EXPECT_TRUE(script->expectItems[3].hide);
    // Both steps after the enable command wait for step 2, so neither can fire on output that
    // comes before enable was typed.
    EXPECT_EQ(script->expectItems[3].dependencies, QList<int> {2});
    EXPECT_EQ(script->expectItems[4].dependencies, QList<int> {2});

    Sent sent;
    attach(*script, sent);
    EXPECT_FALSE(script->input("box#")) << "enabled prompt before enable was typed";
    // Each line fires the next step. Only the last one, which types the hop command, also asks for
    // the mode change.
    for (const char* line : {"login:", "Password:", "box>", "Enable password:", "box#"}) {
        script->input(line);
    }
    EXPECT_EQ(sent.texts, (QStringList {"jb\r", "jbpass\r", "enable\r", "jben\r", "ssh dev\r"}));
    EXPECT_EQ(sent.modeChanges, 1);
}

// An enable command alone is not enough. Without an enable prompt there is nothing to wait for
// afterwards, so the hop command is typed at the ordinary command prompt and just two steps
// remain.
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
    // The brackets, the question mark and the "$" of the prompts are matched as plain text,
    // although they have a meaning in a regular expression.
    script->input("continue (yes/no)?");
    EXPECT_TRUE(script->input("user@box:~$ "));
    EXPECT_EQ(sent.texts, (QStringList {"y\r", "telnet dev\r"}));
    EXPECT_EQ(sent.modeChanges, 1);
}

TEST(LoginScriptBuilderTest, EmptyJumpboxGivesAnEmptyScript)
{
    EXPECT_TRUE(LoginScriptBuilder::buildJumpboxScript(Jumpbox {}, "x")->expectItems.isEmpty());
}

// Once a jump box is set, its linked key decides alone. The device's own key is not used as a
// fallback, not even when the jump box has no key.
TEST(LoginScriptBuilderTest, PreProcessScriptUsesTheJumpboxKeyFirst)
{
    auto ownKey = std::make_shared<NsSshPrivateKey>();
    ownKey->passwordPhrase = "own-phrase";
    auto boxKey = std::make_shared<NsSshPrivateKey>();
    boxKey->passwordPhrase = "box-phrase";

    ConnectionData data = connection(1, "admin");
    EXPECT_TRUE(LoginScriptBuilder::_buildPreProcessScript(data)->expectItems.isEmpty()) << "no key";
    data.setPrivateKey(ownKey);
    auto script = LoginScriptBuilder::_buildPreProcessScript(data);
    ASSERT_EQ(script->expectItems.size(), 1);
    EXPECT_EQ(script->expectItems[0].sendStr, "own-phrase");
    EXPECT_TRUE(script->expectItems[0].hide);
    // The prompt names the key, so the step has to match whatever name stands between the quotes.
    EXPECT_TRUE(script->actions[0].matcher("Passphrase for key \"rsa-key-2026\": "));

    auto box = std::make_shared<Jumpbox>();
    box->linkedKey = boxKey;
    data.setJumpbox(box);
    EXPECT_EQ(LoginScriptBuilder::_buildPreProcessScript(data)->expectItems[0].sendStr, "box-phrase");
    // The connection shares this jump box object, so the change is seen without setting it again.
    box->linkedKey.reset();
    EXPECT_TRUE(LoginScriptBuilder::_buildPreProcessScript(data)->expectItems.isEmpty()) << "a jump box without key";
}

TEST(LoginScriptBuilderTest, CliSettingScriptsLogInThenEnable)
{
    ConnectionData data = connection(1, "admin");
    data.stDeviceSetting.cliSetting.UserPassword = "pw";
    data.stDeviceSetting.cliSetting.EnablePassword = "en";
    SharedDeviceSetting shared;
    shared.EnableCmd = "enable";
    shared.CliSetting.LoginPrompt = "Username:";
    shared.CliSetting.PasswordPrompt = "Password:";
    shared.CliSetting.NonprivilegePrompt = ">";
    shared.CliSetting.EnablePasswordPrompt = "Password:";
    shared.CliSetting.PrivilegePrompt = "#";
    const LoginScripts scripts = LoginScriptBuilder::_buildFromCliSettings(data, shared);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0]->name, "Non-privilege Mode");
    // Login prompt, password prompt and the non-privileged prompt that ends the mode.
    EXPECT_EQ(scripts[0]->expectItems.size(), 3);
    EXPECT_EQ(scripts[1]->name, "Privilege Mode");
    EXPECT_EQ(scripts[1]->expectItems.size(), 3) << "the empty enable user prompt is left out";
    // The enable command is the first step of the second mode, not the last of the first.
    EXPECT_EQ(scripts[1]->expectItems[0].sendStr, "enable");

    // Without prompts both scripts are still returned, just without steps, so the number and order
    // of the modes do not change.
    const LoginScripts empty = LoginScriptBuilder::_buildFromCliSettings(connection(1, ""), SharedDeviceSetting {});
    EXPECT_TRUE(empty[0]->expectItems.isEmpty() && empty[1]->expectItems.isEmpty());
}

TEST(LoginScriptBuilderTest, ServerScriptsGetTheSessionValues)
{
    ConnectionData data = connection(1, "admin");
    data.stDeviceSetting.hostname = "core1";
    data.stDeviceSetting.cliSetting.UserPassword = "p(a)ss";
    LoginScriptData loginData;
    // The raw string needs its own delimiter because the placeholders contain a closing bracket
    // followed by a quote, which would end a plain one.
    loginData.cliModes = QJsonDocument::fromJson(R"js([
        {"name": "Preprocess Script Mode", "content": {"ExpectItems": []}},
        {"name": "Custom", "content": {"ExpectItems": [
            {"ExpectStr": "$(hostname) login:", "SendStr": "$(username)"},
            {"ExpectStr": "Passcode:", "SendStr": "$(password)"}]}}])js").array();
    auto preProcess = LoginScriptBuilder::_buildPreProcessScript(data);
    // The mode with the preprocess name is not returned with the others; it replaces the script
    // passed in as preProcess. That leaves one script out of two modes.
    const LoginScripts scripts = LoginScriptBuilder::_buildFromLoginScript(data, loginData, preProcess);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(preProcess->name, "Preprocess Script Mode");
    EXPECT_EQ(scripts[0]->name, "Custom");
    // The host name was filled in before the matcher was made.
    EXPECT_TRUE(scripts[0]->actions[0].matcher("core1 login:"));
    EXPECT_EQ(scripts[0]->expectItems[1].sendStr, "p(a)ss");
    // The value itself holds the real password, while the dump shows one asterisk for each of its
    // 6 characters.
    EXPECT_EQ(scripts[0]->expectItems[1].toJson().value("SendStr").toString(), "******") << "filled-in password";

    // Without cliModes the two older fields are used. Private may be absent, which leaves out its
    // script, but a value that is not an object fails the call.
    LoginScriptData bare;
    bare.NonePrivate = QJsonDocument::fromJson(R"({"ExpectItems": [{"ExpectStr": "a", "SendStr": "b"}]})").object();
    bare.Private = QJsonValue(5);
    EXPECT_THROW(LoginScriptBuilder::_buildFromLoginScript(data, bare, preProcess), AutoLoginException);
    bare.Private.reset();
    const LoginScripts one = LoginScriptBuilder::_buildFromLoginScript(data, bare, preProcess);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->name, "Non-privilege Mode");
}

// Lists the modes in the order they run. The preprocess script is held apart from them and does
// not appear.
QStringList namesOf(const AutoLoginFrame& frame)
{
    QStringList names;
    for (const auto& script : frame.modeScripts) {
        names << script->name;
    }
    return names;
}

TEST(LoginScriptBuilderTest, BareSessionGetsScriptsWithoutSteps)
{
    // An empty shared setting is accepted and means no prompts, whereas text that is not JSON
    // fails the build.
    const auto frame = LoginScriptBuilder::buildLoginScript(connection(1, "admin"));
    ASSERT_TRUE(frame->preprocessScript);
    EXPECT_TRUE(frame->preprocessScript->expectItems.isEmpty());
    EXPECT_EQ(namesOf(*frame), (QStringList {"Non-privilege Mode", "Privilege Mode"}));
    for (const auto& script : frame->modeScripts) {
        EXPECT_TRUE(script->expectItems.isEmpty()) << script->name.toStdString();
    }
    EXPECT_EQ(frame->modeIndex, 0);
}

TEST(LoginScriptBuilderTest, JumpboxModeComesFirstAndTypesTheHop)
{
    ConnectionData data = connection(1, "admin");
    auto box = std::make_shared<Jumpbox>(templates());
    box->commandPrompt = "$";
    data.setJumpbox(box);
    data.devSetting = R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "NonprivilegePrompt": ">"}})";
    const auto frame = LoginScriptBuilder::buildLoginScript(data);
    EXPECT_EQ(namesOf(*frame), (QStringList {"Tessaro Jumpbox Mode", "Non-privilege Mode", "Privilege Mode"}));
    // The port is the device's own 2222 and not the 22 of the shared setting. The command prompt
    // is the only prompt given, so the hop is step 0.
    EXPECT_EQ(frame->modeScripts[0]->expectItems[0].sendStr, "ssh -l admin -p 2222 10.0.0.5");
}

TEST(LoginScriptBuilderTest, ServerScriptsReplaceThePromptScripts)
{
    ConnectionData data = connection(1, "admin");
    auto key = std::make_shared<NsSshPrivateKey>();
    key->passwordPhrase = "kp";
    data.setPrivateKey(key);
    // The map order: the host name is filled in first, so a host name that
    // reads like a later placeholder is filled in again.
    data.stDeviceSetting.hostname = "$(username)";
    data.devSetting = R"js({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginPrompt": "Username:", "LoginScript": {"UseLoginScript": true,
        "cliModes": [{"name": "Preprocess Script Mode", "content": {"ExpectItems": [
                        {"ExpectStr": "Token:", "SendStr": "t"}]}},
                     {"name": "Login", "content": {"ExpectItems": [
                        {"ExpectStr": "name:", "SendStr": "$(hostname)"}]}}]}}})js";
    const auto frame = LoginScriptBuilder::buildLoginScript(data);
    // A login prompt is set as well, but with UseLoginScript on no prompt script is built from it.
    EXPECT_EQ(namesOf(*frame), QStringList {"Login"});
    // "$(hostname)" becomes "$(username)", which then becomes "admin".
    EXPECT_EQ(frame->modeScripts[0]->expectItems[0].sendStr, "admin");
    ASSERT_EQ(frame->preprocessScript->expectItems.size(), 1);
    EXPECT_EQ(frame->preprocessScript->expectItems[0].expectStr, "Token:") << "the key step was replaced";
}

TEST(LoginScriptBuilderTest, UnusableInputFailsTheWholeBuild)
{
    // The expected pattern text shows that "\s*$" is appended to a given pattern: it has to match
    // at the end of a line but may be followed by the padding.
    const struct {
        const char* name;
        QString devSetting;
        QString user;
        QString messagePart;
    } rows[] = {
        {"setting is no JSON", "not json", "admin", "shared device setting"},
        {"setting is no object", "[1, 2]", "admin", "shared device setting"},
        {"item without SendStr",
         R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginScript": {"UseLoginScript": true, "NonePrivate": {"ExpectItems": [{"ExpectStr": "a"}]}}}})",
         "admin", "SendStr"},
        {"bad hex", R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginPrompt": "hex:1"}})", "admin", "hex"},
        {"invalid pattern", R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginPrompt": "regex:(x"}})", "admin",
         "invalid regex pattern:'(x\\s*$'"},
        {"unsafe user for the hop", {}, "a;reboot", "'a;reboot'"},
    };
    for (const auto& row : rows) {
        ConnectionData data = connection(1, row.user);
        data.devSetting = row.devSetting;
        // This jump box has command templates but no prompts. The hop command is still made and
        // checked, which is what lets the last row fail.
        auto box = std::make_shared<Jumpbox>(templates());
        data.setJumpbox(box);
        try {
            LoginScriptBuilder::buildLoginScript(data);
            ADD_FAILURE() << row.name << ": built";
        } catch (const AutoLoginException& e) {
            EXPECT_TRUE(e.message().contains(row.messagePart)) << row.name << ": " << e.message().toStdString();
        }
    }
}

TEST(LoginScriptBuilderTest, JumpboxTestLogsInThenQuits)
{
    Jumpbox box;
    box.commandPrompt = "$";
    box.quitCmd = "exit";
    // The quit command takes the place of the hop command, so the session ends as soon as the
    // login has reached the prompt.
    const auto plain = LoginScriptBuilder::buildLoginScriptByJumpbox(box);
    EXPECT_FALSE(plain->preprocessScript);
    EXPECT_EQ(namesOf(*plain), QStringList {"Tessaro Jumpbox Mode"});
    EXPECT_EQ(plain->modeScripts[0]->expectItems[0].sendStr, "exit");

    box.linkedKey = std::make_shared<NsSshPrivateKey>();
    box.linkedKey->passwordPhrase = "kp";
    const auto keyed = LoginScriptBuilder::buildLoginScriptByJumpbox(box);
    // Here the pass phrase step is an ordinary mode at the front and not the preprocess script, so
    // the jump box login starts only after it has been answered.
    EXPECT_EQ(namesOf(*keyed), (QStringList {"SSH Key Password", "Tessaro Jumpbox Mode"}));
    QStringList sent;
    keyed->onOutput = [&sent](const QString& text, const LoginContext&) {
        sent << text;
        return true;
    };
    // The order matters: the first line finishes the key mode, and only then can the shell prompt
    // match.
    keyed->input("Passphrase for key \"imported-openssh-key\": ");
    keyed->input("user@box:~$");
    EXPECT_EQ(sent, (QStringList {"kp\r", "exit\r"}));
}

} // namespace
