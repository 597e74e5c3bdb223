/*
 * Translates access method numbers to display names and transports. A name's position in the list
 * is its number, so new names belong at the end.
 */
#include "model/cli_protocol.h"

const QStringList &CliProtocol::names()
{
    static const QStringList list{QStringLiteral("Telnet"), QStringLiteral("SSH"),
                                  QStringLiteral("SSH Public Key")};
    return list;
}

QString CliProtocol::nameOf(int accessMethod)
{
    const QStringList &list = names();
    if (accessMethod < 0 || accessMethod >= list.size())
        return {};
    return list.at(accessMethod);
}

int CliProtocol::stringToInt(const QString &name)
{
    return int(names().indexOf(name));
}

ConnProtocol connProtocolOf(int accessMethod)
{
    // Values without a display name also count as SSH: for 3, nameOf gives an empty text and this
    // gives emSsh.
    return accessMethod == 0 ? ConnProtocol::emTelnet : ConnProtocol::emSsh;
}

QString toString(ConnProtocol protocol)
{
    return protocol == ConnProtocol::emTelnet ? QStringLiteral("ConnProtocol.emTelnet")
                                              : QStringLiteral("ConnProtocol.emSsh");
}
