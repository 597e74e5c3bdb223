/*
 * Flattens a session's stored settings into the one set of parameters that plink is started with.
 * A jump box, when there is one, supplies host, port, protocol and login together, so its values
 * are not mixed with the device's own.
 */
#include "putty/putty_conn_option.h"

#include "model/connection_data.h"
#include "model/jumpbox.h"

PuttyConnOption ConnOptionBuilder::buildConnOption(const ConnectionData& data)
{
    if (data.jumpbox()) {
        return buildFromJumpbox(*data.jumpbox());
    }
    return buildFromDeviceSetting(data);
}

PuttyConnOption ConnOptionBuilder::buildFromDeviceSetting(const ConnectionData& data)
{
    const CliSetting& cli = data.stDeviceSetting.cliSetting;
    PuttyConnOption option;
    option.protocol = connProtocolOf(cli.AccessMethod);
    option.host = data.stDeviceSetting.manageIp;
    option.port = data.port();
    option.userName = cli.UserName;
    option.password = cli.UserPassword;
    // With a key present, its pass phrase overwrites the login password set just above, so only
    // one of the two travels on in the password field.
    if (const auto& key = data.privateKey()) {
        option.password = key->passwordPhrase;
        option.keyText = key->keyContent;
    }
    return option;
}

PuttyConnOption ConnOptionBuilder::buildFromJumpbox(const Jumpbox& jumpbox)
{
    PuttyConnOption option;
    // Mode 0 means Telnet; any other value is taken as SSH.
    option.protocol = jumpbox.mode == 0 ? ConnProtocol::emTelnet : ConnProtocol::emSsh;
    option.host = jumpbox.ipAddr;
    option.port = jumpbox.port;
    option.userName = jumpbox.userName;
    option.password = jumpbox.password;
    if (jumpbox.linkedKey) {
        option.password = jumpbox.linkedKey->passwordPhrase;
        option.keyText = jumpbox.linkedKey->keyContent;
    }
    return option;
}
