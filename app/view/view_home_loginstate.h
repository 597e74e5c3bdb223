#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

struct LoginModel;
class QHBoxLayout;
class QLabel;
#include <QMenu>
class QPushButton;

// The login indicator at the right of the home window's menu row. Logged out
// it is a "Login" button; logged in it shows the user's avatar and a button
// with the user's name whose menu shows the profile and offers "Log Out".
// It follows the login state and reloads the avatar at every change of it.
class HomeLoginState : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonNameLength = 15;
    static constexpr int menuNameLength = 30;
    static constexpr int profileValueLength = 100;

    explicit HomeLoginState(QWidget* parent = nullptr);

    // The loaded avatar picture's bytes (empty: none).
    const QByteArray& avatar() const { return _avatar; }

    // Present only while logged out / logged in respectively.
    QPushButton* loginButton() const { return _login; }
    QPushButton* menuButton() const { return _menuButton; }
    QLabel* avatarLabel() const { return _avatarLabel; }
    // The profile menu while it is open, else none.
    QMenu* shownMenu() const { return _menu.data(); }

    void onLoginPressed();
    // Opens the login page with the model; when the page closes, the devices
    // of a launch link still held are opened. Nothing while a page is open.
    static void openLoginPage(QWidget* context, LoginModel model);
    void toggleMenu();

    // The picture in a circle, or the user icon in blue when there is none.
    static QPixmap avatarPixmap(const QByteArray& bytes, int size);
    // The six profile lines, each cut to `max` characters (0: uncut).
    static QStringList profileLines(int max);

private:
    void onLoginChanged();
    void reloadAvatar();
    void redraw();
    QMenu* buildMenu();

    QByteArray _avatar;
    QHBoxLayout* _row = nullptr;
    QWidget* _content = nullptr;
    QPushButton* _login = nullptr;
    QPushButton* _menuButton = nullptr;
    QLabel* _avatarLabel = nullptr;
    QPointer<QMenu> _menu;
};
