/*
 * Shows the login state on the home window and gives access to logging in, the profile menu and
 * logging out. The changed signal of app.loginStatus runs onLoginChanged, which redraws at once
 * and then has reloadAvatar read the picture from disk and redraw again. redraw discards the old
 * content widget and builds either the login button or the avatar with the name button, so
 * pointers to these parts hold only until the next redraw. The bytes in _avatar are shared by the
 * loading code, the row and the menu.
 */
#include "view/view_home_loginstate.h"

#include "app.h"
#include "launcher.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "view/login_page.h"
#include "view/util_functions.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Closes the menu when the row it watches is clicked.
class CloseOnClick : public QObject {
public:
    // The row is the parent, so the filter lives exactly as long as the widget it watches and the
    // caller need not keep the pointer.
    CloseOnClick(QWidget* row, QMenu* menu) : QObject(row), _menu(menu) { row->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Acts on the release, not the press. Returning true ends the event here, so the row
        // itself does not handle the release as well.
        if (event->type() == QEvent::MouseButtonRelease && _menu) {
            _menu->close();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QMenu> _menu;
};

// Draws at twice the logical size: for size 24 it asks for 48 x 48 pixels, and the ratio of 2 set
// at the end makes them cover 24 x 24 again.
QPixmap userIcon(int size)
{
    const qreal ratio = 2.0;
    QPixmap icon = QIcon(assetImage(QStringLiteral("user.svg"))).pixmap(QSize(size, size) * ratio);
    QPixmap tinted(icon.size());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, icon);
    // SourceIn keeps the alpha already painted and replaces the colour, so the fill tints the
    // icon's shape and leaves its surroundings transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), WidgetSpec::primaryColor());
    painter.end();
    tinted.setDevicePixelRatio(ratio);
    return tinted;
}

// The label has no parent yet: the layout it is added to hands it to that layout's widget. The row
// and the menu both use this, each with its own size.
QLabel* makeAvatarLabel(const QByteArray& bytes, int size)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("avatar"));
    label->setFixedSize(size, size);
    label->setPixmap(HomeLoginState::avatarPixmap(bytes, size));
    label->setProperty("avatarKind", bytes.isEmpty() ? QStringLiteral("icon") : QStringLiteral("picture"));
    return label;
}

} // namespace

HomeLoginState::HomeLoginState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeLoginState"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 8, 0);
    _row->setSpacing(0);
    if (app.loginStatus) {
        // The connection goes with this widget.
        connect(app.loginStatus, &LoginStatus::changed, this, &HomeLoginState::onLoginChanged);
    }
    // The avatar is loaded at the first change only: before the first login
    // there is none to show.
    redraw();
}

// Bytes that cannot be decoded as an image are treated like empty ones and give the user icon, so
// a damaged picture file still leaves something to show.
QPixmap HomeLoginState::avatarPixmap(const QByteArray& bytes, int size)
{
    QPixmap picture;
    if (bytes.isEmpty() || !picture.loadFromData(bytes)) {
        return userIcon(size);
    }
    const qreal ratio = 2.0;
    QPixmap round(QSize(size, size) * ratio);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size * ratio, size * ratio));
    // The clip must be set before the picture is drawn. What falls outside the circle keeps the
    // transparent fill.
    painter.setClipPath(circle);
    painter.drawPixmap(round.rect(), picture.scaled(round.size(), Qt::KeepAspectRatioByExpanding,
                                                    Qt::SmoothTransformation));
    painter.end();
    // Set after painting, so the coordinates above are real pixels: with size 24 the circle is 48
    // wide. Set earlier, the painter would take them as logical units and draw at double size.
    round.setDevicePixelRatio(ratio);
    return round;
}

