#pragma once

#include "net/login_rsp.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

struct LaunchInfo;
class LoginStatus;

// What the login page collects, and the three ways of logging in: password
// (with the two-factor steps the page drives), single sign-on, and the
// one-time ticket of a launch link. Every flow points the server client at
// the server, finds the API address, checks the server's version and fetches
// its public key; onLoginSucc makes the client logged in.
//
// A flow outlives its caller's wait: a page closed meanwhile does not end
// the request under way. A model owned by a shared pointer (the login page
// holds its own so) is kept by each of its running flows until they end.
struct LoginModel : std::enable_shared_from_this<LoginModel> {
    LoginModel() = default;

    QString url; // the server address as typed
    QString userName;
    QString password;
    QString otpCode;
    // Set by the page when its progress box closes, and when the page goes:
    // every flow stops after the step under way.
    bool cancelled = false;
    // Whether to trust a server whose certificate failed verification.
    std::function<QCoro::Task<bool>()> askTrustCert;
    // Whether to go on with a server whose version this client does not know
    // to work with (client version, server version).
    std::function<QCoro::Task<bool>(QString clientVersion, QString serverVersion)> askUseVersion;

    // Reloads the configuration and takes the server address and user name
    // from it. The password is never kept there, so it stays empty.
    void fromConfig();

    // The web address: scheme, host and a non-default port.
    static QString makeUrl(const QString& text);
    static QString makeApiAddress(const QString& loginUrl, const QString& apiRoot);

    void initWeb();
    QCoro::Task<WebRsp> queryApiServer();
    // Null when the user refused an incompatible server.
    QCoro::Task<std::shared_ptr<RspCheckVersion>> checkVersion();
    QCoro::Task<bool> handleIncompatibleVersion(QString clientVersion, QString serverVersion);
    // Asks the user about a certificate failure; true when the server is now
    // trusted and the flow should be run once more.
    QCoro::Task<bool> handleTrust(std::shared_ptr<WebRsp> rsp);

    // Each returns the result that ended the flow, or null when the user
    // refused an incompatible version.
    QCoro::Task<std::shared_ptr<WebRsp>> login();
    QCoro::Task<std::shared_ptr<WebRsp>> ssoLogin(QString token);
    QCoro::Task<std::shared_ptr<WebRsp>> autoLogin(LaunchInfo info);

    QCoro::Task<std::shared_ptr<WebRsp>> getSSOInfo();
    QCoro::Task<LoginVerifyOtpRsp> verifyOtp(QString code);
    QCoro::Task<LoginVerifyOtpRsp> skipMfaInit();

    QCoro::Task<> onLoginSucc(QString token);
    struct TokenUser {
        QString userId;
        QString userName;
    };
    static TokenUser parseAccessToken(const QString& token);

    bool checkUrl() const { return !url.isEmpty(); }
    bool checkUsername() const { return !userName.isEmpty(); }
    bool checkPassword() const { return !password.isEmpty(); }

private:
    // Web address, API address and version, shared by the three flows.
    QCoro::Task<std::shared_ptr<WebRsp>> prepare();
};
