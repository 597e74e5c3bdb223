/*
 * Maps a jump box to and from a flat JSON object and copies it by the same route. Loading and
 * saving name each member by hand, and copy and clone depend on both lists, so a field added to
 * only one of them is lost in a copy as well as in storage. Loading overwrites the fields one
 * after another; when a member of the wrong type throws, those read before it keep their new
 * values.
 */
#include "model/jumpbox.h"

#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

bool Jumpbox::loadFromJson(const QJsonObject &json)
{
    ID = JsonUtil::getStringValue(json, u"ID"_s);
    alias = JsonUtil::getStringValue(json, u"alias"_s);
    // A missing number reads as 0, also for the port, although a newly constructed box starts with
    // port 23.
    type = JsonUtil::getIntValue(json, u"type"_s, 0);
    ipAddr = JsonUtil::getStringValue(json, u"ipAddr"_s);
    port = JsonUtil::getIntValue(json, u"port"_s, 0);
    mode = JsonUtil::getIntValue(json, u"mode"_s, 0);
    userName = JsonUtil::getStringValue(json, u"userName"_s);
    password = JsonUtil::getStringValue(json, u"password"_s);
    // The prompts and the quit command fall back to usable texts when left out, while the enable
    // prompts fall back to the getter's own default. These fallbacks differ from setDefaultPrompt,
    // which uses "login:" and "password:".
    loginPrompt = JsonUtil::getStringValue(json, u"loginPrompt"_s, u"Username"_s);
    passwordPrompt = JsonUtil::getStringValue(json, u"passwordPrompt"_s, u"Password"_s);
    commandPrompt = JsonUtil::getStringValue(json, u"commandPrompt"_s, u">"_s);
    yesNoPrompt = JsonUtil::getStringValue(json, u"yesNoPrompt"_s, u"(yes/no)?"_s);
    enableCmd = JsonUtil::getStringValue(json, u"enableCmd"_s);
    enablePasswordPrompt = JsonUtil::getStringValue(json, u"enablePasswordPrompt"_s);
    enablePassword = JsonUtil::getStringValue(json, u"enablePassword"_s);
    enablePrompt = JsonUtil::getStringValue(json, u"enablePrompt"_s);
    userId = JsonUtil::getStringValue(json, u"userId"_s);
    quitCmd = JsonUtil::getStringValue(json, u"quitCmd"_s, u"exit"_s);
    SSHKeyId = JsonUtil::getStringValue(json, u"SSHKeyId"_s);
    telnetCommand = JsonUtil::getStringValue(json, u"telnetCommand"_s);
    SSHCommand = JsonUtil::getStringValue(json, u"SSHCommand"_s);
    viaJumpBox = JsonUtil::getStringValue(json, u"viaJumpBox"_s);
    return true;
}

bool Jumpbox::saveToJson(QJsonObject &json) const
{
    // Members are inserted into the caller's object without clearing it: equal keys are replaced,
    // others stay.
    json.insert(u"ID"_s, ID);
    json.insert(u"alias"_s, alias);
    json.insert(u"type"_s, type);
    json.insert(u"ipAddr"_s, ipAddr);
    json.insert(u"port"_s, port);
    json.insert(u"mode"_s, mode);
    json.insert(u"userName"_s, userName);
    json.insert(u"password"_s, password);
    json.insert(u"loginPrompt"_s, loginPrompt);
    json.insert(u"passwordPrompt"_s, passwordPrompt);
    json.insert(u"commandPrompt"_s, commandPrompt);
    json.insert(u"yesNoPrompt"_s, yesNoPrompt);
    json.insert(u"enableCmd"_s, enableCmd);
    json.insert(u"enablePasswordPrompt"_s, enablePasswordPrompt);
    json.insert(u"enablePassword"_s, enablePassword);
    json.insert(u"enablePrompt"_s, enablePrompt);
    json.insert(u"userId"_s, userId);
    json.insert(u"quitCmd"_s, quitCmd);
    json.insert(u"SSHKeyId"_s, SSHKeyId);
    json.insert(u"telnetCommand"_s, telnetCommand);
    json.insert(u"SSHCommand"_s, SSHCommand);
    json.insert(u"viaJumpBox"_s, viaJumpBox);
    // Both flags are written as true whatever the box holds. loadFromJson does not read them, so
    // they are no state of the box.
    json.insert(u"isChangeEnablePassword"_s, true);
    json.insert(u"isChangePassword"_s, true);
    return true;
}

void Jumpbox::copy(const Jumpbox &other)
{
    copyThroughJson(*this, other);
}

Jumpbox Jumpbox::clone() const
{
    // The new box starts without a linked key and gets none from the copy; whoever needs it must
    // set it again.
    Jumpbox box;
    box.copy(*this);
    return box;
}

void Jumpbox::setDefaultPrompt()
{
    // Touches only these seven fields; address, credentials and enable settings stay as they were.
    // The $(...) placeholders are stored literally.
    loginPrompt = u"login:"_s;
    passwordPrompt = u"password:"_s;
    commandPrompt = u">"_s;
    yesNoPrompt = u"(yes/no)?"_s;
    telnetCommand = u"telnet $(IP) $(PORT)"_s;
    SSHCommand = u"ssh -l $(USERNAME) -p $(PORT) $(IP)"_s;
    quitCmd = u"exit"_s;
}