// Reads app.loginStatus without a check, so it may be called only when that exists. The order of
// the list is the order of the lines in both the menu and its tooltip.
QStringList HomeLoginState::profileLines(int max)
{
    const UserProfile& profile = app.loginStatus->profile;
    const QList<std::pair<const char*, QString>> fields{
        {"Email:", profile.email},
        {"Phone Number:", profile.phoneNumber},
        {"Department:", profile.department},
        {"Description:", profile.description},
        {"Expired after:", profile.expireDate},
        {"Login Server:", app.loginStatus->serverUrl},
    };
    QStringList lines;
    for (const auto& [caption, value] : fields) {
        lines.append(QLatin1String(caption) + QLatin1Char(' ') + (max > 0 ? StringHelper::ellipses(value, max) : value));
    }
    return lines;
}

// The first redraw switches between button and avatar without waiting for the file; for that
// moment the row still uses the previous _avatar bytes.
void HomeLoginState::onLoginChanged()
{
    redraw();
    reloadAvatar();
}

void HomeLoginState::reloadAvatar()
{
    app.log->info(Logs::main, QStringLiteral("load avatar image"));
    QFile file(app.fileSys->getAvatarFile(app.loginStatus->userId));
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        _avatar = file.readAll();
        app.log->info(Logs::main, QStringLiteral("refresh avatar image"));
    } else {
        // Drops the bytes of an earlier user when this one has no readable file; otherwise the old
        // picture would stay beside the new name.
        _avatar.clear();
    }
    redraw();
}

// Also runs from the constructor, when there is no menu and no content yet, hence the two checks.
void HomeLoginState::redraw()
{
    // An open menu was built from the profile as it was, so it is closed rather than left showing
    // old values.
    if (_menu) {
        _menu->close();
    }
    if (_content) {
        _row->removeWidget(_content);
        // Deletion waits for the event loop because a redraw can be set off while a button in the
        // old content is still handling its click.
        _content->deleteLater();
    }
    // Cleared first because only one branch below fills its pointers again; the others would go on
    // pointing into the content being deleted.
    _login = nullptr;
    _menuButton = nullptr;
    _avatarLabel = nullptr;
    _content = new QWidget;
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!app.loginStatus || !app.loginStatus->isLogin) {
        _login = new QPushButton(QStringLiteral("Login"));
        _login->setObjectName(QStringLiteral("loginButton"));
        _login->setStyleSheet(WidgetSpec::normalTextButtonStyle());
        _login->setFont(Themes::defaultTextStyle());
        _login->setCursor(Qt::PointingHandCursor);
        connect(_login, &QPushButton::clicked, this, &HomeLoginState::onLoginPressed);
        row->addWidget(_login);
    } else {
        _avatarLabel = makeAvatarLabel(_avatar, 24);
        row->addWidget(_avatarLabel);
        row->addSpacing(2);
        const QString name = app.loginStatus->userName;
        _menuButton = new QPushButton;
        _menuButton->setObjectName(QStringLiteral("userMenuButton"));
        _menuButton->setStyleSheet(WidgetSpec::normalTextButtonStyle());
        _menuButton->setCursor(Qt::PointingHandCursor);
        auto* inner = new QHBoxLayout(_menuButton);
        inner->setContentsMargins(4, 0, 4, 0);
        inner->setSpacing(2);
        auto* text = new QLabel(StringHelper::ellipses(name, buttonNameLength));
        text->setObjectName(QStringLiteral("userName"));
        text->setFont(Themes::defaultTextStyle());
        // Lets hover, press and release reach the button beneath, which then reacts over its whole
        // area.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(text);
        QLabel* expand = UtilWidgets::dropdownIcon();
        expand->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(expand);
        // A push button derives its size from its own text, which is empty here, and not from a
        // layout placed inside it. Without this minimum the name and arrow could be squeezed.
        _menuButton->setMinimumSize(inner->sizeHint());
        WidgetSpec::normalTooltip(_menuButton, name);
        connect(_menuButton, &QPushButton::clicked, this, &HomeLoginState::toggleMenu);
        row->addWidget(_menuButton);
    }
    _row->addWidget(_content);
}

