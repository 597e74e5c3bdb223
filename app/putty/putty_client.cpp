/*
 * Runs one terminal session by starting plink as a child process and turning its output into
 * callbacks. connect() and reconnect() lead to _connect(), which starts the process; its output is
 * decoded, searched for markers and passed to _onMesage(), where the first ordinary output turns a
 * connecting session into a connected one. Typed text goes the other way through send() and
 * write(). These paths share the status, the current process and the start counter. Callbacks may
 * delete the client or start it again, so several paths check for that before going on.
 */
#include "putty/putty_client.h"

#include "app.h"
#include "putty/child_guard.h"
#include "putty/putty_gen.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <csignal>

namespace {

// The markers are compared literally with what plink writes, so they must match its wording
// exactly, including case.
const QString kUsernameMarker = QStringLiteral("NOTIFY USERNAME:");
const QString kPasswordMarker = QStringLiteral("NOTIFY PASSWORD:");
const QString kHostKeyQuestion = QStringLiteral("Store key in cache?");
const QString kHostKeyWarning = QStringLiteral("The server's host key is not cached. You have no guarantee");
const QString kErrorMarker = QStringLiteral("ERROR:");
const QString kFatalMarker = QStringLiteral("FATAL ERROR:");
const QString kNoticeMarker = QStringLiteral("COMMAND NOTIFY:");

constexpr int kDefaultSecondsTimeout = 60;

quint64 nextObjectId()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

int defaultPort(ConnProtocol protocol)
{
    return protocol == ConnProtocol::emTelnet ? 23 : 22;
}

} // namespace

QString toString(PuttyClientStatus status)
{
    switch (status) {
    case PuttyClientStatus::emInit:
        return QStringLiteral("PuttyClientStatus.emInit");
    case PuttyClientStatus::emConnecting:
        return QStringLiteral("PuttyClientStatus.emConnecting");
    case PuttyClientStatus::emConnected:
        return QStringLiteral("PuttyClientStatus.emConnected");
    case PuttyClientStatus::emDisconnecting:
        return QStringLiteral("PuttyClientStatus.emDisconnecting");
    case PuttyClientStatus::emDisconnected:
        return QStringLiteral("PuttyClientStatus.emDisconnected");
    case PuttyClientStatus::emExited:
        return QStringLiteral("PuttyClientStatus.emExited");
    }
    return {};
}

void PlinkExitWaiter::complete(int code)
{
    if (_completed) {
        return;
    }
    _completed = true;
    _code = code;
    // The waiting disconnect goes on only after the caller (the exit handler)
    // has finished its own status changes.
    QMetaObject::invokeMethod(this, [this, code] { Q_EMIT completed(code); }, Qt::QueuedConnection);
}

PuttyClient::PuttyClient(ConnProtocol protocol, OnConnected onConnected, OnDisconnected onDisconnected,
                         OnError onError, OnMessage onMessage, Options options, QObject* parent)
    : QObject(parent),
      _protocol(protocol),
      _port(defaultPort(protocol)),
      _preferKnownHostkeys(options.preferKnownHostkeys),
      _connectTimer([this] { _onConnectTimeout(); }),
      _killWatchdog([this] { _onKillWatchdog(); }),
      _stderrProcessor([this](const QString& piece) { _processStderrMesage(piece); }),
      _objectId(nextObjectId()),
      _onConnectedCallback(std::move(onConnected)),
      _onDisconnectedCallback(std::move(onDisconnected)),
      _onErrorCallback(std::move(onError)),
      _onMessageCallback(std::move(onMessage)),
      _onStatusChanged(std::move(options.onStatusChanged))
{
    if (options.secondsTimeout && *options.secondsTimeout > 0) {
        _secondsTimeout = *options.secondsTimeout;
    }
}

PuttyClient::~PuttyClient()
{
    // plink must not outlive its session; the process objects are our
    // children and kill their processes when they go.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Deleting a running QProcess kills it and can emit finished; without this cut the
        // handlers would run on a client already being destroyed.
        QObject::disconnect(process, nullptr, this, nullptr);
    }
    if (_exitCompleter) {
        // Wakes a disconnect() still waiting; it holds its own reference to the waiter, sees that
        // the client is gone and returns without touching it.
        _exitCompleter->complete(-1);
    }
    clearKeyFile();
}

void PuttyClient::setTimings(const PuttyClientTimings& timings)
{
    _timings = timings;
    _stderrProcessor.setHoldInterval(timings.stderrHold);
}

