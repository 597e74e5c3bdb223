/*
 * Tests a jump box by logging in over a real session and judging how far the login script gets.
 * The constructor starts the time-out, builds the script and connects. Session output then reaches
 * onMessage(), which feeds the script; a step that fires calls onOutputCommand(), which types the
 * answer, notes a completed login in _loggedIn and restarts the timer. A failed connection, an
 * error, a disconnect or the timer leads to checkTestResult(), where TEST_COMPLETE limits the
 * verdict to one. The client can outlive the page, so dispose() silences its callbacks first.
 */
#include "view/credential/jumpbox_test_page.h"

#include "app.h"
#include "autologin/auto_login_exception.h"
#include "autologin/auto_login_frame.h"
#include "autologin/login_script.h"
#include "autologin/login_script_builder.h"
#include "putty/putty_client.h"
#include "putty/putty_conn_option.h"
#include "util/config.h"
#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Takes the client by value, so the coroutine keeps it alive until the disconnect ends, even after
// the page has let go of it.
QCoro::Task<> endSession(std::shared_ptr<PuttyClient> client)
{
    auto stopping = client->disconnect();
    co_await std::move(stopping);
}

// Twelve-hour time without a day half: 00:05:09 gives "12:05:09" and 13:05:09 gives "01:05:09".
QString clockText()
{
    const QTime now = QTime::currentTime();
    int hour = now.hour() % 12;
    if (hour == 0) {
        hour = 12;
    }
    return QStringLiteral("%1:%2:%3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(now.minute(), 2, 10, QLatin1Char('0'))
        .arg(now.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

JumpboxTestPage::JumpboxTestPage(DialogRoute* route, NetworkSettingMgr::JumpboxPtr jumpbox, QWidget* parent)
    : QWidget(parent), _route(route), _jumpbox(std::move(jumpbox))
{
    setObjectName(QStringLiteral("jumpboxTestPage"));
    setFixedSize(640, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _view = new QPlainTextEdit;
    _view->setObjectName(QStringLiteral("jumpboxTestLog"));
    _view->setReadOnly(true);
    _view->setFont(Themes::defaultTextStyle());
    _view->setStyleSheet(WidgetSpec::borderDecoration().styleSheetFor(QStringLiteral("jumpboxTestLog")));
    column->addWidget(_view);

    const int configured = app.config ? app.config->getJumpboxTestTimeout() : 10;
    // A negative setting falls back to 10 seconds, as a missing configuration does; 0 is kept.
    _timeout = configured < 0 ? 10 : configured;
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &JumpboxTestPage::onTimer);
    // Started before the connection, so the limit also covers connecting and the wait for the
    // first prompt.
    _timer->start(_timeout * 1000);

    try {
        _autoLoginFrame = LoginScriptBuilder::buildLoginScriptByJumpbox(*_jumpbox);
    } catch (const AutoLoginException& e) {
        // Without a script there is nothing to run, so the verdict comes before any client exists.
        // The timer still fires later, but onTimer() returns on TEST_COMPLETE.
        _appendResult(e.toString());
        _status = TestConnStatus::TEST_CONNECT_FAILED;
        checkTestResult();
        return;
    }
    // The page owns the frame, so a plain `this` does for this callback, unlike those of the
    // client below.
    _autoLoginFrame->onOutput = [this](const QString& text, const LoginContext& context) {
        return onOutputCommand(text, context);
    };

    const PuttyConnOption option = ConnOptionBuilder::buildFromJumpbox(*_jumpbox);
    _outputPrefix = (option.protocol == ConnProtocol::emTelnet ? QStringLiteral("Telnet login to Jumpbox ")
                                                               : QStringLiteral("SSH login to Jumpbox "))
        + _jumpbox->ipAddr;
    _appendResult(_outputPrefix);
    _status = TestConnStatus::TEST_INIT;

    // The callbacks test both conditions because a QPointer is not yet cleared while the page's
    // destructor runs, whereas _disposed is set by then.
    QPointer<JumpboxTestPage> self(this);
    _client = std::make_shared<PuttyClient>(
        option.protocol,
        [self](bool ok, const QString& error) {
            if (self && !self->_disposed) {
                self->onConnected(ok, error);
            }
        },
        [self] {
            if (self && !self->_disposed) {
                self->onDisConnected();
            }
        },
        [self](int code, const QString& text) {
            if (self && !self->_disposed) {
                self->onError(code, text);
            }
        },
        [self](int level, const QString& text) {
            if (self && !self->_disposed) {
                self->onMessage(level, text);
            }
        });
    detach(_client->connect(option.host, option.keyText, option.password, option.port, option.userName));
}

// Covers a page destroyed without its close handler; after an earlier dispose() the call returns
// at once.
JumpboxTestPage::~JumpboxTestPage()
{
    dispose();
}

QCoro::Task<> JumpboxTestPage::show(QWidget* context, NetworkSettingMgr::JumpboxPtr jumpbox)
{
    auto shown = UtilWidgets::normalShowDialog<bool>(
        [jumpbox](DialogRoute* route) { return (new JumpboxTestPage(route, jumpbox))->buildDialog(); }, context);
    co_await std::move(shown);
}

QWidget* JumpboxTestPage::buildDialog()
{
    QPointer<JumpboxTestPage> self(this);
    QPointer<DialogRoute> route(_route);
    // The session is ended before the route closes, so no late callback logs into a closing
    // dialog.
    return UtilWidgets::normalDialog(_route, this, QStringLiteral("Test Jumpbox"), {}, [self, route] {
        if (self) {
            self->dispose();
        }
        if (route) {
            route->pop();
        }
    });
}

void JumpboxTestPage::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before the disconnect starts, so a callback that it triggers is already ignored.
    _disposed = true;
    // A late time-out would otherwise write into a closed page.
    _timer->stop();
    if (_client) {
        // Moving the pointer out leaves _client null, which also stops the sending loop in
        // onOutputCommand().
        detach(endSession(std::move(_client)));
    }
}

void JumpboxTestPage::_appendResult(const QString& text)
{
    _log += clockText() + QLatin1Char(' ') + text + QLatin1Char('\n');
    // Setting the whole text puts the view back at the top, so the cursor is moved to the end to
    // keep the newest line in sight.
    _view->setPlainText(_log);
    _view->moveCursor(QTextCursor::End);
    emit logChanged();
}

void JumpboxTestPage::_resetTimer(int milliseconds)
{
    _timer->stop();
    _timer->start(milliseconds);
}

void JumpboxTestPage::onConnected(bool ok, const QString& error)
{
    if (_status == TestConnStatus::TEST_COMPLETE) {
        return;
    }
    _status = ok ? TestConnStatus::TEST_CONNECTED : TestConnStatus::TEST_CONNECT_FAILED;
    QString line = QStringLiteral("Connect to Jumpbox ") + _jumpbox->ipAddr
        + (ok ? QStringLiteral(" successfully") : QStringLiteral(" failed"));
    if (!error.isEmpty()) {
        line += QStringLiteral(" ,error:") + error;
    }
    _appendResult(line);
    // A successful connection brings no verdict yet, because the login is still to come.
    if (!ok) {
        checkTestResult();
    }
}

// For example, "Welcome\r\nlog" offers "Welcome" as a line and "log" as the tail, which stays
// pending. When "in:" follows, the tail is offered as "login:"; if a step fires on it, the tail is
// cleared.
void JumpboxTestPage::onMessage(int, const QString& text)
{
    if (!_autoLoginFrame || text.isEmpty()) {
        return;
    }
    // Without a terminal the script reads the output as lines: each complete
    // line, then the unfinished last one, where prompts stand. Text that made
    // a step fire is not offered again.
    _pendingOutput += text;
    qsizetype end;
    while ((end = _pendingOutput.indexOf(QLatin1Char('\n'))) >= 0) {
        QString line = _pendingOutput.left(end);
        _pendingOutput.remove(0, end + 1);
        line.remove(QLatin1Char('\r'));
        _autoLoginFrame->input(line);
    }
    QString tail = _pendingOutput;
    tail.remove(QLatin1Char('\r'));
    if (_autoLoginFrame->input(tail)) {
        _pendingOutput.clear();
    }
    // A device that never ends its line must not make the tail grow forever.
    if (_pendingOutput.size() > maxPendingOutput) {
        // The end is kept because a prompt stands there: of 5000 characters the first 904 are
        // dropped.
        _pendingOutput = _pendingOutput.right(maxPendingOutput);
    }
}

bool JumpboxTestPage::onOutputCommand(const QString& text, const LoginContext& context)
{
    if (_disposed) {
        return true;
    }
    // Typed one character at a time, as a user would.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!_client) {
            break;
        }
        _client->send(text.mid(i, 1));
    }
    // The prompt that fired the step tells which answer was sent. The first match below wins, so
    // the order counts if two prompts are equal.
    const QString& prompt = context.item.expectStr;
    const auto quoted = [](const QString& value) { return QLatin1Char('"') + value + QLatin1Char('"'); };
    QString typed = text;
    if (typed.endsWith(QLatin1Char('\r'))) {
        typed.chop(1);
    }
    if (prompt == _jumpbox->loginPrompt) {
        _appendResult(QStringLiteral("Sending username:") + quoted(_jumpbox->userName));
    } else if (prompt == _jumpbox->passwordPrompt) {
        _appendResult(QStringLiteral("Sending password:") + quoted(QString(_jumpbox->password.size(), QLatin1Char('*'))));
    } else if (prompt == _jumpbox->enablePrompt) {
        _appendResult(QStringLiteral("Sending ") + quoted(typed) + QStringLiteral(" command"));
        _loggedIn = true;
    } else if (prompt == _jumpbox->commandPrompt) {
        _appendResult(QStringLiteral("Sending ") + quoted(typed) + QStringLiteral(" command"));
        // With an enable prompt configured, the command prompt is only halfway and the login
        // counts once the enable prompt appears.
        if (_jumpbox->enablePrompt.isEmpty()) {
            _loggedIn = true;
        }
    }
    // Before the login each answer grants the full time-out again, so with 10 seconds a login of
    // several steps may take longer in total. Afterwards one second without a further step ends
    // the test.
    _resetTimer(_loggedIn ? 1000 : _timeout * 1000);
    return true;
}

