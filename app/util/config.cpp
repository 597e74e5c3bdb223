/*
 * Gives the program typed access to its settings and to a few small JSON files kept apart from
 * them. Settings getters and setters go through value, intValue, setValue and setIntValue to
 * _pair, which joins the shipped file with the user's, so init must run before them. Lists travel
 * as JSON text inside one value, and times as the text that formatConfigTime writes and
 * parseConfigTime reads. Trusted servers and pins bypass _pair: their files are read again on
 * every call and rewritten whole on a change. Unreadable input mostly ends in a logged warning and
 * an empty or partial result, while a failed write of a trust file throws.
 */
#include "util/config.h"

#include "app.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTime>

#include <algorithm>
#include <limits>

namespace {

// Does nothing while there is no log, so settings can be read before one is set up.
void logWarn(const QString& text)
{
    if (app.log) {
        app.log->warn(Logs::main, text);
    }
}

void logInfo(const QString& text)
{
    if (app.log) {
        app.log->info(Logs::main, text);
    }
}

// A JSON array of texts; on a failure the items read so far are kept and the error is set.
QStringList decodeTextList(const QString& text, QString* error)
{
    // The error is written only on a failure and never cleared here, so callers must pass in an
    // empty string and test it afterwards.
    QStringList out;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // An empty text also ends here, since it is not valid JSON; a setting that holds nothing
    // therefore counts as a failure, not as an empty list.
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return out;
    }
    if (!doc.isArray()) {
        *error = QStringLiteral("not a list");
        return out;
    }
    const QJsonArray array = doc.array();
    // Stops at the first item that is not a text: ["a", 1, "b"] returns just "a" with the error
    // set. Whether that partial list is used is up to the caller: stringList keeps it,
    // getNotSendCommands discards it.
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            *error = QStringLiteral("list item is not a text");
            return out;
        }
        out.append(item.toString());
    }
    return out;
}