bool PuttyClient::isLive() const
{
    return _status == PuttyClientStatus::emConnected || _status == PuttyClientStatus::emConnecting;
}

// An absent user name keeps the former one, while an absent password or key clears the stored one.
// The result tells whether plink was started, not whether the session came up: that is reported
// through the connected callback.
QCoro::Task<bool> PuttyClient::connect(QString host, std::optional<QString> keyText, std::optional<QString> password,
                                       std::optional<int> port, std::optional<QString> user)
{
    _host = host;
    _port = port.value_or(defaultPort(_protocol));
    if (user) {
        _userName = *user;
    }
    _password = password.value_or(QString());
    _keyText = keyText.value_or(QString());
    _onMesage(0, QStringLiteral("Connecting to ") + host + QStringLiteral("...\r\n"));
    _addDebugLog(QStringLiteral("begin connect"));
    auto started = _connect();
    co_return co_await std::move(started);
}

void PuttyClient::setConnectOption(const PuttyConnOption& option)
{
    _host = option.host;
    _protocol = option.protocol;
    _port = option.port.value_or(defaultPort(_protocol));
    _userName = option.userName.value_or(QString());
    _password = option.password.value_or(QString());
    _keyText = option.keyText.value_or(QString());
    _secondsTimeout = kDefaultSecondsTimeout;
}

QCoro::Task<bool> PuttyClient::reconnect(std::optional<PuttyConnOption> option)
{
    _addDebugLog(QStringLiteral("begin reconnect..."));
    if (_status == PuttyClientStatus::emDisconnecting) {
        co_return false;
    }
    if (option) {
        setConnectOption(*option);
    }
    QPointer<PuttyClient> self(this);
    auto stopped = disconnect();
    // The result is ignored: false means that nothing live had to be stopped, as after a plink
    // that has already exited.
    co_await std::move(stopped);
    if (!self) {
        co_return false;
    }
    // _connect() accepts no status but emInit, so it has to be set after disconnect() has left its
    // own final status.
    _setStatus(PuttyClientStatus::emInit);
    _onMesage(0, QStringLiteral("\r\nReconnecting to ") + _host + QStringLiteral("...\r\n"));
    _addDebugLog(QStringLiteral("complete reconnect..."));
    auto started = _connect();
    co_return co_await std::move(started);
}

