#pragma once

#include "net/audit_log.h"
#include "net/command_rsp.h"
#include "net/incident_rsp.h"
#include "net/map_rsp.h"
#include "net/publish_rsp.h"
#include "net/schedule_rsp.h"
#include "net/login_rsp.h"
#include "net/server_rsp.h"
#include "net/web_rsp.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class HttpFailure;
struct HttpReply;

// The one client of the server. Every request goes through it: the base
// address, the headers (token, tenant, domain), the time-outs, the TLS rule,
// the web-log line, and the reading of the server's reply format into
// results. Endpoint methods never throw unless they say so; their result's
// error tells.
class QWidget;

class WebClient : public QObject {
    Q_OBJECT
public:
    explicit WebClient(QObject* parent = nullptr);
    ~WebClient() override;

    HttpClient* httpClient;
    // False while the server being logged in to is one the user chose to
    // trust; even then only certificates pinned for their origin pass.
    bool verifyCertificate = true;
    QString accessToken;
    QString publicKeyModulus;
    QString publicKeyExponent;
    QString tenantGuid;
    QString domainGuid;
    QString clientServerUrl;
    QString apiServerUrl;

    // origin (scheme://host:port) -> SHA-256 of the certificate the user accepted.
    void setTrustedCertificates(QHash<QString, QString> pins) { _pins = std::move(pins); }
    void addTrustedCertificate(const QString& origin, const QString& sha256) { _pins.insert(origin, sha256); }

    void setTenantDomain(const QString& tenant, const QString& domain);
    void setClientServerUrl(const QString& url);
    void setApiServerUrl(const QString& url);
    // Time-outs from the configuration and the TLS settings; called by every login.
    void initOption();
    void addHeader();
    void removeTokenHeader();

    // One request each; the web-log line on success, a failure (HttpFailure)
    // passes to the caller unlogged. logPath, when given, is written in the
    // log instead of the path (for paths that end in a secret).
    QCoro::Task<std::shared_ptr<const HttpReply>> get(QString path, QString logPath = {});
    QCoro::Task<std::shared_ptr<const HttpReply>> post(QString path, std::optional<QJsonValue> data = std::nullopt,
                                                       QString logPath = {});
    QCoro::Task<std::shared_ptr<const HttpReply>> del(QString path, QString logPath = {});

    // The body's text for log lines: secrets masked, cut to 128 characters.
    static QString overview(const HttpReply& reply);
    static QString overview(const QString& body);
    // overview(reply), made on a worker thread for a large body: encoding
    // and masking megabytes would hold up the event loop.
    static QCoro::Task<QString> overviewOf(std::shared_ptr<const HttpReply> reply);
    // A path as logged: every "key=" value becomes "...".
    static QString maskPath(const QString& path);

    static bool handleResponseError(const std::shared_ptr<const HttpReply>& reply, WebRsp& rsp,
                                    bool dataRequired = true);
    static std::optional<QString> getResponseErrorMessage(const std::shared_ptr<const HttpReply>& reply, WebRsp& rsp,
                                                          bool dataRequired = true);
    static void onTransportError(WebRsp& rsp, const HttpFailure& failure);
    // Returns when rsp has no error text, else logs and throws WebExeption.
    template<typename Rsp>
    static void checkResponseErrorAndThrow(const Rsp& rsp, const QString& description)
    {
        if (rsp.hasError()) {
            throwWebExeption(std::make_shared<Rsp>(rsp), description);
        }
    }
    [[noreturn]] static void throwWebExeption(std::shared_ptr<WebRsp> rsp, const QString& description);

    // Login, version and ticket calls.
    QCoro::Task<RspGetApiServer> getApiServerInfo();
    QCoro::Task<RspCheckVersion> getKLVersion();
    static QCoro::Task<KLCompatibilityInfo> getKLCompatibilityInfo(QString clientSoftwareVersion);
    QCoro::Task<RspGetPublicKey> getPublicKey();
    QCoro::Task<LoginRsp> login(QString principal, QString credential, QString realmId = {}, QString realmType = {},
                                QString realmAlias = {});
    QCoro::Task<LoginVerifyOtpRsp> loginVerifyOtp(QString code);
    QCoro::Task<LoginVerifyOtpRsp> loginSkipMfaInit();
    QCoro::Task<LoginTypeRsp> getLoginType();
    QCoro::Task<RspGetSSO> getSSOInfo();
    QCoro::Task<RspGetSSOToken> getSSOToken(QString ticket);
    QCoro::Task<AuthTicketRsp> authTicket(QString ticket);
    QCoro::Task<StringWebRsp> applyTicket();
    // Opens a page of the server's web application (relative to its root) in
    // the browser, signed in through a one-time ticket. Never throws; a
    // failure is shown over the context.
    QCoro::Task<> openUrl(QWidget* context, QString redirectUrl);
    // The web application's search for the text in the current tenant and domain.
    QCoro::Task<> globalSearchFromKL(QWidget* context, QString text);
    // The authorisation address openUrl opens for a ticket.
    static QString authorizeUrl(const QString& clientServerUrl, const QString& ticket, const QString& redirectUrl);
    static constexpr int maxSearchLength = 256;
    // Posts the log-out; the token is cleared once the request went out.
    QCoro::Task<LoginRsp> logout();
    QCoro::Task<RspGetUserProfile> getUserProfile();

