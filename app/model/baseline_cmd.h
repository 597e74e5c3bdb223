#pragma once

#include "model/tag_info.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One output of a command saved on the server for a device (a baseline).
class BaselineCmd
{
public:
    QString command;
    QDateTime time = QDateTime::currentDateTime(); // local time
    // The saved data's address on the server as the server wrote it (JSON
    // text); handed back unchanged to fetch the output.
    QString location;
    QList<TagInfo> tags; // automatic tags first, then manual ones

    const QString &getCommand() const { return command; }
};
