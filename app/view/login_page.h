#pragma once

#include "net/login_model.h"
#include "net/login_rsp.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DialogRoute;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class TQTextField;

// The full-window screen on which the user logs in: server address with the
// single-sign-on servers it offers, user name and password, and a second
// page for the one-time code. It drives the LoginModel flows, asks the
// trust and version questions, and logs in by itself with a launch link.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // Delays of the page; shortened by tests.
    struct Timings {
        int addressEditMs = 1000;  // quiet time after the last key before the SSO list is asked for
        int startRefreshMs = 200;  // SSO list at start
        int ssoPollMs = 2000;      // single-sign-on token polls
        int ssoLimitMs = 120000;   // the single-sign-on wait box closes after this
        int backToLoginMs = 200;   // after the timed-out code message
        int pageSlideMs = 300;     // the pager's slide between the login and code pages
        int helpTipMs = 100;       // hover time before the code page's help tip shows
    };
    static void setTimingsForTests(const Timings& timings);
    static Timings timings();

    // Pushes the page over the context's window unless a login page is open
    // already (then nothing happens, and onClosed is never called). onClosed
    // runs once the page is gone. True when the page was opened.
    static bool open(QWidget* context, LoginModel model, std::function<void()> onClosed);
    static bool isOpen();

    LoginPage(DialogRoute* route, LoginModel model, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginModel& model() { return *_model; }
    int currentPage() const;
    bool ssoOnly() const { return _ssoOnly; }
    const QList<SSOInfo>& ssoList() const { return _ssoList; }
    bool loadingShown() const { return _loadingShown; }
    bool codeFailedShown() const { return _codeFailedShown; }
    int ssoRefreshCount() const { return _ssoRefreshes; }
    // True while the pager slides from one page to the other.
    bool pageSliding() const { return _slide != nullptr; }

    TQTextField* urlField() const { return _urlField; }
    TQTextField* userField() const { return _userField; }
    TQTextField* passwordField() const { return _passwordField; }
    TQTextField* codeField() const { return _codeField; }
    QLabel* greeting() const { return _greeting; }
    QPushButton* loginButton() const { return _loginButton; }

    // The greeting of the code page for a user name.
    static QString greetingFor(const QString& userName);
    // The address the browser opens for a single sign-on with the server.
    static QString ssoAddress(const QString& apiAddress, const QString& alias, const QString& ticket);

    QCoro::Task<> refreshSSO(bool showErrors, bool retryTrust = true);
    QCoro::Task<> onPressedLogin();
    QCoro::Task<> onPressedVerifyOtp();
    QCoro::Task<> onPressedSkipMfaInit();
    QCoro::Task<> onTapSSO(int index);
    // A launch-link login; `delivered` when the link came over the local socket.
    QCoro::Task<> launchLogin(bool delivered);

    QCoro::Task<bool> askTrustCert();
    QCoro::Task<bool> askUseVersion(QString clientVersion, QString serverVersion);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBanner();
    QWidget* buildLoginPage();
    QWidget* buildCodePage();
    void rebuildSsoArea();
    void goToPage(int page);
    void closePage();

    void beginLoading();
    void endLoading();

    QCoro::Task<> start();
    // Runs a login request under the progress box; null when the page went
    // or the user closed the box meanwhile (the flow is abandoned).
    QCoro::Task<std::shared_ptr<WebRsp>> withLoading(std::function<QCoro::Task<std::shared_ptr<WebRsp>>()> start);
    QCoro::Task<> handleLoginResult(std::shared_ptr<WebRsp> rsp);
    QCoro::Task<> handleOtpResult(LoginVerifyOtpRsp rsp);
    QCoro::Task<> showMfaInit(std::shared_ptr<LoginRsp> rsp);
    QCoro::Task<> pollSSO(QString ticket, QPointer<DialogRoute> wait);
    QCoro::Task<> ssoLogin(QString token);
    QCoro::Task<> autoLoginOnce(LaunchInfo info, bool mayTrust);

    DialogRoute* _route;
    // Shared with the flows it runs, which may end after the page.
    std::shared_ptr<LoginModel> _model;
    bool _ssoOnly = false;
    QList<SSOInfo> _ssoList;
    QString _ssoTicket;
    int _addressEdits = 0;
    bool _codeFailedShown = false;
    bool _loadingShown = false;
    int _ssoRefreshes = 0;
    bool _ssoTokenTaken = false;
    QPointer<DialogRoute> _loading;

    QStackedWidget* _pager = nullptr;
    TQTextField* _urlField = nullptr;
    TQTextField* _userField = nullptr;
    TQTextField* _passwordField = nullptr;
    TQTextField* _codeField = nullptr;
    QLabel* _greeting = nullptr;
    QLabel* _codeFailed = nullptr;
    QPushButton* _loginButton = nullptr;
    QWidget* _ssoArea = nullptr;
    QWidget* _credentials = nullptr;
    QWidget* _orRow = nullptr;
    QWidget* _welcomeSpace = nullptr;

    std::optional<QPoint> _swipeStart;
    QPointer<QPropertyAnimation> _slide;
};
