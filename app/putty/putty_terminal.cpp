/*
 * Ties one plink session to one terminal emulator: text from the client is written to the
 * emulator, typed and pasted input goes back to the client, and the add-ons are called around
 * both. The constructor builds the client, but it connects only when start runs, which the first
 * onResize queues so that the size is known. Login and command audit records are uploaded in the
 * background; _connectedOnce, isLoggedIn and isLoginTimeout, together with the login timer, decide
 * when a login record is due, and a disconnection resets them. The client's callbacks hold this
 * object, so _destroying silences them while it is torn down.
 */
#include "putty/putty_terminal.h"

#include "app.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "putty/cli_recorder.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/loger.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

// The result is a view into the string's own buffer, not a copy, so it must not outlive the string
// or a change to it.
std::u16string_view utf16Of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// The records of one paste go up one after another, in paste order.
QCoro::Task<> uploadInOrder(std::vector<AuditLog> records)
{
    // The vector is a by-value parameter, so it lives in the coroutine's frame and outlasts the
    // onPaste call that started the upload.
    for (AuditLog& record : records) {
        auto upload = app.web->uploadAuditLog(std::move(record));
        co_await std::move(upload);
    }
}

} // namespace

PuttyTerminal::PuttyTerminal(ConnectionData data, std::optional<bool> preferKnownHostkeys, int secondsTimeout,
                             QObject* parent)
    : QObject(parent), connectionData(std::move(data)), _loginAuditTimer([this] { _onLoginAuditTimeout(); })
{
    cliRecorder = new CliRecorder(this);
    cliRecorder->tableName = connectionData.uniqueId();
    // Built before the client, which takes its protocol from the option; start() later takes the
    // remaining values from it.
    _puttyConnOption = ConnOptionBuilder::buildConnOption(connectionData);
    PuttyClient::Options options;
    options.onStatusChanged = [this] { onStatusChanged(); };
    options.preferKnownHostkeys = preferKnownHostkeys;
    options.secondsTimeout = secondsTimeout;
    _puttyClient = std::make_unique<PuttyClient>(
        _puttyConnOption.protocol, [this](bool ok, const QString& message) { onConnected(ok, message); },
        [this] { onDisConnected(); }, [this](int code, const QString& message) { onError(code, message); },
        [this](int level, const QString& text) { onMessage(level, text); }, options);
    _terminal = _makeTerminal(true);
}

PuttyTerminal::~PuttyTerminal()
{
    // Whatever the client reports while it goes no longer reaches the add-ons.
    _destroying = true;
    // Reset by hand so that the client goes while the members its callbacks reach are all still
    // there, whatever order they are declared in.
    _puttyClient.reset();
}

int PuttyTerminal::getMaxLines()
{
    return app.config->getTerminalMaxRow();
}

std::optional<int> PuttyTerminal::getColumns()
{
    const int columns = app.config->getTerminalColumns();
    // A setting of 0 or less is passed on as no value instead of as a width.
    if (columns < 1) {
        return std::nullopt;
    }
    return columns;
}

std::unique_ptr<termweave::Terminal> PuttyTerminal::_makeTerminal(bool withPaste)
{
    termweave::TerminalOptions options;
    options.columns = getColumns();
    options.maxLines = getMaxLines();
    options.onInput = [this](const std::string& bytes) { onInputData(QString::fromStdString(bytes)); };
    if (withPaste) {
        options.onPaste = [this](const std::string& bytes) { onPaste(QString::fromStdString(bytes)); };
    }
    return std::make_unique<termweave::Terminal>([this](int n) { onBufferChange(n); }, std::move(options));
}

void PuttyTerminal::_use(std::unique_ptr<PuttyTerminalAddon> addon)
{
    // A hook runs while the add-ons are being walked, and adding one then could upset that walk.
    if (_hookDepth > 0) {
        throw std::logic_error("add-ons cannot be attached while a hook runs");
    }
    addon->_terminal = this;
    _addons.push_back(std::move(addon));
}

