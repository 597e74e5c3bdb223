#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The payload of a launch link "tqlaunchpallastro://" + base64(JSON).
struct LaunchInfo {
    QString cliSvrBase;
    QString userName;
    QString userId;
    QString domainId;
    QString deviceId;
    QString ticket;
    QString incidentId;
    QStringList devices;
};

class LaunchInfoParser {
public:
    static constexpr const char* prefix = "tqlaunchpallastro://";

    // None for an empty list, else parserUrl(args[0]).
    static std::shared_ptr<LaunchInfo> parserArgs(const QStringList& args);
    static std::shared_ptr<LaunchInfo> parserUrl(const QString& text);
    static QString fetchUrlParam(const QString& text);

    // Whether a text looks like a launch link (its scheme in any letter case).
    static bool looksLikeLink(const QString& text);
    // The form in which a link may appear in a log: the payload, and with it
    // the one-time ticket, replaced by a fixed mask. Other texts unchanged.
    static QString masked(const QString& text);
};