QCoro::Task<bool> PuttyClient::_connect()
{
    _addDebugLog(QStringLiteral("connection device"));
    if (_status != PuttyClientStatus::emInit) {
        co_return false;
    }
    _setStatus(PuttyClientStatus::emConnecting);
    // Identifies this attempt. After a wait or a callback, a changed count means that a newer
    // start owns the status, the process and the key file, so this one must leave them alone.
    const quint64 start = ++_startCount;
    // A plink from an earlier attempt (one that failed while connecting, or
    // whose kill was not confirmed) would end the new session with its exit.
    _retireProcess();
    QPointer<PuttyClient> self(this);

    QString failure;
    // An exception from the key conversion becomes the failure text, so a key that cannot be
    // converted and a plink that will not start end in the same block below.
    try {
        if (_keyFile.isEmpty() && !_keyText.isEmpty()) {
            PuttyGen gen;
            auto converted = gen.saveKeyFile(_keyText, _password);
            const QString file = co_await std::move(converted);
            if (!self || self->_startCount != start || self->_status != PuttyClientStatus::emConnecting) {
                // Disconnected or started again while the key was converted.
                if (!file.isEmpty()) {
                    QFile::remove(file);
                }
                co_return false;
            }
            _keyFile = file;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    if (failure.isEmpty()) {
        auto* process = new QProcess(this);
        QObject::connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { _onStdout(process); });
        QObject::connect(process, &QProcess::readyReadStandardError, this, [this, process] { _onStderr(process); });
        QObject::connect(process, &QProcess::finished, this, [this, process] { _onProcessFinished(process); });
        // Known as soon as it runs: an exit handled before the start's wait
        // resumes is logged and killed by its own number.
        QObject::connect(process, &QProcess::started, this, [this, process] {
            if (process == _process) {
                _pid = process->processId();
            }
        });
        guardChildProcess(*process);
        // Set before start(), because the handlers ignore signals from a process that is not
        // _process. The number goes back to 0 so that disconnect() cannot kill by the number of an
        // earlier process.
        _process = process;
        _pid = 0;
        // The decoders keep the bytes of a character cut by a read: of the two bytes C3 A9 for é,
        // a lone C3 gives no text until A9 comes. New decoders drop what an earlier process left
        // half read.
        _stdoutDecoder = QStringDecoder(QStringConverter::Utf8);
        _stderrDecoder = QStringDecoder(QStringConverter::Utf8);

        const QString path = getPlinkExePath();
        const QStringList arguments = getPlinkParameters();
        _addDebugLog(QStringLiteral("start plink ") + path + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        // plink's own waits while connecting last as long as this session's limit.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PALLASTRO_CONNECT_TIMEOUT"), QString::number(_secondsTimeout));
        process->setProcessEnvironment(environment);
        process->start(path, arguments);
        auto waitStarted = waitUntilStarted(process);
        const bool started = co_await std::move(waitStarted);
        if (!self || self->_startCount != start) {
            co_return false;
        }
        if (self->_process != process) {
            // plink ran and has already ended (a refused port, a fatal error),
            // and its exit was handled as any session's end: a quick outcome
            // of the attempt, not a failed start.
            co_return true;
        }
        if (started) {
            _pid = process->processId();
        } else {
            failure = process->errorString();
            _process = nullptr;
            QObject::disconnect(process, nullptr, this, nullptr);
            process->deleteLater();
        }
    }

    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("plink start failed, ") + failure;
        _addErrorLog(text);
        clearKeyFile();
        _onConnected(false, text);
        if (self && self->_startCount == start) {
            _setStatus(PuttyClientStatus::emExited);
        }
        co_return false;
    }

    _addDebugLog(QStringLiteral("plink started:pid: ") + QString::number(_pid));
    // On a busy event loop plink's first output may have been handled before
    // this resumed: a session already connected needs no time-out, which
    // would only wake it later.
    if (_status == PuttyClientStatus::emConnecting) {
        _createConnectTimer();
    }
    co_return true;
}

void PuttyClient::_retireProcess()
{
    if (_exitCompleter) {
        // Ends the wait of an earlier disconnect(). Since _exitCompleter no longer holds its
        // waiter, that call returns when it resumes without setting the status of the new start.
        _exitCompleter->complete(-1);
        _exitCompleter.reset();
    }
    _killWatchdog.stop();
    _stderrProcessor.reset();
    if (!_process) {
        return;
    }
    QProcess* old = std::exchange(_process, nullptr);
    // Cut before the kill, so the old process's exit does not reach _onProcessFinished() and
    // cannot end the new session.
    QObject::disconnect(old, nullptr, this, nullptr);
    // Its key file goes with it: the new start converts the key again.
    clearKeyFile();
    if (old->state() == QProcess::NotRunning) {
        old->deleteLater();
        return;
    }
    _addDebugLog(QStringLiteral("kill the previous plink process,pid:") + QString::number(_pid));
    QObject::connect(old, &QProcess::finished, old, &QObject::deleteLater);
    if (_pid > 0) {
        ::kill(static_cast<pid_t>(_pid), SIGKILL);
    }
}

void PuttyClient::_onStdout(QProcess* source)
{
    if (source != _process) {
        return;
    }
    const QString piece = _stdoutDecoder.decode(source->readAllStandardOutput());
    if (piece.isEmpty()) {
        return;
    }
    // Qt has read all that was waiting in the pipe: the piece goes on at
    // once, so a typed key's echo is not held back. A burst arrives as a few
    // large pieces, and the view paints them together in its next frame.
    _processStdinMessage(piece);
}

void PuttyClient::_onStderr(QProcess* source)
{
    if (source != _process) {
        return;
    }
    const QString piece = _stderrDecoder.decode(source->readAllStandardError());
    if (!piece.isEmpty()) {
        _stderrProcessor.processMessage(piece);
    }
}

void PuttyClient::_onProcessFinished(QProcess* source)
{
    if (source != _process) {
        return;
    }
    const int code = exitCodeOf(*source);
    // What plink wrote before it ended comes first: a refused connection is a
    // "FATAL ERROR:" line and an exit at once, and it must end the attempt as
    // failed, not as a plain disconnection with the error shown afterwards.
    QPointer<PuttyClient> self(this);
    _onStdout(source);
    if (!self || _process != source) {
        return;
    }
    _onStderr(source);
    _stderrProcessor._sendMessage();
    if (!self || _process != source) {
        return;
    }
    _addDebugLog(QStringLiteral("plink exited:pid: ") + QString::number(_pid) + QStringLiteral(",exitCode:")
                 + QString::number(code));
    clearKeyFile();
    // Cleared before _onExit(), so a start made in a callback finds no old process to retire, and
    // a _connect() still waiting can tell that plink has already ended.
    _process = nullptr;
    source->deleteLater();
    _onExit(code);
}

// Runs the disconnected callback for failed attempts too: a refused connection first reports a
// failed connect through _onMesage() and then a disconnection from here. After a kill, the status
// passes through emDisconnected and emExited before the waiting disconnect() resumes and sets
// emDisconnected again, unless a newer start took over.
void PuttyClient::_onExit(int code)
{
    _addDebugLog(QStringLiteral("on plink process exited,"));
    if (_exitCompleter) {
        _exitCompleter->complete(code);
    }
    const quint64 start = _startCount;
    QPointer<PuttyClient> self(this);
    _onDisconnected();
    // A callback may have started plink again: that start owns the status now.
    if (self && _startCount == start) {
        _setStatus(PuttyClientStatus::emExited);
    }
}

// Notes which prompt plink is waiting at and cuts its marker from the text to be shown. The flag
// holds until send() passes on a line end.
bool PuttyClient::_takePromptMarker(QString& text)
{
    // A piece with both markers counts as the user-name prompt only.
    if (text.contains(kUsernameMarker)) {
        _isUsernamePrompt = true;
        text.remove(kUsernameMarker);
        return true;
    }
    if (text.contains(kPasswordMarker)) {
        _isPasswordPrompt = true;
        text.remove(kPasswordMarker);
        return true;
    }
    return false;
}

// The input is what plink wrote to its stdout. A piece that held nothing but a marker goes on as
// empty text: it still turns emConnecting into emConnected, without which send() would drop the
// user's answer.
void PuttyClient::_processStdinMessage(const QString& piece)
{
    QString text = piece;
    _takePromptMarker(text);
    _onMesage(1, text);
}

void PuttyClient::_processStderrMesage(const QString& piece)
{
    _addDebugLog(QStringLiteral("process stderr output:") + piece);
    QString text = piece;
    // A prompt marker skips the host key tests. Those return early because text passed on at level
    // 1 would mark the session as connected before the host key is settled.
    if (!_takePromptMarker(text)) {
        if (text.contains(kHostKeyQuestion)) {
            _onAsk();
            return;
        }
        if (text.contains(kHostKeyWarning)) {
            return;
        }
    }
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace()) {
        ++first;
    }
    text.remove(0, first);
    if (text.startsWith(kErrorMarker)) {
        _onMesage(2, text.mid(kErrorMarker.size()));
        return;
    }
    if (text.startsWith(kFatalMarker)) {
        _onMesage(3, text.mid(kFatalMarker.size()));
        return;
    }
    // Text before the notice is kept, the notice and what follows it are dropped: "abcCOMMAND
    // NOTIFY:x" gives notice 3 and shows "abc".
    const qsizetype notice = text.indexOf(kNoticeMarker);
    if (notice == 0) {
        return;
    }
    if (notice > 0) {
        text.truncate(notice);
    }
    _onMesage(1, text);
}

