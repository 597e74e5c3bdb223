#pragma once

#include "model/search_device_info.h"
#include "net/login_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Connection;
class ConnectionData;
class QWidget;

// The payload of a launch link "tqlaunchpallastro://" + base64(JSON): who
// logs in where with which one-time ticket, and which devices to open.
struct LaunchInfo {
    QString cliSvrBase;
    QString userName;
    QString userId;
    QString domainId;
    QString deviceId;
    QString ticket;
    QString incidentId;
    QStringList devices;

    // Blanks off both ends of the server address, and the port that its
    // scheme implies anyway.
    void trimServerUrl();
};

class LaunchInfoParser {
public:
    static constexpr const char* prefix = "tqlaunchpallastro://";
    // Longer texts are refused before decoding: no real link comes near it.
    static constexpr qsizetype maxLinkLength = 1 << 20;

    // None for an empty list, else parserUrl(args[0]).
    static std::shared_ptr<LaunchInfo> parserArgs(const QStringList& args);
    // None for anything that is not a valid link; a malformed one is logged
    // without its payload.
    static std::shared_ptr<LaunchInfo> parserUrl(const QString& text);
    // The payload: the text after the prefix without one final "/", empty
    // when the text does not begin with the prefix.
    static QString fetchUrlParam(const QString& text);

    // Whether a text looks like a launch link (its scheme in any letter case).
    static bool looksLikeLink(const QString& text);
    // The form in which a link may appear in a log: the payload, and with it
    // the one-time ticket, replaced by a fixed mask. Other texts unchanged.
    static QString masked(const QString& text);

    // Strict RFC 4648 base64 in either alphabet ("+/" or "-_"), "=" padding
    // to a multiple of four required. None when the text is not that.
    static std::optional<QByteArray> decodeBase64(const QString& text);
};

// Turns a launch link into the login page's starting values and, once the
// user is logged in, into open sessions. `context` is the widget that dialogs
// and message boxes are shown over.
class Launcher {
public:
    static QCoro::Task<LoginModel> loadInitialLoginModel();
    // Opens the devices of the link that the hand-over server holds.
    static QCoro::Task<> addNewConnection(QWidget* context);
    // Loads a server device and opens a session to it, first letting the user
    // complete its login settings when none are stored. None when cancelled
    // or when the server failed (the error is shown).
    static QCoro::Task<Connection*> addNewConnectionByDevice(QWidget* context, SearchDeviceInfo device,
                                                              QString incidentId);
    // The same without ever asking the user.
    static QCoro::Task<Connection*> addNewConnectionByDeviceDirectly(QWidget* context, SearchDeviceInfo device,
                                                                      QString incidentId);
    // Starts this program again, detached, with the arguments. A launch link
    // (one argument) carries a one-time ticket, and every local user can read
    // a command line: the link goes through a private file in the data
    // folder's temp folder that the new instance reads as its standard input,
    // and its command line holds only handOverArguments(). The file is gone
    // when this returns. starterPort is the hand-over port of the instance
    // that starts it (0: none), to which the new one never hands the link back.
    static QCoro::Task<bool> startNewApp(QStringList args, int starterPort = 0);

    // The command line of an instance whose link follows on standard input:
    // a link without payload (so the executable still starts hidden), a flag
    // that says where the link is, and the hand-over port of the instance
    // that starts it (0 when it has none), to which the link never goes back.
    static QStringList handOverArguments(int starterPort);

    struct StartArguments {
        QStringList args;
        int starterPort = 0; // the instance that started this one, if any
    };
    // The arguments to start up with: for handOverArguments(), the link read
    // from standard input (nothing is kept when that fails, is too long or
    // does not end within the read limit); others unchanged.
    static QCoro::Task<StartArguments> takeHandedOverLink(QStringList args);
    // How long reading a handed-over link may take.
    static void setLinkReadLimitMsForTests(int ms);

    // The program startNewApp starts; the running executable when empty.
    static void setProgramForTests(const QString& program);

private:
    static QCoro::Task<Connection*> openDevice(QWidget* context, SearchDeviceInfo device, QString incidentId,
                                               bool mayAsk);
};
