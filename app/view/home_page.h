#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class HomeLoginState;
class HomeMenuBar;
class HomeTabView;
class HomeToolbar;
class QKeyEvent;

// The application's one main screen: the menu row with the login indicator
// at its right, the toolbar, and the session tabs filling the rest. It owns
// the global shortcuts, opens the login page after its first frame, and
// answers the window's close requests.
class HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* closeQuestion =
        "Are you sure you want to disconnect all connections and exit the Pallastro?";

    explicit HomePage(QWidget* parent = nullptr);

    HomeMenuBar* menuBar() const { return _menuBar; }
    HomeLoginState* loginState() const { return _loginState; }
    HomeToolbar* toolbar() const { return _toolbar; }
    HomeTabView* tabView() const { return _tabView; }

    // The global shortcuts: Ctrl+N, Ctrl+M, Ctrl+Tab and Ctrl+Shift+Tab, and
    // the menu bar's Alt letters and F10, on key-down and auto-repeat only.
    // True when the key was one of them.
    bool onEnterKey(const QKeyEvent* event);

    // A close request of the window: asks once when a session is live, runs
    // the quit steps when the answer allows closing, and yields whether the
    // window may go.
    QCoro::Task<bool> onCloseWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onListenConnectionMgr();
    // The login page over the page, once its first frame is on screen.
    static QCoro::Task<> openLoginPage(QWidget* context);

    bool _shown = false;
    bool _loginPending = false; // shown, but its first frame not painted yet
    HomeMenuBar* _menuBar = nullptr;
    HomeLoginState* _loginState = nullptr;
    HomeToolbar* _toolbar = nullptr;
    HomeTabView* _tabView = nullptr;
};
