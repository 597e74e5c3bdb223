/*
 * Launch links are decoded here into LaunchInfo, used to prefill the login and then opened as
 * device sessions. A link that cannot be used becomes null rather than an exception.
 * loadInitialLoginModel gives a usable link to app.ipcServer, and addNewConnection later takes it
 * from there and runs each new device through openDevice. The rest passes a link between two
 * instances of the program: startNewApp writes it to a file that the new process gets as standard
 * input, and takeHandedOverLink reads it back there, so both must agree on handOverArguments.
 */
#include "launcher.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/connection_mgr.h"
#include "net/web_client.h"
#include "util/aes.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "util/loger.h"
#include "view/connection_dialog.h"
#include "widget/util_widgets.h"

#include <QCoro/QCoroTimer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace {

// A malformed link; its message never quotes the link.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing or null member counts as empty text, while a number, list or other type rejects the
// whole link. The exception names the key but not the value.
QString textMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isString()) {
        throw LinkError(key.toStdString() + " is not a string");
    }
    return value.toString();
}

// Unlike textMember, only a missing member counts as empty here: null is not a list and throws.
// One item of the wrong type rejects the whole link, not just that item.
QStringList devicesMember(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("devices"));
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        throw LinkError("devices is not a list");
    }
    QStringList devices;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            throw LinkError("devices holds an item that is not a string");
        }
        devices.append(item.toString());
    }
    return devices;
}

// No member is required, so an object with only unknown keys gives a LaunchInfo whose fields are
// all empty. The JSON key for incidentId is "incident".
LaunchInfo fillLaunchInfo(const QJsonObject& object)
{
    LaunchInfo info;
    info.cliSvrBase = textMember(object, QStringLiteral("cliSvrBase"));
    info.userName = textMember(object, QStringLiteral("userName"));
    info.userId = textMember(object, QStringLiteral("userId"));
    info.domainId = textMember(object, QStringLiteral("domainId"));
    info.deviceId = textMember(object, QStringLiteral("deviceId"));
    info.ticket = textMember(object, QStringLiteral("ticket"));
    info.incidentId = textMember(object, QStringLiteral("incident"));
    info.devices = devicesMember(object);
    return info;
}

QString g_programForTests;

} // namespace

void LaunchInfo::trimServerUrl()
{
    cliSvrBase = cliSvrBase.trimmed();
    if (cliSvrBase.startsWith(QLatin1String("http://")) && cliSvrBase.endsWith(QLatin1String(":80"))) {
        cliSvrBase.chop(3);
    }
    if (cliSvrBase.startsWith(QLatin1String("https://")) && cliSvrBase.endsWith(QLatin1String(":443"))) {
        cliSvrBase.chop(4);
    }
}