    // Live audit log.
    QCoro::Task<AuditLogSettingRsp> getAuditLogSetting();
    QCoro::Task<WebRsp> uploadAuditLog(AuditLog log);

    // Tenants and domains (throws "Failed to load the Domain information.").
    QCoro::Task<TenantList> getDomainInfo();

    // Jump boxes, keys and login templates of the selected tenant and domain.
    // Lists come down with their secrets under a one-time key and are
    // decrypted off the UI thread; saves send their secrets RSA-encrypted and
    // give a record without id a new one. All throw their failure text.
    QCoro::Task<NetworkSettingRsp> getNetworkSetting();
    QCoro::Task<JumpboxRsp> getAllJumpboxs();
    QCoro::Task<NsSshPrivateKeyRsp> getAllSshPrivateKey();
    QCoro::Task<BoolWebRsp> saveJumpbox(std::shared_ptr<Jumpbox> jumpbox);
    QCoro::Task<BoolWebRsp> deleteJumpbox(QString id);
    QCoro::Task<BoolWebRsp> savePrivateKey(std::shared_ptr<NsSshPrivateKey> key);
    QCoro::Task<BoolWebRsp> deletePrivateKey(QString id);
    QCoro::Task<LoadLoginProfilesRsp> getAllLoginProfiles();
    QCoro::Task<LoginProfileRsp> getLoginProfile(QString id);
    QCoro::Task<BoolWebRsp> saveLoginProfile(std::shared_ptr<LoginProfile> profile);
    QCoro::Task<BoolWebRsp> deleteProfile(QString id);
    QCoro::Task<WebRsp> applyProfile(ApplyProfileInfoReq req);

    // The calls on the road to a session on a server device.
    QCoro::Task<DeviceProfileRel> getDeviceProfileRel(QString devId);
    QCoro::Task<DeviceSettingRsp> getPallastroDeviceSetting(QString devId, QString profileId);
    QCoro::Task<WebRsp> savePallastroDeviceSetting(std::shared_ptr<DeviceSetting> setting);
    QCoro::Task<WebRsp> updateLastProfile(QString devId, QString profileId);
    QCoro::Task<SharedDeviceSettingRsp> getSharedDeviceSetting(QString devId);
    QCoro::Task<DriverRsp> getDeviceDriver(QString driverId);
    QCoro::Task<DomainOptionRsp> getDomainOption();

    // Device search (fills an empty domainIds with every domain) and groups.
    QCoro::Task<SearchDeviceResponse> searchDevice(QString text, std::shared_ptr<QStringList> domainIds);
    QCoro::Task<DeviceGroupTreeRes> getDeviceGroupTree();

    // Device types, and a download into a file that is replaced only by a
    // complete 2xx reply (answers whether it was); never throws.
    QCoro::Task<DeviceTypeRsp> getAllDeviceType();
    QCoro::Task<bool> download(QString path, QString filePath);

    // Command definitions, filter, baselines, saved outputs and tags.
    // None of these throws: the result's error tells.
    QCoro::Task<FullCmdInfoRsp> getFullCmdList(QString tenantId);
    QCoro::Task<WebRsp> commitFullCmd(QString tenantId, QList<FullCmdInfo> upsert, QStringList remove);
    QCoro::Task<LimitCmdRsp> getLimitCommand();
    QCoro::Task<BaselineCmdRsp> getBaselineCommand(BaselineCmdReq req);
    QCoro::Task<BselineDataRsp> getBaselineData(QString location);
    QCoro::Task<WebRsp> submitCommand(SubmitCommandReq req);
    QCoro::Task<WebRsp> submitTag(SubmitTagReq req);
    QCoro::Task<WebRsp> deleteTag(QString tagId);

    // Scheduled commands. None of these throws: the result's error tells.
    QCoro::Task<ScheduleFrequencyRsp> getScheduleFrequencys(QString deviceId);
    QCoro::Task<ScheculeTaskCountRsp> getScheduleTaskCount(QString deviceId);
    QCoro::Task<SubmitScheduleRsp> checkScheduleCmdConlict(SubmitScheduleReq req);
    QCoro::Task<WebRsp> submitScheduleCmd(SubmitScheduleReq req);

