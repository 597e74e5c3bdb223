#pragma once

#include "util/ini.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The program's own release information, read from the shipped release file.
struct ReleaseInfo {
    QString softwareVersion;
    QString gitVersion;
    QString date; // yyyy-MM-dd
};

// Typed access to every setting: the user's pallastro.ini first, then the
// shipped fix_pallastro.ini, then the built-in default (the record-key suffix
// skips the user's file). Setters write the user's file only.
class Config {
public:
    Config() = default;

    void init();
    void init(const QString& fixPath, const QString& confPath);
    void reload();

    // [localcmd]
    qint64 getSavecmdMaxSize() const; // bytes
    // [compare]
    int getSpacesOfTab() const;
    int getCompareMaxRow() const;
    // [net], in milliseconds
    int getConnectTimeout() const;
    int getRecvTimeout() const;
    int getBigdataRecvTimeout() const;
    int getBigdataSendTimeout() const;
    bool getSSLRenegotiationEnable() const;
    // [terminalView]
    QString getTerminalFontName() const;
    bool setTerminalFontName(const QString& name);
    int getTerminalFontSize() const;
    bool setTerminalFontSize(int size);
    bool isTerminalFontBold() const;
    bool setTerminalFontWeight(int weight);
    bool isEnableCompareViewFont() const;
    bool setEnableCompareViewFont(bool enable);
    bool getTerminalLineNumberVisible() const;
    int getCliRecvEndDelay() const; // seconds
    int getTerminalColumns() const;
    int getTerminalMaxRow() const;
    bool getEnableExecutionLog() const;
    bool setEnableExecutionLog(bool enable);
    // [cli_log]
    QString getExecutionFolder() const;
    bool setExecutionFolder(const QString& folder);
    // [auditlog]
    int getAuditLogTimeout() const; // seconds, at least 3
    // [pallastro]
    bool isDebugMode() const;
    bool getPreferKnownHostkeys() const;
    int getTerminalTimeout() const;      // seconds
    int getJumpboxTestTimeout() const;   // seconds
    // The fixed part of session.db's record password (row id + suffix). Read
    // from the shipped settings only; the user's file cannot change it.
    QString getRecordKeySuffix() const;
    // [generic]
    QString getProductVersion() const;
    QString getSoftwareVersion() const;
    // Whether the user consented to the licence agreement (stored as 1).
    bool isLicenseAgreed() const;
    bool setLicenseAgreed(bool agreed);
    // [deviceicon]
    std::optional<QDateTime> getIconLastUpdate() const;
    bool setIconLastUpdate(const QDateTime& time);
    int getIconExpireDay() const;
    // [login]
    QString getUrl() const;
    bool setUrl(const QString& url);
    QString getUsername() const;
    bool setUsername(const QString& name);
    // The program never keeps a password in its configuration: this reads as
    // empty whatever the file holds, and the setter writes nothing.
    QString getPassword() const;
    bool setPassword(const QString& password);
    QString getApiServer() const;
    bool setApiServer(const QString& url);
    // The web address the stored API root was found on; empty for a root set by hand.
    QString getApiServerOrigin() const;
    bool setApiServerOrigin(const QString& origin);
    QStringList getCompatibilityKLVersions() const;
    bool setCompatibilityKLVersions(const QStringList& versions);
    bool setCompatibilityRequestTime(const QDateTime& time);
    bool setCheckVersionTime(const QDateTime& time);
    // [url]
    QString getHelpUrl() const;
    QString getCompatibilityWebsiteUrl() const;
    QString getDownloadWebsiteUrl() const;
    // The maker's legal terms that the licence agreement points to.
    QString getLicenseUrl() const;
    // [identifing]
    QStringList getPromptSpliters() const;
    bool setPromptSpliters(const QStringList& spliters);
    QStringList getMorePrompts() const;
    // [publish]
    int getMapNoteMaxLength() const;
    int getIncidentMessageMaxLength() const;
    // [confirm]
    bool confirmCloseTab() const;
    // [autocommand]
    QStringList getNotSendCommands() const;
    // [log]
    int getLogFileMaxSize() const; // megabytes as written; the log raises it to 1

    // Servers whose certificates the user chose to trust (trust.json).
    QStringList getTrustServers(const QString& path) const;
    void trustServer(const QString& url, const QString& path);
    bool iSTrustServer(const QString& url, const QString& path) const;
    // The certificate the user accepted for each trusted origin
    // (scheme://host:port -> SHA-256, lower-case hex), kept beside the list.
    QHash<QString, QString> getTrustPins(const QString& path) const;
    void pinTrustServer(const QString& origin, const QString& sha256, const QString& path);

    QCoro::Task<ReleaseInfo> getReleaseInfo() const;
    // The release file's parts, for the reader above and for tests.
    static ReleaseInfo parseReleaseInfo(const QByteArray& json, QString* error);
    // "E MMM d H:m:s y Z" (as git prints a commit date) to "yyyy-MM-dd"; empty when it does not parse.
    static QString parseReleaseDate(const QString& text);

    // The date form the setters write and getIconLastUpdate reads back.
    static QString formatConfigTime(const QDateTime& time);
    static std::optional<QDateTime> parseConfigTime(const QString& text);

    // Audit-log setting of the server as last read; never stored in a file.
    bool auditLogEnabled = false;

    ConfigPair* pair() const { return _pair.get(); }

private:
    QString value(const char* section, const char* key, const QString& defaultValue = {}) const;
    int intValue(const char* section, const char* key, int defaultValue) const;
    bool setValue(const char* section, const char* key, const QString& text);
    bool setIntValue(const char* section, const char* key, int value);
    QStringList stringList(const char* section, const char* key, const char* failText) const;

    std::unique_ptr<ConfigPair> _pair;
};