// Turns the decoder's std::invalid_argument into an empty optional, because parserUrl catches
// LinkError alone.
std::optional<QByteArray> LaunchInfoParser::decodeBase64(const QString& text)
{
    try {
        return Aes::decodeBase64Strict(text.toUtf8());
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::shared_ptr<LaunchInfo> LaunchInfoParser::parserArgs(const QStringList& args)
{
    if (args.isEmpty()) {
        return nullptr;
    }
    return parserUrl(args.first());
}

// Null has two paths: empty text, a payload that decodes to nothing and an empty JSON object
// return it silently, while a LinkError is logged first. Callers cannot tell these apart.
std::shared_ptr<LaunchInfo> LaunchInfoParser::parserUrl(const QString& text)
{
    if (text.isEmpty()) {
        return nullptr;
    }
    try {
        // The length counts the prefix too, and exactly maxLinkLength (1048576) characters still
        // pass.
        if (text.size() > maxLinkLength) {
            throw LinkError("link too long");
        }
        const std::optional<QByteArray> bytes = decodeBase64(fetchUrlParam(text));
        if (!bytes) {
            throw LinkError("payload is not base64");
        }
        // One character per byte: anything beyond Latin-1 comes as a JSON escape.
        const QString decoded = QString::fromLatin1(*bytes);
        if (decoded.isEmpty()) {
            return nullptr;
        }
        QJsonParseError error{};
        // Going from Latin-1 to UTF-8 turns a raw byte 0xE9 into the pair C3 A9, so bytes above
        // 0x7F cannot make the JSON text invalid UTF-8.
        const QJsonDocument document = QJsonDocument::fromJson(decoded.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            throw LinkError("payload is not JSON: " + error.errorString().toStdString());
        }
        if (!document.isObject()) {
            throw LinkError("payload is not an object");
        }
        const QJsonObject object = document.object();
        if (object.isEmpty()) {
            return nullptr;
        }
        auto info = std::make_shared<LaunchInfo>(fillLaunchInfo(object));
        info->trimServerUrl();
        return info;
    } catch (const LinkError& e) {
        if (app.log) {
            app.log->error(Logs::main, QStringLiteral("decode launch info fail ") + QString::fromUtf8(e.what()));
        }
        return nullptr;
    }
}

QString LaunchInfoParser::fetchUrlParam(const QString& text)
{
    const QString head = QLatin1String(prefix);
    if (!text.startsWith(head)) {
        return {};
    }
    QString payload = text.mid(head.size());
    if (payload.endsWith(QLatin1Char('/'))) {
        payload.chop(1);
    }
    return payload;
}

// Wider than fetchUrlParam, which accepts neither leading blanks nor other letter cases: a text
// can pass here and still be refused by parserUrl. startNewApp relies on this test to decide what
// stays off the command line.
bool LaunchInfoParser::looksLikeLink(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QString LaunchInfoParser::masked(const QString& text)
{
    // Wherever the scheme appears, everything after it may carry the ticket.
    const qsizetype at = text.indexOf(QLatin1String(prefix), 0, Qt::CaseInsensitive);
    if (at < 0) {
        return text;
    }
    // Text behind the link is dropped with it, and the fixed mask does not show how long the
    // payload was.
    return text.left(at) + QLatin1String(prefix) + QStringLiteral("******");
}

// With a link the stored configuration is not read, and only the address and user name are filled
// in.
QCoro::Task<LoginModel> Launcher::loadInitialLoginModel()
{
    LoginModel model;
    const std::shared_ptr<LaunchInfo> info = app.launchInfo;
    if (!info) {
        app.log->info(Logs::main, QStringLiteral("login info use config"));
        model.fromConfig();
    } else {
        app.log->info(Logs::main, QStringLiteral("login info use command line arg"));
        model.url = info->cliSvrBase;
        model.userName = info->userName;
        app.ipcServer->setLaunchInfo(info);
    }
    co_return model;
}

QCoro::Task<> Launcher::addNewConnection(QWidget* context)
{
    // This copy of the shared pointer keeps the link alive across the awaits below, even when the
    // server's own pointer is replaced.
    const std::shared_ptr<LaunchInfo> info = app.ipcServer->launchInfo;
    if (!info) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("add new connection with launche info"));
    QPointer<QWidget> guard(context);

    QStringList ids;
    // Devices that already have a connection are left out, so following a link again does not open
    // them twice.
    const auto collect = [&](const QString& id) {
        if (!app.connectionMgr->findByDevice(info->domainId, id)) {
            ids.append(id);
        }
    };
    collect(info->deviceId);
    for (const QString& id : info->devices) {
        collect(id);
    }

    if (!ids.isEmpty()) {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            SearchDeviceInfo device;
            device.id = ids.at(i);
            device.domainId = info->domainId;
            // Of three new devices, the first two open without a login dialog and only the third
            // may show one.
            const bool last = i == ids.size() - 1;
            auto open = openDevice(guard.data(), device, info->incidentId, last);
            co_await std::move(open);
        }
    } else {
        // Everything in the link is open already, so one connection is selected instead: the last
        // of devices, or deviceId when that list is empty.
        SearchDeviceInfo device;
        device.id = info->devices.isEmpty() ? info->deviceId : info->devices.last();
        device.domainId = info->domainId;
        app.connectionMgr->trySelectByDevice(device);
    }
    // A link that arrived meanwhile replaced this one and still waits.
    if (app.ipcServer->launchInfo == info) {
        // The test compares pointers, so a newly parsed link with the same content still counts as
        // a different one and stays.
        app.ipcServer->launchInfo.reset();
    }
}

QCoro::Task<Connection*> Launcher::addNewConnectionByDevice(QWidget* context, SearchDeviceInfo device,
                                                            QString incidentId)
{
    return openDevice(context, std::move(device), std::move(incidentId), true);
}

QCoro::Task<Connection*> Launcher::addNewConnectionByDeviceDirectly(QWidget* context, SearchDeviceInfo device,
                                                                    QString incidentId)
{
    return openDevice(context, std::move(device), std::move(incidentId), false);
}

// Null means the user cancelled or a WebExeption came up in one of the steps; other exceptions
// pass to the awaiting caller. The error box appears even when mayAsk is false, which suppresses
// just the login dialog.
QCoro::Task<Connection*> Launcher::openDevice(QWidget* context, SearchDeviceInfo device, QString incidentId,
                                              bool mayAsk)
{
    QPointer<QWidget> guard(context);
    // C++ does not allow co_await inside a catch handler, so the error is copied out and shown
    // after the try block.
    std::optional<WebExeption> serverError;
    try {
        auto load = app.connectionDataMgr->loadConnection(device);
        ConnectionData data = co_await std::move(load);
        const DeviceSetting& setting = data.stDeviceSetting;
        const QString hostName = setting.hostname + QLatin1Char('(') + setting.manageIp + QLatin1Char(')');
        if (data.name.isEmpty()) {
            data.name = hostName;
        }
        // A stored user name means the login settings are there: no dialog is needed, and the name
        // becomes "hostname(manageIp)" even if the data brought another one.
        if (!setting.cliSetting.UserName.isEmpty()) {
            data.name = hostName;
        } else if (mayAsk) {
            auto asking = ConnectionDialog::showFor(guard.data(), data, ConnectionDlgType::EDIT_DEVICE_INFO);
            const std::optional<ConnectionData> edited = co_await std::move(asking);
            // Cancelling leaves before updateSession and openConnection are called.
            if (!edited) {
                co_return nullptr;
            }
            data = *edited;
            app.log->info(Logs::main, QStringLiteral("load connection data,open session:") + data.name);
        }
        // This has to follow the dialog, whose result replaces data as a whole and would overwrite
        // an earlier incidentId.
        if (!incidentId.isEmpty()) {
            data.incidentId = incidentId;
        }
        auto update = app.connectionDataMgr->updateSession(data);
        co_await std::move(update);
        auto open = app.connectionMgr->openConnection(data);
        Connection* connection = co_await std::move(open);
        co_return connection;
    } catch (const WebExeption& e) {
        serverError = e;
    }
    auto box = UtilWidgets::webExeptionMsgbox(guard.data(), QString(), *serverError);
    co_await std::move(box);
    co_return nullptr;
}

void Launcher::setProgramForTests(const QString& program)
{
    g_programForTests = program;
}

namespace {

// handOverArguments writes these two texts and takeHandedOverLink compares against them, so a
// change must reach both ends.
const QString handOverFlag = QStringLiteral("--link-on-stdin");
const QString starterPrefix = QStringLiteral("--handed-over-by=");
int g_linkReadLimitMs = 5000;

} // namespace

// Port 4711 gives the bare prefix, "--link-on-stdin" and "--handed-over-by=4711". The receiver
// checks the count and order as well as the texts.
QStringList Launcher::handOverArguments(int starterPort)
{
    return {QLatin1String(LaunchInfoParser::prefix), handOverFlag, starterPrefix + QString::number(starterPort)};
}

void Launcher::setLinkReadLimitMsForTests(int ms)
{
    g_linkReadLimitMs = ms;
}

QCoro::Task<Launcher::StartArguments> Launcher::takeHandedOverLink(QStringList args)
{
    StartArguments result;
    if (args.size() != 3 || args.at(0) != QLatin1String(LaunchInfoParser::prefix) || args.at(1) != handOverFlag
        || !args.at(2).startsWith(starterPrefix)) {
        result.args = args;
        co_return result;
    }
    // toInt gives 0 for text that is not a number, the same value as for no starter.
    result.starterPort = args.at(2).mid(starterPrefix.size()).toInt();
    // Read without blocking the event loop, so that a request to end is
    // still heard, and within a size and a time: a standard input that is
    // never closed does not keep the program from starting.
    QByteArray bytes;
    // Becomes true only at end of file. After a timeout, a read error or too much input it stays
    // false, so a partly read link is never used.
    bool complete = false;
    QDeadlineTimer deadline(g_linkReadLimitMs);
    char buffer[4096];
    // The size is tested before each read, so bytes can exceed the limit by at most one buffer:
    // 1048576 + 4096.
    while (!complete && !deadline.hasExpired() && bytes.size() <= LaunchInfoParser::maxLinkLength) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Nothing to read yet: the pause hands control to the event loop, which a blocking poll
        // would hold up.
        if (ready == 0) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await std::move(pause);
            continue;
        }
        const ssize_t n = ready > 0 ? ::read(STDIN_FILENO, buffer, sizeof buffer) : -1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero is the end of the input; a negative count is an error, including one from poll, for
        // which n was set to -1.
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        bytes.append(buffer, n);
    }
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    QString link = complete ? QString::fromUtf8(bytes).trimmed() : QString();
    // The bytes held the ticket: they go now, not whenever memory is reused.
    bytes.fill('\0');
    if (!complete) {
        app.log->warn(Logs::main, QStringLiteral("handed-over link not read completely"));
    }
    // Not a link: start-up goes on as for any argument that is none.
    const bool none = link.isEmpty() || link.size() > LaunchInfoParser::maxLinkLength;
    // The fallback is the bare prefix, which yields no LaunchInfo, so runWindows just shows the
    // window.
    result.args.append(none ? args.first() : link);
    co_return result;
}

