#pragma once

#include "mgr/network_setting_mgr.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class DialogRoute;
class AutoLoginFrame;
class PuttyClient;
class QPlainTextEdit;
class QTimer;
struct LoginContext;

enum class TestConnStatus { TEST_INIT, TEST_CONNECTED, TEST_CONNECT_FAILED, TEST_DICONNECTD, TEST_TIMEOUT, TEST_COMPLETE };

// Tries a real login to a jump box with its own settings and shows, line by
// line, what happens, ending with one verdict. One plink session answers the
// jump box's prompts by its login script; there is no terminal.
class JumpboxTestPage : public QWidget {
    Q_OBJECT
public:
    JumpboxTestPage(DialogRoute* route, NetworkSettingMgr::JumpboxPtr jumpbox, QWidget* parent = nullptr);
    ~JumpboxTestPage() override;

    static QCoro::Task<> show(QWidget* context, NetworkSettingMgr::JumpboxPtr jumpbox);
    QWidget* buildDialog();

    const QString& log() const { return _log; }
    TestConnStatus status() const { return _status; }
    bool loggedIn() const { return _loggedIn; }
    int timeoutSeconds() const { return _timeout; }
    PuttyClient* client() const { return _client.get(); }

    // Ends the session (plink is killed) and stops every handler: nothing is
    // logged once the dialog is closing.
    void dispose();

signals:
    void logChanged();

private:
    void onConnected(bool ok, const QString& error);
    void onMessage(int level, const QString& text);
    bool onOutputCommand(const QString& text, const LoginContext& context);
    void onTimer();
    void onError(int code, const QString& text);
    void onDisConnected();
    void checkTestResult();
    void _appendResult(const QString& text);
    void _resetTimer(int milliseconds);

    QPointer<DialogRoute> _route;
    NetworkSettingMgr::JumpboxPtr _jumpbox;
    QString _log;
    QPlainTextEdit* _view = nullptr;
    // Shared with a disconnect still in flight when the page goes.
    std::shared_ptr<PuttyClient> _client;
    std::unique_ptr<AutoLoginFrame> _autoLoginFrame;
    // Output after the last complete line.
    QString _pendingOutput;
    static constexpr qsizetype maxPendingOutput = 4096;
    QString _outputPrefix;
    TestConnStatus _status = TestConnStatus::TEST_INIT;
    bool _loggedIn = false;
    bool _disposed = false;
    int _timeout = 10;
    QTimer* _timer = nullptr;
};