// Seconds from the file as milliseconds, kept within int.
int secondsToMs(int seconds)
{
    // Multiplied in 64 bits because int overflows above 2147483 seconds: 30 gives 30000, while
    // 3000000 gives 3000000000 and is cut to 2147483647.
    const qint64 ms = static_cast<qint64>(seconds) * 1000;
    return static_cast<int>(std::clamp<qint64>(ms, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString encodeTextList(const QStringList& list)
{
    // The compact form has no line breaks, and one inside an item is escaped, so the whole list
    // stays on a single line. decodeTextList reads it back.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

} // namespace

// Takes both paths from app.fileSys, which must therefore exist before this call.
void Config::init()
{
    init(app.fileSys->getFixConfigFile(), app.fileSys->getConfigFile());
}

// Builds a new pair and drops the previous one, so calling it again switches to other files. Until
// the first call _pair is null, and the settings getters and setters dereference it unchecked.
void Config::init(const QString& fixPath, const QString& confPath)
{
    logInfo(QStringLiteral("init config"));
    _pair = std::make_unique<ConfigPair>(fixPath, confPath);
    _pair->load();
}

// Reads again through the existing pair with the paths given to init, so it cannot stand in for
// init.
void Config::reload()
{
    logInfo(QStringLiteral("reload all config"));
    _pair->load();
}

// Section and key are wrapped as Latin-1 without a copy, so they must be null-terminated texts
// that outlive the call, as the literals used below do.
QString Config::value(const char* section, const char* key, const QString& defaultValue) const
{
    return _pair->getValue(QLatin1String(section), QLatin1String(key), defaultValue);
}

int Config::intValue(const char* section, const char* key, int defaultValue) const
{
    return _pair->getInt(QLatin1String(section), QLatin1String(key), defaultValue);
}

bool Config::setValue(const char* section, const char* key, const QString& text)
{
    return _pair->setString(QLatin1String(section), QLatin1String(key), text);
}

bool Config::setIntValue(const char* section, const char* key, int v)
{
    return _pair->setInt(QLatin1String(section), QLatin1String(key), v);
}

// Returns what was decoded before a failure and logs failText with the reason directly appended,
// which is why the callers' texts end in a space.
QStringList Config::stringList(const char* section, const char* key, const char* failText) const
{
    QString error;
    QStringList list = decodeTextList(value(section, key), &error);
    if (!error.isEmpty()) {
        logWarn(QLatin1String(failText) + error);
    }
    return list;
}

qint64 Config::getSavecmdMaxSize() const
{
    // The setting counts units of 1048576 bytes, so the default 16 gives 16777216. The cast comes
    // before the multiplication because 2048 units already exceed int.
    return static_cast<qint64>(intValue("localcmd", "savecmd.data.maxsize", 16)) * 1048576;
}

int Config::getSpacesOfTab() const { return intValue("compare", "spaces_of_tab", 4); }
int Config::getCompareMaxRow() const { return intValue("compare", "maxrow", 4096); }
// The four net timeouts are seconds in the file but milliseconds for the caller; the other timeout
// getters return the number as stored.
int Config::getConnectTimeout() const { return secondsToMs(intValue("net", "timeout.conn", 30)); }
int Config::getRecvTimeout() const { return secondsToMs(intValue("net", "timeout.recv", 30)); }
int Config::getBigdataRecvTimeout() const { return secondsToMs(intValue("net", "bigdata.timeout.recv", 60)); }
int Config::getBigdataSendTimeout() const { return secondsToMs(intValue("net", "bigdata.timeout.send", 60)); }
// Only exactly 1 switches this on, whereas most other switches here accept any non-zero number; a
// 2 reads as off.
bool Config::getSSLRenegotiationEnable() const { return intValue("net", "ssl.renegotiation.enable", 0) == 1; }

QString Config::getTerminalFontName() const { return value("terminalView", "font.name"); }
bool Config::setTerminalFontName(const QString& name) { return setValue("terminalView", "font.name", name); }
int Config::getTerminalFontSize() const { return intValue("terminalView", "font.size", 0); }
bool Config::setTerminalFontSize(int size) { return setIntValue("terminalView", "font.size", size); }
// Reads the same key that setTerminalFontWeight writes, and takes any number but 0 as bold.
bool Config::isTerminalFontBold() const { return intValue("terminalView", "font.bold", 0) != 0; }
bool Config::setTerminalFontWeight(int weight) { return setIntValue("terminalView", "font.bold", weight); }
bool Config::isEnableCompareViewFont() const { return intValue("terminalView", "font.compareView", 0) != 0; }
bool Config::setEnableCompareViewFont(bool enable)
{
    return setIntValue("terminalView", "font.compareView", enable ? 1 : 0);
}
bool Config::getTerminalLineNumberVisible() const { return intValue("terminalView", "lineNumber.visible", 0) != 0; }
int Config::getCliRecvEndDelay() const { return intValue("terminalView", "recv.end.delay", 1); }
int Config::getTerminalColumns() const { return intValue("terminalView", "columns", 0); }
int Config::getTerminalMaxRow() const { return intValue("terminalView", "maxrow", 4096); }
bool Config::getEnableExecutionLog() const { return intValue("terminalView", "log.auto.save", 0) != 0; }
bool Config::setEnableExecutionLog(bool enable)
{
    return setIntValue("terminalView", "log.auto.save", enable ? 1 : 0);
}

QString Config::getExecutionFolder() const { return value("cli_log", "export_folder"); }
bool Config::setExecutionFolder(const QString& folder) { return setValue("cli_log", "export_folder", folder); }

int Config::getAuditLogTimeout() const
{
    // Never below 3 seconds: a stored 0 or negative number gives 3, and a missing setting gives
    // 120.
    return std::max(3, intValue("auditlog", "login.timeout.seconds", 120));
}

bool Config::isDebugMode() const
{
    // Either source is enough: the application's own debug mode wins without the setting being
    // looked at, so a 0 in the file cannot turn it off.
    return App::isDebugMode() || intValue("pallastro", "debug", 0) != 0;
}
bool Config::getPreferKnownHostkeys() const { return intValue("pallastro", "prefer-known-hostkeys", 0) != 0; }
int Config::getTerminalTimeout() const { return intValue("pallastro", "terminal.timeout", 60); }
int Config::getJumpboxTestTimeout() const { return intValue("pallastro", "testjumpbox.timeout", 10); }
// Stored rows can only be read with the suffix they were written with, so the
// default must never change, and only the shipped file may set another: a
// value in the user's file would hide every favourite written before it, and
// an empty one would leave a row's password its bare id.
QString Config::getRecordKeySuffix() const
{
    const QLatin1String section("pallastro");
    const QLatin1String key("record.key.suffix");
    // The user's file is looked at only to warn; its value never reaches the result.
    if (_pair->conf.getValue(section, key)) {
        logWarn(QStringLiteral("[pallastro] record.key.suffix in ") + _pair->conf.path
                + QStringLiteral(" is ignored; only the shipped settings set it"));
    }
    // Asks the shipped half of the pair directly, because value() would let the user's file take
    // part. A missing and an empty entry both fall back to the built-in default.
    const QString shipped = _pair->fix.getValue(section, key).value_or(QString());
    return shipped.isEmpty() ? QStringLiteral("@$^*)qz") : shipped;
}

QString Config::getProductVersion() const { return value("generic", "ProductVersion"); }
QString Config::getSoftwareVersion() const { return value("generic", "SoftwareVersion"); }
bool Config::isLicenseAgreed() const { return intValue("generic", "license.agreed", 0) == 1; }
bool Config::setLicenseAgreed(bool agreed) { return setIntValue("generic", "license.agreed", agreed ? 1 : 0); }

std::optional<QDateTime> Config::getIconLastUpdate() const
{
    const QString text = value("deviceicon", "lastupdate");
    // No stored time and an unreadable one both come back as nullopt, so callers cannot tell them
    // apart.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return parseConfigTime(text);
}
bool Config::setIconLastUpdate(const QDateTime& time)
{
    return setValue("deviceicon", "lastupdate", formatConfigTime(time));
}
int Config::getIconExpireDay() const { return intValue("deviceicon", "expireday", 30); }

QString Config::getUrl() const { return value("login", "addr"); }
bool Config::setUrl(const QString& url) { return setValue("login", "addr", url); }
QString Config::getUsername() const { return value("login", "user.name"); }
bool Config::setUsername(const QString& name) { return setValue("login", "user.name", name); }
QString Config::getPassword() const { return {}; }
bool Config::setPassword(const QString&) { return true; }
QString Config::getApiServer() const { return value("login", "apiServer.addr"); }
bool Config::setApiServer(const QString& url) { return setValue("login", "apiServer.addr", url); }
QString Config::getApiServerOrigin() const { return value("login", "apiServer.origin"); }
bool Config::setApiServerOrigin(const QString& origin) { return setValue("login", "apiServer.origin", origin); }

QStringList Config::getCompatibilityKLVersions() const
{
    QStringList list = stringList("login", "kl.versions", "parser config kl.versions fail ");
    // Blanks around a version are removed on reading, so a hand-edited " 1.2 " compares equal to
    // "1.2"; an item of blanks stays in the list as an empty text.
    for (QString& item : list) {
        item = item.trimmed();
    }
    return list;
}
bool Config::setCompatibilityKLVersions(const QStringList& versions)
{
    return setValue("login", "kl.versions", encodeTextList(versions));
}
bool Config::setCompatibilityRequestTime(const QDateTime& time)
{
    return setValue("login", "klVersions.time", formatConfigTime(time));
}
bool Config::setCheckVersionTime(const QDateTime& time)
{
    return setValue("login", "checkVersion.time", formatConfigTime(time));
}

QString Config::getHelpUrl() const { return value("url", "help"); }
QString Config::getCompatibilityWebsiteUrl() const { return value("url", "website.compatibility"); }
QString Config::getDownloadWebsiteUrl() const { return value("url", "website.download"); }
QString Config::getLicenseUrl() const
{
    return value("url", "license", QStringLiteral("https://www.tessaro.example/legal/terms"));
}

QStringList Config::getPromptSpliters() const
{
    // CommandLineParser copies this list when loadParserRule runs, so a change made by
    // setPromptSpliters has no effect there until the rules are loaded again.
    return stringList("identifing", "spliters", "parser prompt spliters fail ");
}
bool Config::setPromptSpliters(const QStringList& spliters)
{
    return setValue("identifing", "spliters", encodeTextList(spliters));
}
QStringList Config::getMorePrompts() const
{
    return stringList("identifing", "mores", "parser more prompts fail ");
}

int Config::getMapNoteMaxLength() const { return intValue("publish", "map.note.length.max", 70); }
int Config::getIncidentMessageMaxLength() const { return intValue("publish", "incident.message.length.max", 4096); }
bool Config::confirmCloseTab() const { return intValue("confirm", "tab.close", 1) != 0; }

QStringList Config::getNotSendCommands() const
{
    // All or nothing, and silent: one item that is not a text empties the whole list, and no
    // warning is logged, unlike with stringList.
    QString error;
    QStringList list = decodeTextList(value("autocommand", "notsend"), &error);
    return error.isEmpty() ? list : QStringList();
}

int Config::getLogFileMaxSize() const { return intValue("log", "file.maxsize", 2); }

QStringList Config::getTrustServers(const QString& path) const
{
    QStringList out;
    QFile file(path);
    // A file that does not exist is the normal state before the first trustServer, so it gives an
    // empty list without a warning.
    if (!file.exists()) {
        return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logWarn(QStringLiteral("get trust servers fail ") + file.errorString());
        return out;
    }
    const QByteArray bytes = file.readAll();
    // An empty file is sorted out before parsing, which would otherwise report it as broken JSON
    // and log a warning.
    if (bytes.isEmpty()) {
        return out;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logWarn(QStringLiteral("get trust servers fail ") + parseError.errorString());
        return out;
    }
    if (!doc.isArray()) {
        return out;
    }
    for (const QJsonValue& item : doc.array()) {
        // Unusable items are skipped one by one, so a single bad entry does not cost the rest of
        // the list.
        if (!item.isString() || item.toString().isEmpty()) {
            continue;
        }
        // The result keeps the spelling of the file; an item is dropped only
        // when its lower-case form is already listed.
        const QString text = item.toString();
        if (out.contains(text.toLower())) {
            continue;
        }
        out.append(text);
    }
    return out;
}

void Config::trustServer(const QString& url, const QString& path)
{
    const QString lower = url.toLower();
    QStringList servers = getTrustServers(path);
    // A server already listed in lower case leaves the file untouched.
    if (servers.contains(lower)) {
        return;
    }
    servers.append(lower);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure
    // part-way leaves the earlier list in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(("cannot write " + path + ": " + out.errorString()).toStdString());
    }
    // Narrowed to the owner before the content is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(QJsonArray::fromStringList(servers)).toJson(QJsonDocument::Compact));
    // The result of write is not checked on its own because commit also fails after a failed
    // write, so both cases throw here.
    if (!out.commit()) {
        throw std::runtime_error(("cannot write " + path + ": " + out.errorString()).toStdString());
    }
}

bool Config::iSTrustServer(const QString& url, const QString& path) const
{
    // Reads the file on each call, so an entry added by trustServer counts at once, without
    // reload.
    return getTrustServers(path).contains(url.toLower());
}

QHash<QString, QString> Config::getTrustPins(const QString& path) const
{
    QHash<QString, QString> pins;
    QFile file(path);
    if (!file.exists()) {
        return pins;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logWarn(QStringLiteral("get trust pins fail ") + file.errorString());
        return pins;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        logWarn(QStringLiteral("get trust pins fail ") + parseError.errorString());
        return pins;
    }
    const QJsonObject object = doc.object();
    // Origins and pins are both lower-cased, so callers look up with a lower-case origin. Keys
    // that differ only in case fall together, and the one later in the object's sorted key order
    // wins. Values that are empty or not texts are left out.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString() && !it.value().toString().isEmpty()) {
            pins.insert(it.key().toLower(), it.value().toString().toLower());
        }
    }
    return pins;
}

