#pragma once

#include <QString>

// A map on the server; filled by the server client from its map replies.
class MapInfo
{
public:
    QString mapId;
    QString mapTitle;
    QString opUserId; // the user who edits the map
    QString opUser;   // that user's name
};