    // Incidents. These throw WebExeption with their own failure text.
    QCoro::Task<SearchIncidentRsp> searchIncident(QString text);
    QCoro::Task<IncidentRsp> getIncidentById(QString incidentId);
    QCoro::Task<NewIncidentRes> newIncident(NewIncidentReq req);
    QCoro::Task<IncidentSummartRsp> getIncidentSumary(QString incidentId);
    QCoro::Task<IncidentTreeInfoRsp> getIncidentTree();
    QCoro::Task<WebRsp> addDevice2Incident(QString deviceId, QString incidentId);
    QCoro::Task<BoolWebRsp> updateLastIncidentId(QString deviceId, QString incidentId);

    // Maps, runbooks, CLI nodes, interfaces. getMapInfo never throws; the
    // others throw WebExeption with their own failure text.
    QCoro::Task<MapInfoRsp> getMapInfo(QString mapId);
    QCoro::Task<CreateMapRsp> createMap();
    QCoro::Task<RunbookListRsp> getRunbookList(QString mapId);
    QCoro::Task<RunbookInfoRsp> getOrCreateDefaultRunbook(QString mapId);
    QCoro::Task<AddCliNodeRes> addCliNode(AddCliNodeReq req);
    QCoro::Task<DeviceWithIntfRsp> getIntfaceByDevId(QStringList deviceIds);

    // Publishing a session's findings to its incident; never throws.
    QCoro::Task<PublishRsp> publish(PublishReq req);
    // The value under the key, null when the object lacks it.
    static QJsonValue getMapValue(const QJsonObject& object, const QString& key);

    // The time-outs of the configuration in milliseconds, read at each use;
    // tests give their own source to keep waits short.
    struct Timeouts {
        int connect = 0;
        int recv = 0;
        int bigdataRecv = 0;
        int bigdataSend = 0;
    };
    std::function<Timeouts()> timeoutSource;
    Timeouts timeouts() const;

    // RSA (PKCS #1 v1.5) with the server's public key, as lower-case hex.
    // Throws std::runtime_error for an unreadable key or a text longer than
    // one block.
    static QString rsaEncrypt(const QString& text, const QString& modulusHex, const QString& exponentHex);
    QString encriptPassword(const QString& text);
    PasswordKeyPair makePasswordKey();

    // How one endpoint call is made and logged (see call()).
    struct Call {
        Call() = default;
        Call(QByteArray method_, QString path_, std::optional<QJsonValue> body_ = std::nullopt)
            : method(std::move(method_)), path(std::move(path_)), body(std::move(body_))
        {
        }
        // Logged as "request <name>" before it goes out and as
        // "<name> response: <error>" when it fails.
        Call& named(const QString& name)
        {
            requestLine = QStringLiteral("request ") + name;
            errorName = name;
            return *this;
        }

        QByteArray method;
        QString path;
        QString logPath;                 // the path as logged, when it differs
        std::optional<QJsonValue> body;
        std::optional<QByteArray> rawBody; // a JSON text sent as it is, instead of body
        bool header = true;              // addHeader() first
        bool timed = true;               // through get/post/del, with their web-log line
        bool checkReply = true;          // handleResponseError before reading
        bool dataRequired = true;
        bool readBadRequest = false;     // an HTTP 400 reply is read as a server result
        QString requestLine;             // logged before the request (empty: none)
        QString responseName;            // name + " response: " + body after a reply (empty: none)
        QString errorName;               // name + " response: " + error after an exception (empty: none)
    };
    template<typename Rsp>
    using Reader = std::function<void(const HttpReply& reply, Rsp& rsp)>;
    template<typename Rsp>
    using FailureReader = std::function<void(const HttpFailure& failure, Rsp& rsp)>;

    // The endpoint pattern: headers, request, reply check, payload, and every
    // failure (transport or reading) turned into the result's error text.
    template<typename Rsp>
    QCoro::Task<Rsp> call(Call callInfo, Reader<Rsp> read, FailureReader<Rsp> onFailure = {});
    // call() for the endpoints that throw: a failed result is thrown, with
    // failureText, as WebExeption.
    template<typename Rsp>
    QCoro::Task<Rsp> callOrThrow(Call callInfo, Reader<Rsp> read, QString failureText);

private:
    QCoro::Task<std::shared_ptr<const HttpReply>> send(QByteArray method, QString path,
                                                       std::optional<QJsonValue> data, QString logPath,
                                                       std::optional<QByteArray> rawBody = std::nullopt,
                                                       bool timed = true);
    bool acceptCertificate(const QString& origin, const QString& sha256) const;
    // One step the login asks for after the password (the two-factor code
    // or skipping its set-up); a new access token comes back.
    QCoro::Task<LoginVerifyOtpRsp> processRequiredAction(QJsonObject claims, QString name);
    void fetchKeyIfMissing();

    QHash<QString, QString> _pins;
};