void Config::pinTrustServer(const QString& origin, const QString& sha256, const QString& path)
{
    QHash<QString, QString> pins = getTrustPins(path);
    // An origin has one pin: inserting replaces the earlier one. The keys from getTrustPins are
    // lower-case already, so a different spelling of the origin hits the same entry.
    pins.insert(origin.toLower(), sha256.toLower());
    QJsonObject object;
    // Copied into a QJsonObject, which keeps its keys sorted, so the file does not follow the
    // changing order of the hash.
    for (auto it = pins.cbegin(); it != pins.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(("cannot write " + path + ": " + out.errorString()).toStdString());
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // As in trustServer, the earlier file survives until commit succeeds, and a failed write
    // surfaces here as an exception.
    if (!out.commit()) {
        throw std::runtime_error(("cannot write " + path + ": " + out.errorString()).toStdString());
    }
}

// Awaits nothing, so the file is read on the calling thread. Failures are logged rather than
// thrown: without the file the result is a default ReleaseInfo, and after a parse error it holds
// the fields read so far.
QCoro::Task<ReleaseInfo> Config::getReleaseInfo() const
{
    const QString path = app.fileSys->getFixConfDir() + QStringLiteral("fix_releaseinfo.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logWarn(QStringLiteral("get git version fail ") + file.errorString());
        co_return ReleaseInfo{};
    }
    QString error;
    ReleaseInfo info = parseReleaseInfo(file.readAll(), &error);
    if (!error.isEmpty()) {
        logWarn(QStringLiteral("get git version fail ") + error);
    }
    co_return info;
}

// Sets the error only on a failure, so it must point to a string that starts empty. Fields filled
// before the failing key keep their values.
ReleaseInfo Config::parseReleaseInfo(const QByteArray& json, QString* error)
{
    ReleaseInfo info;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("release file is not an object");
        return info;
    }
    const QJsonObject object = doc.object();
    // Checks that a key holds a text and stores it if a target is given; a null target makes the
    // key required without keeping its value.
    auto text = [&](const char* key, QString* out) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isString()) {
            *error = QLatin1String(key) + QStringLiteral(" is not a text");
            return false;
        }
        if (out) {
            *out = v.toString();
        }
        return true;
    };
    QString dateText;
    // The chain stops at the first bad key, so the error names that one. With GitVersion missing,
    // softwareVersion is already set while gitVersion and date stay empty.
    if (!text("ProductVersion", nullptr) || !text("SoftwareVersion", &info.softwareVersion)
        || !text("GitVersion", &info.gitVersion) || !text("Date", &dateText)) {
        return info;
    }
    info.date = parseReleaseDate(dateText);
    if (info.date.isEmpty()) {
        *error = QStringLiteral("cannot parse date ") + dateText;
    }
    return info;
}