// Also the normal end of a successful test. The verdict is written before the session is closed,
// so onDisConnected() finds TEST_COMPLETE and stays silent.
void JumpboxTestPage::onTimer()
{
    _timer->stop();
    if (_status == TestConnStatus::TEST_COMPLETE) {
        return;
    }
    _status = TestConnStatus::TEST_TIMEOUT;
    checkTestResult();
    if (_client) {
        detach(endSession(_client));
    }
}

void JumpboxTestPage::onError(int, const QString& text)
{
    // After a login the error text is left out and the verdict is still success.
    if (!_loggedIn) {
        _appendResult(_outputPrefix + QStringLiteral(" error:") + text);
    }
    checkTestResult();
}

void JumpboxTestPage::onDisConnected()
{
    // Only the loss of an established connection counts; a disconnect before that or after the
    // verdict is ignored.
    if (_status != TestConnStatus::TEST_CONNECTED) {
        return;
    }
    _status = TestConnStatus::TEST_DICONNECTD;
    _appendResult(_outputPrefix + QStringLiteral(" is disconnected"));
    checkTestResult();
}

void JumpboxTestPage::checkTestResult()
{
    if (_status == TestConnStatus::TEST_COMPLETE) {
        return;
    }
    if (_status == TestConnStatus::TEST_TIMEOUT && !_loggedIn) {
        _appendResult(QStringLiteral("CLI timeout(%1) seconds, disconnect to Jumpbox ").arg(_timeout) + _jumpbox->ipAddr);
        _appendResult(_outputPrefix + QStringLiteral(" is disconnected\r\n"));
    }
    // The verdict rests on _loggedIn alone, so a time-out or disconnect after the login still
    // counts as success.
    _appendResult(_loggedIn ? QStringLiteral("---Jumpbox is tested successfully---")
                            : QStringLiteral("---Jumpbox is tested unsuccessfully---"));
    _status = TestConnStatus::TEST_COMPLETE;
}
