#pragma once

#include "autologin/login_script.h"

#include <QString>

#include <memory>

class ConnectionData;
class Jumpbox;

// Builds the scripts that log a session in from its connection data.
class LoginScriptBuilder {
public:
    // The jump-box mode: log in to the jump box (and enable there when it
    // has both an enable command and prompt), then type `command`.
    static std::unique_ptr<LoginScript> buildJumpboxScript(const Jumpbox& jumpbox, const QString& command);

    // The command typed on the jump box to reach the session's device.
    // Throws AutoLoginException when the address or user name holds a
    // character a shell would interpret: the values go into a command line.
    static QString _getJumpboxCmd(const ConnectionData& connection, const Jumpbox& jumpbox);
};
