#pragma once

#include "autologin/login_script.h"

#include <QString>

#include <memory>
#include <vector>

class AutoLoginFrame;
class ConnectionData;
class Jumpbox;
class NsSshPrivateKey;
class LoginScriptData;
class SharedDeviceSetting;

using LoginScripts = std::vector<std::unique_ptr<LoginScript>>;

// Builds the scripts that log a session in from its connection data.
class LoginScriptBuilder {
public:
    // The session's frame: the pre-process script, the jump-box mode when
    // the session goes through one, then the log-in scripts (the server's
    // when the shared setting says so, else made from its prompts). Throws
    // AutoLoginException when a script, the shared setting text or the hop
    // command cannot be used; nothing is built then.
    static std::unique_ptr<AutoLoginFrame> buildLoginScript(const ConnectionData& connection);

    // The jump-box test's frame: the key's pass phrase, then the jump-box
    // log-in ending with its quit command.
    static std::unique_ptr<AutoLoginFrame> buildLoginScriptByJumpbox(const Jumpbox& jumpbox);

    // A mode script that answers the key's pass-phrase prompt; none for an
    // empty pass phrase.
    static std::unique_ptr<LoginScript> _buildSshKeyPasswordLoginScript(const NsSshPrivateKey* key);

    // The jump-box mode: log in to the jump box (and enable there when it
    // has both an enable command and prompt), then type `command`.
    static std::unique_ptr<LoginScript> buildJumpboxScript(const Jumpbox& jumpbox, const QString& command);

    // The command typed on the jump box to reach the session's device.
    // Throws AutoLoginException when the address or user name holds a
    // character a shell would interpret: the values go into a command line.
    static QString _getJumpboxCmd(const ConnectionData& connection, const Jumpbox& jumpbox);

    // Answers the private key's pass-phrase prompt: the jump box's key when
    // the session goes through one, else the session's own key. Without a
    // pass phrase the script has no step.
    static std::unique_ptr<LoginScript> _buildPreProcessScript(const ConnectionData& connection);

    // Log-in and enable from the shared setting's prompts and the session's
    // credentials; a step whose prompt is empty is left out.
    static LoginScripts _buildFromCliSettings(const ConnectionData& connection, const SharedDeviceSetting& shared);

    // The server's scripts with the session's values filled in. A script
    // named as the pre-process script replaces `preProcess`. Throws
    // AutoLoginException for a script that cannot be read or compiled.
    static LoginScripts _buildFromLoginScript(const ConnectionData& connection, const LoginScriptData& data,
                                              std::unique_ptr<LoginScript>& preProcess);

    static void processPlaceHolder(const ConnectionData& connection, LoginScript& script);
};