void HomeLoginState::onLoginPressed()
{
    LoginModel model;
    model.fromConfig();
    openLoginPage(this, std::move(model));
}

// Static, with the context passed in, so it can be used without a HomeLoginState.
void HomeLoginState::openLoginPage(QWidget* context, LoginModel model)
{
    // The callback runs later, when the context may have been destroyed; the guard is null then
    // and nothing is started.
    QPointer<QWidget> guard(context);
    // The page itself refuses to open a second time.
    LoginPage::open(context, std::move(model), [guard] {
        if (guard) {
            detach(Launcher::addNewConnection(guard));
        }
    });
}

// Needs a logged-in state, since _menuButton and app.loginStatus are used unchecked. The button
// that triggers it exists only in that state.
void HomeLoginState::toggleMenu()
{
    if (_menu && _menu->isVisible()) {
        _menu->close();
        return;
    }
    QMenu* menu = buildMenu();
    // Remembered so that redraw can close the menu; the guarded pointer turns null by itself once
    // the menu is deleted.
    _menu = menu;
    menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
}

QMenu* HomeLoginState::buildMenu()
{
    // Made afresh at every opening, so it always shows the current profile.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("profileMenu"));
    // Closing deletes the menu together with its actions and row widgets, so repeated openings do
    // not pile up menus under this widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(WidgetSpec::normalMenuStyle());
    menu->setFont(Themes::defaultTextStyle());
    const QString name = app.loginStatus->userName;

    auto* user = new QWidget;
    user->setObjectName(QStringLiteral("profileUserRow"));
    auto* userRow = new QHBoxLayout(user);
    userRow->setContentsMargins(12, 5, 12, 5);
    userRow->setSpacing(5);
    userRow->addWidget(makeAvatarLabel(_avatar, 28));
    auto* userName = new QLabel(StringHelper::ellipses(name, menuNameLength));
    userName->setObjectName(QStringLiteral("profileUserName"));
    userName->setFont(WidgetSpec::textStyle(14, 700));
    WidgetSpec::normalTooltip(userName, name);
    userRow->addWidget(userName, 1);
    new CloseOnClick(user, menu);
    auto* userAction = new QWidgetAction(menu);
    // The widget action takes ownership of the row, which therefore goes with the menu.
    userAction->setDefaultWidget(user);
    menu->addAction(userAction);

    QStringList shown;
    // The block is rich text, so values are escaped: a description holding "<b>" appears as typed
    // instead of switching to bold. Escaping follows the shortening, so no entity such as "&lt;"
    // is cut in half.
    for (const QString& line : profileLines(profileValueLength)) {
        shown.append(line.toHtmlEscaped());
    }
    auto* block = new QLabel(QStringLiteral("<p style=\"line-height:150%\">") + shown.join(QStringLiteral("<br>"))
                             + QStringLiteral("</p>"));
    block->setObjectName(QStringLiteral("profileBlock"));
    block->setTextFormat(Qt::RichText);
    block->setFont(WidgetSpec::textStyle(14));
    block->setContentsMargins(12, 0, 12, 0);
    // The tooltip carries the full values that the block may have shortened.
    WidgetSpec::normalTooltip(block, profileLines(0).join(QLatin1Char('\n')));
    new CloseOnClick(block, menu);
    auto* blockAction = new QWidgetAction(menu);
    blockAction->setDefaultWidget(block);
    menu->addAction(blockAction);

    menu->addSeparator();
    QAction* logout = menu->addAction(QIcon(assetImage(QStringLiteral("file_logout.svg"))), QStringLiteral("Log Out"));
    logout->setObjectName(QStringLiteral("logoutAction"));
    QPointer<HomeLoginState> guard(this);
    // Logging out runs as a detached task, so the handler returns at once; the row changes when
    // the login status signals it.
    connect(logout, &QAction::triggered, this, [guard] {
        if (guard) {
            detach(UtilFunctions::logout(guard));
        }
    });
    return menu;
}
