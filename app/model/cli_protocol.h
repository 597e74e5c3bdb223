#pragma once

#include <QString>
#include <QStringList>

// Display names of the three access methods, indexed by the "AccessMethod" value.
class CliProtocol
{
public:
    static const QStringList &names();

    // The display name of an access method; empty for a value outside 0..2.
    static QString nameOf(int accessMethod);

    // Index of a display name (exact, case-sensitive); -1 when unknown.
    static int stringToInt(const QString &name);
};

// Transport of a session: method 0 is Telnet, every other value SSH.
enum class ConnProtocol { emSsh, emTelnet };

ConnProtocol connProtocolOf(int accessMethod);

// "ConnProtocol.emSsh" / "ConnProtocol.emTelnet", the form used in logs.
QString toString(ConnProtocol protocol);
