#pragma once

#include "net/web_rsp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Results and records of the login, version and ticket calls.

struct RspGetApiServer : WebRsp {
    QString apiRoot;
};

struct RspCheckVersion : WebRsp {
    QString productVersion;
    QString softwareVersion;
};

struct KLCompatibilityInfo : WebRsp {
    QStringList versions; // server software versions this client works with
};

struct RspGetPublicKey : WebRsp {
    QString publicKeyModulus;  // hexadecimal
    QString publicKeyExponent; // hexadecimal
};

struct LoginRsp : WebRsp {
    QString accessToken;
    bool mfaInit = false;   // two-factor set-up is required
    bool mfaVerify = false; // a one-time code is required
    int allowSkipDays = 0;  // days the set-up may still be skipped
};

struct LoginVerifyOtpRsp : WebRsp {
    QString accessToken;
    bool verifyFailed = false;
    bool loginTimeout = false;
};

struct LoginTypeRsp : WebRsp {
    bool ssoOnly = false;
};

struct SSOInfo {
    QString alias;
    QString logo; // data-URL text; empty when the server gives none
};

struct RspGetSSO : WebRsp {
    QList<SSOInfo> ssoList;
};

struct RspGetSSOToken : WebRsp {
    QString accessToken; // empty while the browser sign-on is not finished
};

struct TicketInfo {
    QString userId;
    QString userName;
    QString sourceClientAppId;
    QString targetClientAppId;
};

struct AuthTicketRsp : WebRsp {
    std::shared_ptr<TicketInfo> ticketInfo;
};

struct UserProfile {
    QString avatar; // data-URL text of the user's picture
    QString email;
    QString phoneNumber;
    QString department;
    QString description;
    QString expireDate; // display text; "Unlimited" when the account does not expire
};

struct RspGetUserProfile : WebRsp {
    UserProfile profile;
};

struct PasswordKeyPair {
    QString key;    // one-time key, 32 characters
    QString encKey; // the key encrypted with the server's public key, hex
};

// The server's release file. (Named apart from this program's own ReleaseInfo.)
struct ServerReleaseInfo {
    QString productVersion;
    QString softwareVersion;
    // Reads "ProductVersion" and "SoftwareVersion" and checks that
    // "GitVersion" is a text; throws on a missing or mistyped member.
    bool loadFromJson(const QJsonObject& json);
};

// This client's and the server web application's identities.
inline constexpr const char* clientAppId = "Pallastro";
inline constexpr const char* serverAppId = "KL";
