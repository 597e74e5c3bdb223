#pragma once

#include "model/cli_protocol.h"
#include "putty/one_shot_timer.h"
#include "putty/putty_conn_option.h"
#include "putty/stream_processor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Where a session's plink stands. A session is live while connecting or connected.
enum class PuttyClientStatus { emInit, emConnecting, emConnected, emDisconnecting, emDisconnected, emExited };

// "PuttyClientStatus." followed by the value's name.
QString toString(PuttyClientStatus status);

// The intervals of a client's timers. The program keeps the defaults; tests
// shorten them (or fire the timers by hand).
struct PuttyClientTimings {
    // Standard error that may hold a cut marker waits this long for the rest.
    std::chrono::milliseconds stderrHold{500};
    // A killed plink that has not ended after this no longer holds up a disconnect.
    std::chrono::milliseconds killWatchdog{5000};
};

// The arguments a client's maker may leave out.
struct PuttyClientOptions {
    std::function<void()> onStatusChanged = {};
    std::optional<bool> preferKnownHostkeys = {};
    // The connect time-out in seconds; 60 unless positive.
    std::optional<int> secondsTimeout = {};
};

// Ends a disconnect: completed once, with plink's exit code or -1; the waiting
// side resumes from the event loop, after the completing code has finished.
class PlinkExitWaiter : public QObject {
    Q_OBJECT
public:
    void complete(int code);
    bool isCompleted() const { return _completed; }
    int code() const { return _code; }

Q_SIGNALS:
    void completed(int code);

private:
    bool _completed = false;
    int _code = -1;
};

// The plink child process of one session (or of a jump-box test): builds its
// command line, starts it, writes the user's input to it, turns its output
// streams into messages of four levels (0 a note of the client itself, 1
// output, 2 error, 3 fatal error), keeps the status, times out a connection
// attempt, kills plink on disconnect and starts it again on reconnect.
//
// Only the current plink counts: events of a process that an earlier start
// left behind are ignored, and such a process is killed before the next one starts.
class PuttyClient : public QObject {
    Q_OBJECT
public:
    using OnConnected = std::function<void(bool success, const QString& message)>;
    using OnDisconnected = std::function<void()>;
    using OnError = std::function<void(int code, const QString& message)>;
    using OnMessage = std::function<void(int level, const QString& text)>;

    using Options = PuttyClientOptions;

    PuttyClient(ConnProtocol protocol, OnConnected onConnected, OnDisconnected onDisconnected, OnError onError,
                OnMessage onMessage, Options options = {}, QObject* parent = nullptr);
    ~PuttyClient() override;

    // Connects to host; the port defaults to 22 for SSH and 23 for Telnet, an
    // absent user keeps the previous one. False when plink could not start or
    // the client was not new.
    QCoro::Task<bool> connect(QString host, std::optional<QString> keyText = {},
                              std::optional<QString> password = {}, std::optional<int> port = {},
                              std::optional<QString> user = {});
    // Takes over an option for the next start; the time-out goes back to 60 s.
    void setConnectOption(const PuttyConnOption& option);
    // Stops a live session and starts it again (with the option, when given).
    QCoro::Task<bool> reconnect(std::optional<PuttyConnOption> option = {});
    // True when a live plink was stopped; false when the session was not live.
    QCoro::Task<bool> disconnect();

    // User input: written only while connected, answering a pending prompt.
    void send(const QString& text);
    // Raw write to plink's standard input.
    void write(const QString& text);
    void setTermSize(int columns, int rows);

    QStringList getPlinkParameters() const;
    static QString getPlinkExePath();
    void clearKeyFile();

    PuttyClientStatus status() const { return _status; }
    bool isLive() const;
    ConnProtocol protocol() const { return _protocol; }
    QString host() const { return _host; }
    int port() const { return _port; }
    QString keyFile() const { return _keyFile; }
    QString userName() const { return _userName; }
    int secondsTimeout() const { return _secondsTimeout; }
    bool isUsernamePrompt() const { return _isUsernamePrompt; }
    bool isPasswordPrompt() const { return _isPasswordPrompt; }
    // The running plink, null when none.
    QProcess* process() const { return _process; }

    // Timer seams: the intervals, and the timers themselves to fire by hand.
    void setTimings(const PuttyClientTimings& timings);
    OneShotTimer& connectTimer() { return _connectTimer; }
    OneShotTimer& killWatchdog() { return _killWatchdog; }
    StreamProcessor& stderrProcessor() { return _stderrProcessor; }

private:
    QCoro::Task<bool> _connect();
    void _retireProcess();
    void _onStdout(QProcess* source);
    void _onStderr(QProcess* source);
    void _onProcessFinished(QProcess* source);
    bool _takePromptMarker(QString& text);
    void _processStdinMessage(const QString& piece);
    void _processStderrMesage(const QString& piece);
    void _onAsk();
    void _onMesage(int level, const QString& text);
    void _onConnected(bool success, const QString& message);
    void _onDisconnected();
    void _onError(int code, const QString& message);
    void _onExit(int code);
    void _setStatus(PuttyClientStatus status);
    void _createConnectTimer();
    void _cancelConnectTimer();
    void _onConnectTimeout();
    void _onKillWatchdog();
    void sendTerminalSize();
    void _addDebugLog(const QString& text) const;
    void _addErrorLog(const QString& text) const;
    QString _logSuffix() const;

    ConnProtocol _protocol;
    QString _host;
    int _port = 22;
    QString _keyFile;
    QString _keyText;
    QString _userName;
    QString _password; // only the key's pass phrase; never given to plink
    int _secondsTimeout = 60;
    std::optional<int> _columns;
    std::optional<int> _rows;
    PuttyClientStatus _status = PuttyClientStatus::emInit;
    bool _isUsernamePrompt = false;
    bool _isPasswordPrompt = false;
    std::optional<bool> _preferKnownHostkeys;

    QProcess* _process = nullptr;
    qint64 _pid = 0;
    // Counts starts: a start that finds a newer one when it resumes gives up.
    quint64 _startCount = 0;
    std::shared_ptr<PlinkExitWaiter> _exitCompleter;
    QStringDecoder _stdoutDecoder;
    QStringDecoder _stderrDecoder;
    OneShotTimer _connectTimer;
    OneShotTimer _killWatchdog;
    StreamProcessor _stderrProcessor;
    PuttyClientTimings _timings;
    quint64 _objectId;

    OnConnected _onConnectedCallback;
    OnDisconnected _onDisconnectedCallback;
    OnError _onErrorCallback;
    OnMessage _onMessageCallback;
    std::function<void()> _onStatusChanged;
};