void PuttyClient::_onAsk()
{
    // Unknown host keys are trusted on first use; plink itself refuses a
    // changed one without asking.
    write(QStringLiteral("y"));
}

// Level 0 is the client's own progress text, 1 is terminal output, 2 and 3 are errors. An error
// while connecting fails the attempt, later it goes to the error callback; in neither case does it
// reach the message callback. Level 1 text while connecting first reports success, so the owner
// hears of the connection before its first output.
void PuttyClient::_onMesage(int level, const QString& text)
{
    if (level == 2 || level == 3) {
        if (_status == PuttyClientStatus::emConnecting) {
            _onConnected(false, text);
        } else {
            _onError(-1, text);
        }
        return;
    }
    if (level == 1 && _status == PuttyClientStatus::emConnecting) {
        QPointer<PuttyClient> self(this);
        _onConnected(true, QString());
        if (!self) {
            return;
        }
    }
    if (_onMessageCallback) {
        _onMessageCallback(level, text);
    }
}

void PuttyClient::_onConnected(bool success, const QString& message)
{
    _addDebugLog(QStringLiteral("onConnected called"));
    // The status comes first, since send() called from the callback is ignored unless it is
    // emConnected. The timer stops before the callback too, so it cannot cut off an attempt
    // started there.
    _setStatus(success ? PuttyClientStatus::emConnected : PuttyClientStatus::emDisconnected);
    _cancelConnectTimer();
    if (_onConnectedCallback) {
        _onConnectedCallback(success, message);
    }
}