void PuttyTerminal::onMessage(int level, const QString& text)
{
    if (_destroying) {
        return;
    }
    // The message as the add-ons left it; the original until one replaces it.
    std::optional<QString> replaced;
    // Add-ons form a chain. If the first turns "a" into "b" and the second returns nothing, the
    // second was shown "b", and "b" is what the emulator and every onAfterMessage get. The pointer
    // avoids a copy when nobody replaces the text.
    const QString* current = &text;
    _forEachAddon([&](PuttyTerminalAddon& addon) {
        if (std::optional<QString> next = addon.onBeforeMessage(level, *current)) {
            replaced = std::move(next);
            current = &*replaced;
        }
    });
    _terminal->write(utf16Of(*current));
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onAfterMessage(level, *current); });
}

void PuttyTerminal::onInputData(const QString& text)
{
    if (text.isEmpty() || _destroying) {
        return;
    }
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onBeforeInputData(text); });
    // Only the sending depends on the session: the add-ons are told of input before and after even
    // when it goes nowhere.
    if (isConnected()) {
        _puttyClient->send(text);
    }
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onAfterInputData(text); });
}

void PuttyTerminal::onPaste(const QString& text)
{
    // Read before the paste is sent: at a password prompt its first line is
    // the answer, and the lines after it are audited as typed commands are,
    // once the recorder has seen them echoed.
    const bool answersPassword = isPasswordPromptShown();
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onPaste(text); });
    // From here a paste takes the path of typed text, so add-ons get the input hooks as well as
    // onPaste.
    onInputData(text);
    if (answersPassword || !isConnected() || !app.config->auditLogEnabled
        || (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))) {
        return;
    }
    QString lines = text;
    // Either line end, or both together, separates commands. "a\r\n b \r" becomes "a\n\n b \n" and
    // splits into "a", "", " b " and ""; after trimming, two records remain, a and b.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::vector<AuditLog> records;
    for (const QString& piece : lines.split(QLatin1Char('\n'))) {
        const QString command = piece.trimmed();
        if (!command.isEmpty()) {
            records.push_back(makeCommandAuditLog(command));
        }
    }
    if (!records.empty()) {
        // One coroutine carries the whole batch, which keeps the order, and onPaste returns
        // without waiting for the uploads.
        detach(uploadInOrder(std::move(records)));
    }
}

void PuttyTerminal::onConnected(bool success, const QString& message)
{
    if (_destroying) {
        return;
    }
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onConnected(success, message); });
    if (!success && !message.isEmpty()) {
        // The failure is shown as an error-level message, so it also passes through the add-ons'
        // message hooks.
        onMessage(2, QStringLiteral("CONNECT FAILED:") + message);
    }
    Q_EMIT changed();
    if (success) {
        // From now on this connection owes a login record: onPromptSeen, the timer or
        // onDisConnected sees to it, whichever comes first.
        _connectedOnce = true;
        _loginAuditTimer.start(std::chrono::seconds(app.config->getAuditLogTimeout()));
    }
}

void PuttyTerminal::onDisConnected()
{
    if (_destroying) {
        return;
    }
    _forEachAddon([](PuttyTerminalAddon& addon) { addon.onDisConnected(); });
    // Emitted before the login flags are reset, so a listener called directly still sees how the
    // session stood when it ended.
    Q_EMIT changed();
    // A connection that never got through has no login to record, and its
    // time-out must not fire into the next connection.
    _loginAuditTimer.stop();
    // This covers a connection that got through but ended with neither a prompt seen nor a
    // time-out. In those two cases the record was dealt with when they happened.
    if (_connectedOnce && !isLoggedIn && !isLoginTimeout && app.config->auditLogEnabled) {
        _uploadLoginAudit(false);
    }
    _connectedOnce = false;
    isLoginTimeout = false;
    isLoggedIn = false;
}

void PuttyTerminal::onError(int code, const QString& message)
{
    if (_destroying) {
        return;
    }
    _forEachAddon([&](PuttyTerminalAddon& addon) { addon.onError(code, message); });
    onMessage(2, message);
}

void PuttyTerminal::onBufferChange(int n)
{
    // Added up before the hooks run, so an add-on that reads the total there finds this change
    // included.
    removedLines += n;
    _forEachAddon([n](PuttyTerminalAddon& addon) { addon.onBufferChange(n); });
}

void PuttyTerminal::onStatusChanged()
{
    if (!_destroying) {
        Q_EMIT changed();
    }
}

