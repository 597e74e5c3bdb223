#pragma once

#include <QString>

// A server device as it is passed around the client: enough to load its
// connection data from the server.
struct SearchDeviceInfo {
    QString id;
    QString name;
    QString IP; // the management address
    int mainType = -1;
    int subType = -1;
    QString domainId;
};