void PuttyClient::_onDisconnected()
{
    _addDebugLog(QStringLiteral("_onDisconnected called"));
    _setStatus(PuttyClientStatus::emDisconnected);
    if (_onDisconnectedCallback) {
        _onDisconnectedCallback();
    }
}

void PuttyClient::_onError(int code, const QString& message)
{
    _addDebugLog(QStringLiteral("onError called,code:") + QString::number(code) + QStringLiteral(",err:") + message);
    if (_onErrorCallback) {
        _onErrorCallback(code, message);
    }
}

void PuttyClient::_setStatus(PuttyClientStatus status)
{
    _status = status;
    if (_onStatusChanged) {
        _onStatusChanged();
    }
}

QCoro::Task<bool> PuttyClient::disconnect()
{
    _addDebugLog(QStringLiteral("begin disconnect"));
    if (!isLive()) {
        _addDebugLog(QStringLiteral("cann't do disconnect,because status =") + toString(_status));
        co_return false;
    }
    _setStatus(PuttyClientStatus::emDisconnecting);
    // Shared with _exitCompleter, so the waiter outlives a new start or the client's end while
    // this coroutine awaits it. Comparing the two pointers afterwards shows whether this stop is
    // still the current one.
    auto waiter = std::make_shared<PlinkExitWaiter>();
    _exitCompleter = waiter;
    const qint64 pid = _process ? _pid : 0;
    _addDebugLog(QStringLiteral("begin kill the plink process,pid:") + QString::number(pid));
    // The number must be positive: kill() with 0 would signal the application's own process group.
    // On failure the waiter completes at once, and since its signal is queued it still arrives
    // after the await below has begun.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        waiter->complete(-1);
        _addErrorLog(QStringLiteral("faild to kill the plink process,pid:") + QString::number(pid));
    } else {
        _killWatchdog.start(_timings.killWatchdog);
    }
    QPointer<PuttyClient> self(this);
    auto completed = qCoro(waiter.get(), &PlinkExitWaiter::completed);
    co_await std::move(completed);
    // Gone, or a newer start took over while we waited: nothing left to set.
    if (!self || self->_exitCompleter != waiter) {
        co_return true;
    }
    _killWatchdog.stop();
    _exitCompleter.reset();
    _setStatus(PuttyClientStatus::emDisconnected);
    _addDebugLog(QStringLiteral("disconnected done."));
    co_return true;
}

void PuttyClient::_onKillWatchdog()
{
    // A process that has not reported its exit stays in _process: if it ends later,
    // _onProcessFinished() still handles it, otherwise the next _connect() retires it.
    if (_exitCompleter && !_exitCompleter->isCompleted()) {
        _exitCompleter->complete(-1);
        _addErrorLog(QStringLiteral("kill plink wait timeout,go to next step."));
    }
}

void PuttyClient::_createConnectTimer()
{
    _addDebugLog(QStringLiteral("timer created"));
    _connectTimer.start(std::chrono::seconds(_secondsTimeout));
}

void PuttyClient::_cancelConnectTimer()
{
    _addDebugLog(QStringLiteral("timer canceled"));
    _connectTimer.stop();
}

void PuttyClient::_onConnectTimeout()
{
    _addDebugLog(QStringLiteral("timer excuted"));
    if (_status != PuttyClientStatus::emConnecting) {
        return;
    }
    // The order matters: disconnect() runs at once up to its wait, so plink is killed while the
    // status still counts as live. After _onConnected(false) the status is emDisconnected, and
    // disconnect() would refuse and leave plink running.
    detach(disconnect());
    _onConnected(false, QStringLiteral("connection timeout"));
}

