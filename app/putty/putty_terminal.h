#pragma once

#include "model/connection_data.h"
#include "net/audit_log.h"
#include "putty/one_shot_timer.h"
#include "putty/putty_client.h"
#include "putty/putty_conn_option.h"
#include "putty/putty_terminal_addon.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace termweave {
class Terminal;
}
class CliRecorder;

// One session as the rest of the program sees it: the plink client joined to
// the terminal emulator through an ordered list of add-ons. plink's output
// passes every add-on's before hook, the emulator, then every after hook;
// keystrokes and pastes of the emulator pass the add-ons on their way to
// plink; connection events, errors, lines dropped from the top of the buffer
// and the release are announced to every add-on. The terminal also makes the
// live audit records of the device login and of pasted commands.
class PuttyTerminal : public QObject {
    Q_OBJECT
public:
    PuttyTerminal(ConnectionData data, std::optional<bool> preferKnownHostkeys, int secondsTimeout,
                  QObject* parent = nullptr);
    ~PuttyTerminal() override;

    ConnectionData connectionData;
    // The session's command recorder; its table is the connection's unique id.
    CliRecorder* cliRecorder = nullptr;
    // Total number of lines the emulator has dropped from the top of its buffer.
    int removedLines = 0;
    bool isStarted = false;
    bool isLoginTimeout = false;
    bool isLoggedIn = false;

    // [terminalView] maxrow, default 4096.
    static int getMaxLines();
    // [terminalView] columns; none (follow the view) below 1.
    static std::optional<int> getColumns();

    // Attaches an add-on at the end of the list. Not allowed while a hook runs.
    template<typename Addon>
    Addon* use(std::unique_ptr<Addon> addon)
    {
        Addon* raw = addon.get();
        _use(std::move(addon));
        return raw;
    }
    const std::vector<std::unique_ptr<PuttyTerminalAddon>>& addons() const { return _addons; }

    // Starts plink once; later calls do nothing (reconnecting goes through reconnect).
    QCoro::Task<> start();
    // The view's size in cells: handed to plink; the first report starts plink
    // after the current event-loop pass, so its command line carries the size.
    void onResize(int columns, int rows);
    void setTermSize(int columns, int rows);
    QCoro::Task<> disconnect();
    QCoro::Task<> reconnect(std::optional<ConnectionData> data = {});
    // The tab is going away: the logs are written out, the emulator is
    // replaced by an empty one and every add-on is released. The client is
    // left alone (the caller disconnects first).
    void release();

    bool isConnected() const;
    int getLineCount() const;

    termweave::Terminal& terminal() { return *_terminal; }
    PuttyClient& puttyClient() { return *_puttyClient; }
    const PuttyConnOption& connOption() const { return _puttyConnOption; }

    // Stores the captured commands not stored yet with their output.
    QCoro::Task<> saveCommands();

    // Live audit records.
    AuditLog makeAuditLog(const QString& command) const;
    AuditLog makeLoginAuditLog(bool timeout) const;
    AuditLog makeCommandAuditLog(const QString& command) const;
    void onExecuteCommand(const QString& command);
    // The device showed a bare prompt: the first time in a connection this
    // counts as the login (and is audited while the live audit is on).
    void onPromptSeen();
    // plink's password prompt is pending, or the text before the cursor asks
    // for a password, pass phrase or pass code: what is typed now is a secret.
    bool isPasswordPromptShown() const;
    // The text (a line, or the part of one before the cursor) ends in a
    // prompt for a password, pass phrase or pass code.
    static bool isPasswordPrompt(const QString& text);

    // The login audit time-out of the current connection (tests fire it by hand).
    OneShotTimer& loginAuditTimer() { return _loginAuditTimer; }

    // Callbacks of the client and the emulator.
    void onMessage(int level, const QString& text);
    void onInputData(const QString& text);
    void onPaste(const QString& text);
    void onConnected(bool success, const QString& message);
    void onDisConnected();
    void onError(int code, const QString& message);
    void onBufferChange(int n);
    void onStatusChanged();

Q_SIGNALS:
    // Something the session list shows changed (connection state, data).
    void changed();
    // release() put a new, empty emulator in place of the old one; views and
    // controllers that held the old one take terminal() again. The old one
    // still exists while this is emitted.
    void terminalReplaced();

private:
    void _use(std::unique_ptr<PuttyTerminalAddon> addon);
    std::unique_ptr<termweave::Terminal> _makeTerminal(bool withPaste);
    void _uploadLoginAudit(bool timeout);
    void _onLoginAuditTimeout();

    // Runs f on every add-on in order; the list must not change meanwhile.
    template<typename F>
    void _forEachAddon(F&& f)
    {
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } running(_hookDepth);
        for (const auto& addon : _addons) {
            f(*addon);
        }
    }

    std::vector<std::unique_ptr<PuttyTerminalAddon>> _addons;
    PuttyConnOption _puttyConnOption;
    std::unique_ptr<termweave::Terminal> _terminal;
    OneShotTimer _loginAuditTimer;
    int _hookDepth = 0;
    bool _startQueued = false;
    // The current connection got through: only then is a login audited at disconnection.
    bool _connectedOnce = false;
    bool _destroying = false;
    std::unique_ptr<PuttyClient> _puttyClient;
};
