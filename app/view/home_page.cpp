#include "view/home_page.h"

#include "app.h"
#include "launcher.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"
#include "util/coro.h"
#include "util/loger.h"
#include "view/home_menu_bar.h"
#include "view/home_tab_view.h"
#include "view/home_toolbar.h"
#include "view/util_functions.h"
#include "view/view_home_loginstate.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/util_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

HomePage::HomePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    // Boxes of code without a screen of its own are shown over this page.
    MessageBox::homeContext = this;
    if (app.log) {
        app.log->info(Logs::main, QStringLiteral("home page init"));
    }
    // The page holds the keyboard focus whenever no terminal does.
    setFocusPolicy(Qt::StrongFocus);
    // The empty tab area shows the page's own background.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget;
    top->setObjectName(QStringLiteral("homeMenuRow"));
    top->setAutoFillBackground(true);
    QPalette grey = top->palette();
    grey.setColor(QPalette::Window, QColor::fromRgb(0xf0, 0xf0, 0xf0));
    top->setPalette(grey);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 2, 0, 2);
    _menuBar = new HomeMenuBar;
    _loginState = new HomeLoginState;
    topRow->addWidget(_menuBar, 1);
    topRow->addWidget(_loginState);
    column->addWidget(top);
    _toolbar = new HomeToolbar;
    column->addWidget(_toolbar);
    _tabView = new HomeTabView;
    column->addWidget(_tabView, 1);

    if (app.connectionMgr) {
        connect(app.connectionMgr->listNotifier, &ChangeNotifier::changed, this, &HomePage::onListenConnectionMgr);
    }
    // Every key of the window passes here first, also those typed into a
    // terminal, so the shortcuts work wherever the focus is.
    qApp->installEventFilter(this);
}

void HomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    MessageBox::homeContext = this;
    if (_shown) {
        return;
    }
    _shown = true;
    setFocus();
    // The login page is built once the first frame is on screen (paintEvent),
    // not before: building it takes longer than drawing the window.
    _loginPending = true;
    update();
}

void HomePage::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!_loginPending) {
        return;
    }
    _loginPending = false;
    // A turn later: the frame being painted now is handed to the screen first.
    QPointer<HomePage> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard) {
            detach(openLoginPage(guard));
        }
    });
}

QCoro::Task<> HomePage::openLoginPage(QWidget* context)
{
    QPointer<QWidget> guard(context);
    auto load = Launcher::loadInitialLoginModel();
    LoginModel model = co_await std::move(load);
    if (!guard) {
        co_return;
    }
    HomeLoginState::openLoginPage(guard, std::move(model));
}

void HomePage::onListenConnectionMgr()
{
    // With the last tab gone no terminal holds the focus: the page takes it
    // so that Ctrl+N and Ctrl+M work without a click.
    if (app.connectionMgr->connections().isEmpty()) {
        setFocus();
    }
}

bool HomePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        QWidget* home = window();
        // Only keys meant for this window, and not while a dialog covers it.
        if ((target == home || home->isAncestorOf(target)) && !DialogRoute::topmost(home)
            && onEnterKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool HomePage::onEnterKey(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The menu bar's keys are the window's: they never reach the session.
    if (_menuBar && _menuBar->onMenuKey(event->key(), event->modifiers())) {
        return true;
    }
    if (!(event->modifiers() & Qt::ControlModifier)) {
        return false;
    }
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (key == Qt::Key_N) {
        detach(UtilFunctions::openConnectionPage(this));
        return true;
    }
    if (key == Qt::Key_M) {
        detach(UtilFunctions::openConnectionManagerPage(this));
        return true;
    }
    const bool previous = key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift);
    if (previous || key == Qt::Key_Tab) {
        const int count = static_cast<int>(app.connectionMgr->connections().size());
        if (count > 0) {
            int index = app.connectionMgr->selector->selectedIndex + (previous ? -1 : 1);
            if (index < 0) {
                index = count - 1;
            } else if (index >= count) {
                index = 0;
            }
            app.connectionMgr->selector->select(index);
        }
        return true;
    }
    return false;
}

QCoro::Task<bool> HomePage::onCloseWindow()
{
    bool close = true;
    for (Connection* connection : app.connectionMgr->connections()) {
        if (connection && connection->terminal && connection->terminal->isConnected()) {
            MsgBoxOptions options;
            options.yesno = true;
            // One question however many sessions are live.
            auto asked = UtilWidgets::msgBox(MessageBox::homeContext.data(), QLatin1String(closeQuestion), options);
            close = co_await std::move(asked);
            break;
        }
    }
    if (close) {
        auto quit = app.onQuit();
        co_await std::move(quit);
    }
    co_return close;
}
