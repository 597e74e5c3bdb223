#pragma once

#include "model/cli_protocol.h"

#include <QString>

#include <optional>

class ConnectionData;
class Jumpbox;

// The parameters of one plink connection. When a private key is used,
// `password` holds the key's pass phrase instead of a login password.
struct PuttyConnOption {
    ConnProtocol protocol = ConnProtocol::emSsh;
    QString host;
    std::optional<int> port;
    std::optional<QString> userName;
    std::optional<QString> password;
    std::optional<QString> keyText;
};

// Makes the option of a session: from its jump box when it goes through one
// (the login script then hops on to the device), else from the device's own
// setting.
class ConnOptionBuilder {
public:
    static PuttyConnOption buildConnOption(const ConnectionData& data);
    static PuttyConnOption buildFromDeviceSetting(const ConnectionData& data);
    static PuttyConnOption buildFromJumpbox(const Jumpbox& jumpbox);
};