QCoro::Task<> PuttyTerminal::start()
{
    if (isStarted) {
        co_return;
    }
    // Set before the first wait, so a second call during the connection attempt returns at once.
    // It is not cleared when the session ends; reconnect() is the way to connect again.
    isStarted = true;
    auto connecting = _puttyClient->connect(_puttyConnOption.host, _puttyConnOption.keyText,
                                            _puttyConnOption.password, _puttyConnOption.port,
                                            _puttyConnOption.userName);
    co_await std::move(connecting);
}

void PuttyTerminal::onResize(int columns, int rows)
{
    // The size is passed on at every call, even while a start is queued. Two resizes in a row
    // queue one start, and plink gets the size of the second.
    setTermSize(columns, rows);
    if (isStarted || _startQueued) {
        return;
    }
    _startQueued = true;
    // After the frame in which the view got its size, so that plink's command
    // line already carries it.
    QTimer::singleShot(0, this, [this] {
        // start() sets isStarted before it first waits, so there is no gap in which another resize
        // could queue a second start.
        _startQueued = false;
        detach(start());
    });
}

void PuttyTerminal::setTermSize(int columns, int rows)
{
    _puttyClient->setTermSize(columns, rows);
}

QCoro::Task<> PuttyTerminal::disconnect()
{
    // The object may be deleted while the coroutine waits, so members may be touched afterwards
    // only if this pointer is still set.
    QPointer<PuttyTerminal> self(this);
    auto stopping = _puttyClient->disconnect();
    co_await std::move(stopping);
    if (self) {
        Q_EMIT changed();
    }
}

QCoro::Task<> PuttyTerminal::reconnect(std::optional<ConnectionData> data)
{
    QPointer<PuttyTerminal> self(this);
    if (!data) {
        auto again = _puttyClient->reconnect();
        co_await std::move(again);
        // Nothing here touches the object after the wait, so self need not be asked.
        co_return;
    }
    connectionData = std::move(*data);
    _puttyConnOption = ConnOptionBuilder::buildConnOption(connectionData);
    auto again = _puttyClient->reconnect(_puttyConnOption);
    co_await std::move(again);
    if (self) {
        Q_EMIT changed();
    }
}

void PuttyTerminal::release()
{
    // The logs take what the emulator still shows before it is emptied.
    _forEachAddon([](PuttyTerminalAddon& addon) { addon.beforeRelease(); });
    _terminal->release();
    // The new emulator is in place before the signal, and the old one lives until the signal has
    // been delivered. Listeners connected directly can thus move over without ever holding a
    // dangling emulator.
    std::unique_ptr<termweave::Terminal> old = std::exchange(_terminal, _makeTerminal(false));
    Q_EMIT terminalReplaced();
    old.reset();
    _forEachAddon([](PuttyTerminalAddon& addon) { addon.release(); });
}

bool PuttyTerminal::isConnected() const
{
    const PuttyClientStatus status = _puttyClient->status();
    // An attempt still under way counts too, so this can be true before the client has reported
    // success.
    return status == PuttyClientStatus::emConnected || status == PuttyClientStatus::emConnecting;
}

int PuttyTerminal::getLineCount() const
{
    return _terminal->buffer().lineCount();
}

QCoro::Task<> PuttyTerminal::saveCommands()
{
    QPointer<PuttyTerminal> self(this);
    // The recorder gets a look-up, not a pointer, because release() may swap the emulator, or this
    // object may be deleted, while the save is waiting. Each call gives the current emulator, or
    // null once the object is gone.
    auto saving = cliRecorder->saveToDb([self]() -> termweave::Terminal* { return self ? self->_terminal.get() : nullptr; });
    co_await std::move(saving);
}

// Fills in the fields that login and command records share; the message is left for the caller to
// set.
AuditLog PuttyTerminal::makeAuditLog(const QString& command) const
{
    AuditLog log;
    log.time = QDateTime::currentDateTimeUtc();
    log.userId = app.loginStatus->userId;
    log.userName = app.loginStatus->userName;
    log.machineName = QSysInfo::machineHostName();
    log.tenantId = connectionData.tenantId;
    log.tenantName = connectionData.tenantName;
    log.domainId = connectionData.domainId;
    log.domainName = connectionData.domainName;
    const DeviceSetting& device = connectionData.stDeviceSetting;
    log.deviceName = device.hostname;
    log.deviceIp = device.manageIp;
    // Access method 0 is Telnet; any other value is recorded as not Telnet.
    log.isTelnet = device.cliSetting.AccessMethod == 0;
    log.deviceUser = device.cliSetting.UserName;
    log.command = command;
    return log;
}