// Turns a date such as "Tue Mar 5 14:02:09 2024 +0100" into "2024-03-05", and returns an empty
// string for anything it cannot read. The month and day names are fixed English lists, so the
// result does not depend on the system's language.
QString Config::parseReleaseDate(const QString& text)
{
    static const QStringList weekdays{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                      QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                      QStringLiteral("Sun")};
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                    QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                    QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([A-Za-z]{3})\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})\s+(\d{1,4})\s+([+-]\d{4})\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    // Checks only that the weekday is a known name, not that it fits the date.
    if (!weekdays.contains(match.captured(1), Qt::CaseInsensitive)) {
        return {};
    }
    // Counted from 1 as QDate expects: "Mar" at index 2 gives 3. An unknown name leaves -1, which
    // makes the date below invalid and is rejected with it.
    qsizetype month = -1;
    for (qsizetype i = 0; i < months.size(); ++i) {
        if (months.at(i).compare(match.captured(2), Qt::CaseInsensitive) == 0) {
            month = i + 1;
        }
    }
    const int day = match.captured(3).toInt();
    const int year = match.captured(7).toInt();
    const QDate date(year, static_cast<int>(month), day);
    // The time does not appear in the result but must still be real: an hour of 25 passes the
    // pattern and is refused here.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (month < 0 || !date.isValid() || !time.isValid()) {
        return {};
    }
    // The date as the committer's clock showed it, like the text itself.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Written in local time without a zone, to the millisecond, in a form parseConfigTime accepts.
QString Config::formatConfigTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Accepts a date alone, or with a time whose seconds and fraction may be missing, separated by a
// blank or T. The pattern checks only digits and layout; QDate and QTime reject values such as
// month 13.
std::optional<QDateTime> Config::parseConfigTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,6}))?)?)?\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int msec = 0;
    // The fraction is padded on the right to six digits and cut to milliseconds: "5" becomes
    // 500000 and gives 500, "123456" gives 123. Without the padding "5" would count as 5
    // microseconds.
    if (match.hasCaptured(7)) {
        msec = match.captured(7).leftJustified(6, QLatin1Char('0')).toInt() / 1000;
    }
    // Parts that were not captured are empty and convert to 0, so a date alone means midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // Taken as local time, the counterpart of formatConfigTime; the same text read under another
    // time zone setting is a different instant.
    return QDateTime(date, time);
}