// Drops the text unless the session is connected. At a user-name prompt, bob followed by CR shows
// b, o, b and a line break; at a password prompt nothing is shown. Either way plink receives bob
// followed by LF.
void PuttyClient::send(const QString& text)
{
    if (_status != PuttyClientStatus::emConnected) {
        return;
    }
    QString data = text;
    if (_isUsernamePrompt || _isPasswordPrompt) {
        if (_isUsernamePrompt) {
            // plink does not echo what answers its prompts; a user name is
            // shown as typed, a password never.
            QPointer<PuttyClient> self(this);
            for (qsizetype i = 0; i < text.size() && self;) {
                if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n')) {
                    _onMesage(1, QStringLiteral("\r\n"));
                    break;
                }
                // A character outside the basic plane takes two QChars; both go in one message so
                // the terminal does not get half of it.
                const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                _onMesage(1, text.mid(i, width));
                i += width;
            }
            if (!self) {
                return;
            }
        }
        // plink reads a prompt's answer as a line: it ends at the first CR
        // or LF (a pasted block may bring either).
        qsizetype end = 0;
        while (end < data.size() && data.at(end) != QLatin1Char('\r') && data.at(end) != QLatin1Char('\n')) {
            ++end;
        }
        // Without a line end the answer is still being typed, key by key: the flags stay and the
        // next call is handled as part of it. What follows the first line end in a pasted block
        // goes out unchanged.
        if (end < data.size()) {
            data[end] = QLatin1Char('\n');
            _isUsernamePrompt = false;
            _isPasswordPrompt = false;
        }
    }
    write(data);
}

// Has no status check, unlike send(): _onAsk() has to answer while the session is still
// connecting. Without a process the text is dropped.
void PuttyClient::write(const QString& text)
{
    if (!_process) {
        return;
    }
    if (_process->write(text.toUtf8()) < 0) {
        _addErrorLog(QStringLiteral("write plink stdin exeption:") + _process->errorString());
    }
}

void PuttyClient::setTermSize(int columns, int rows)
{
    _columns = columns;
    _rows = rows;
    sendTerminalSize();
}

void PuttyClient::sendTerminalSize()
{
    // At a prompt plink would read this command as part of the answer. The call is dropped, not
    // queued; the stored size remains for a later call or for the arguments of the next start.
    if (_status != PuttyClientStatus::emConnected || _isUsernamePrompt || _isPasswordPrompt || !_columns || !_rows) {
        return;
    }
    const QString columns = QString::number(*_columns);
    const QString rows = QString::number(*_rows);
    _addDebugLog(QStringLiteral("send terminal size ") + columns + QLatin1Char(' ') + rows);
    write(QStringLiteral("$$set_term_size(") + columns + QLatin1Char(',') + rows + QStringLiteral(");"));
}

// For SSH to port 22 with user bob and nothing else set, this gives -ssh -load
// non-launchable-session, the host, -l bob -P 22. The password is not among the arguments, which
// _connect() also writes to the debug log.
QStringList PuttyClient::getPlinkParameters() const
{
    QStringList arguments;
    arguments << (_protocol == ConnProtocol::emTelnet ? QStringLiteral("-telnet") : QStringLiteral("-ssh"));
    arguments << QStringLiteral("-load") << QStringLiteral("non-launchable-session");
    arguments << _host;
    if (!_userName.isEmpty()) {
        arguments << QStringLiteral("-l") << _userName;
    }
    arguments << QStringLiteral("-P") << QString::number(_port);
    if (!_keyFile.isEmpty() && _protocol == ConnProtocol::emSsh) {
        arguments << QStringLiteral("-i") << _keyFile;
    }
    if (_columns) {
        arguments << QStringLiteral("-W") << QString::number(*_columns);
    }
    if (_rows) {
        arguments << QStringLiteral("-H") << QString::number(*_rows);
    }
    if (_preferKnownHostkeys.value_or(false)) {
        arguments << QStringLiteral("-prefer-known-hostkeys");
    }
    return arguments;
}

QString PuttyClient::getPlinkExePath()
{
    return app.fileSys->getBinDir() + QStringLiteral("plink");
}

// Deletes the converted key from disk. With the path emptied, the next _connect() converts
// _keyText again instead of passing a file that is gone.
void PuttyClient::clearKeyFile()
{
    if (!_keyFile.isEmpty()) {
        QFile::remove(_keyFile);
    }
    _keyFile.clear();
}

QString PuttyClient::_logSuffix() const
{
    return QStringLiteral(",connection:") + _host + QLatin1Char(':') + QString::number(_port) + QLatin1Char(',')
           + toString(_protocol) + QStringLiteral(",object:") + QString::number(_objectId);
}

void PuttyClient::_addDebugLog(const QString& text) const
{
    if (app.log) {
        app.log->debug(Logs::putty, text + _logSuffix());
    }
}

void PuttyClient::_addErrorLog(const QString& text) const
{
    if (app.log) {
        app.log->error(Logs::putty, text + _logSuffix());
    }
}