AuditLog PuttyTerminal::makeLoginAuditLog(bool timeout) const
{
    app.log->debug(Logs::main, QStringLiteral("make login audit log ") + (timeout ? "true" : "false"));
    // A login has no command, so that field stays empty and only the message describes the event.
    AuditLog log = makeAuditLog({});
    log.message = QStringLiteral("Log in device ") + log.deviceName + QStringLiteral(" via ")
                  + (log.isTelnet ? QStringLiteral("Telnet") : QStringLiteral("SSH")) + QStringLiteral(".");
    return log;
}

AuditLog PuttyTerminal::makeCommandAuditLog(const QString& command) const
{
    // Commands may carry secrets: the log names only their length.
    app.log->debug(Logs::main, QStringLiteral("make command audit log, %1 chars").arg(command.size()));
    AuditLog log = makeAuditLog(command);
    log.message = QStringLiteral("Execute command \"") + command + QStringLiteral("\" on device ") + log.deviceName
                  + QStringLiteral(".");
    return log;
}

void PuttyTerminal::onExecuteCommand(const QString& command)
{
    if (app.config->auditLogEnabled) {
        detach(app.web->uploadAuditLog(makeCommandAuditLog(command)));
    }
}

void PuttyTerminal::onPromptSeen()
{
    // Only the first prompt of a connection marks the login; later ones stop here until
    // onDisConnected clears the flag.
    if (isLoggedIn) {
        return;
    }
    isLoggedIn = true;
    // The time-out would find the login and do nothing: it need not wake an
    // idle session for that (a disconnection clears the login and stops it).
    _loginAuditTimer.stop();
    if (app.config->auditLogEnabled) {
        _uploadLoginAudit(false);
    }
}

bool PuttyTerminal::isPasswordPromptShown() const
{
    // The client's own flag is asked first. The screen check after it covers questions that
    // arrived as ordinary output, such as a device's enable password.
    if (_puttyClient->isPasswordPrompt()) {
        return true;
    }
    const termweave::Buffer& buffer = _terminal->buffer();
    // With the cursor in column 0 there is no text before it, and the end column computed below
    // would be -1.
    if (buffer.lineCount() == 0 || buffer.cursorX() <= 0) {
        return false;
    }
    const termweave::XtermHelper reader(*_terminal);
    // Only the text left of the cursor counts. With the cursor in column 10, after "Password: ",
    // the bounds are 0 and 9.
    return isPasswordPrompt(
        QString::fromStdString(reader.getLineText(buffer.currentLineIndex(), 0, buffer.cursorX() - 1)));
}

bool PuttyTerminal::isPasswordPrompt(const QString& text)
{
    // "Password:", "Enable Password:", "bob@host's password: ", "[sudo]
    // password for bob: ", "Enter passphrase for key '/k': ".
    static const QRegularExpression secretPrompt(QStringLiteral("\\b(password|passphrase|passcode)\\b[^:]*:\\s*$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // The colon must end the text, apart from white space: "Password: " matches, "password: x"
    // does not. "passwords:" fails too, because the word must end right after "password".
    return secretPrompt.match(text).hasMatch();
}

void PuttyTerminal::_uploadLoginAudit(bool timeout)
{
    detach(app.web->uploadAuditLog(makeLoginAuditLog(timeout)));
}

void PuttyTerminal::_onLoginAuditTimeout()
{
    // A login already seen has had its record, and a session that is no longer live is left to
    // onDisConnected.
    if (isLoggedIn || !isConnected()) {
        return;
    }
    // Set whether or not auditing is on; onDisConnected reads it so as not to upload another
    // record for the same connection.
    isLoginTimeout = true;
    if (app.config->auditLogEnabled) {
        app.log->info(Logs::main, QStringLiteral("login timeouted"));
        _uploadLoginAudit(true);
    }
}