// True means that the process was started, not that it has read or accepted the link.
QCoro::Task<bool> Launcher::startNewApp(QStringList args, int starterPort)
{
    QProcess process;
    process.setProgram(g_programForTests.isEmpty() ? QCoreApplication::applicationFilePath() : g_programForTests);
    // Its own process, with nothing tied to this one's streams.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Declared at function level because QTemporaryFile deletes its file when destroyed: it must
    // outlast startDetached, and then goes on every return.
    std::unique_ptr<QTemporaryFile> linkFile;
    if (args.size() == 1 && LaunchInfoParser::looksLikeLink(args.first())) {
        linkFile = std::make_unique<QTemporaryFile>(app.fileSys->getTempDir() + QStringLiteral("handover-XXXXXX.link"));
        const QByteArray link = args.first().toUtf8();
        // The order matters: access is narrowed to the owner before the link is written, and flush
        // makes the bytes visible to the new process, which reads through its own handle.
        if (!linkFile->open() || !linkFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || linkFile->write(link) != link.size() || !linkFile->flush()) {
            app.log->info(Logs::main, QStringLiteral("start new app failed, cannot hand the link over: ")
                                          + linkFile->errorString());
            // Without the file nothing is started; the link does not fall back to the command
            // line.
            co_return false;
        }
        // The new process opens its own handle on the file before
        // startDetached returns; removing the file then takes nothing from it.
        process.setStandardInputFile(linkFile->fileName());
        args = handOverArguments(starterPort);
    } else {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    process.setArguments(args);
    if (!process.startDetached()) {
        app.log->info(Logs::main, QStringLiteral("start new app failed, ") + process.errorString());
        co_return false;
    }
    co_return true;
}
