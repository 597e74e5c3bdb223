#include "view/home_menu_bar.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/find_mgr.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/url_launcher.h"
#include "view/about_dialog.h"
#include "view/credential/jumpbox_manger_page.h"
#include "view/credential/login_template_manger_page.h"
#include "view/execution_log_dialog.h"
#include "view/credential/private_key_manger_page.h"
#include "view/font_setting_page.h"
#include "view/full_cmd_page.h"
#include "view/home_tab_view.h"
#include "view/prompt_page.h"
#include "view/util_functions.h"
#include "view/view_home_loginstate.h"
#include "widget/toast_notification.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <iostream>

namespace {

HomeMenuBar::SaveFileDialog& saveFileHook()
{
    static HomeMenuBar::SaveFileDialog hook;
    return hook;
}

// The platform's save-file dialog, shown window-modal; it completes through
// its own signal, without a nested event loop.
QCoro::Task<QString> platformSaveFile(QWidget* context, QString folder, QString name)
{
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    auto shown = UtilWidgets::normalShowDialog(dialog.data());
    const int code = co_await std::move(shown);
    QString path;
    if (dialog) {
        if (code == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            path = dialog->selectedFiles().first();
        }
        dialog->deleteLater();
    }
    co_return path;
}

Connection* selectedConnection()
{
    return app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
}

bool isLive(const Connection* connection)
{
    return connection && connection->terminal && connection->terminal->isConnected();
}

// The open sessions' two view controllers, for the font dialog.
QList<SessionViewControllers> openSessionViews()
{
    QList<SessionViewControllers> views;
    if (app.connectionMgr) {
        for (Connection* connection : app.connectionMgr->connections()) {
            if (connection) {
                views.append(SessionViewControllers{connection->terminalViewController,
                                                   connection->compareTerminalViewController});
            }
        }
    }
    return views;
}

HomeTabView* tabViewOf(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    return window ? window->findChild<HomeTabView*>() : nullptr;
}

} // namespace

HomeMenuBar::HomeMenuBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeMenuBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(4);
    const QList<std::pair<QString, QList<HomeMenuItem> (*)(const HomeMenuState&)>> menus{
        {QStringLiteral("File"), &HomeMenuBar::fileItems},
        {QStringLiteral("Edit"), &HomeMenuBar::editItems},
        {QStringLiteral("Connect"), &HomeMenuBar::connectItems},
        {QStringLiteral("Network Setting"), &HomeMenuBar::networkSettingItems},
        {QStringLiteral("View"), &HomeMenuBar::viewItems},
        {QStringLiteral("Help"), &HomeMenuBar::helpItems},
    };
    for (const auto& [title, builder] : menus) {
        auto* menu = new HomeMenu(
            title, [builder] { return builder(currentState()); }, [this](int id) { onSelectedItem(id); }, this);
        WidgetSpec::removeChildTooltip(this, menu);
        menu->dropDown()->installEventFilter(this);
        _menus.append(menu);
        row->addWidget(menu);
    }
    row->addStretch(1);
}

bool HomeMenuBar::onMenuKey(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= ~Qt::KeypadModifier;
    HomeMenu* chosen = nullptr;
    if (key == Qt::Key_F10 && modifiers == Qt::NoModifier) {
        chosen = _menus.isEmpty() ? nullptr : _menus.first();
    } else if (modifiers == Qt::AltModifier && key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(QLatin1Char(char('A' + (key - Qt::Key_A))));
        for (HomeMenu* menu : std::as_const(_menus)) {
            if (menu->mnemonic() == letter) {
                chosen = menu;
                break;
            }
        }
    }
    if (!chosen || !chosen->isVisible() || !chosen->isEnabled()) {
        return false;
    }
    // Opened a turn later: the key that asked for it has been dealt with.
    QPointer<HomeMenu> guard(chosen);
    QTimer::singleShot(0, chosen, [guard] {
        if (guard) {
            guard->popUpFromKeyboard();
        }
    });
    return true;
}

bool HomeMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    // Left and Right in an open menu go on to the neighbouring menu, as in a menu bar.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            for (int i = 0; i < _menus.size(); ++i) {
                if (_menus.at(i)->dropDown() != watched) {
                    continue;
                }
                const int next = (i + (key == Qt::Key_Right ? 1 : -1) + int(_menus.size())) % int(_menus.size());
                _menus.at(i)->dropDown()->hide();
                QPointer<HomeMenu> guard(_menus.at(next));
                QTimer::singleShot(0, guard, [guard] {
                    if (guard) {
                        guard->popUpFromKeyboard();
                    }
                });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeMenuBar::setSaveFileDialogForTests(SaveFileDialog dialog) { saveFileHook() = std::move(dialog); }

QCoro::Task<QString> HomeMenuBar::askSaveFile(QWidget* context, QString folder, QString name)
{
    auto ask = saveFileHook() ? saveFileHook()(context, folder, name) : platformSaveFile(context, folder, name);
    const QString path = co_await std::move(ask);
    co_return path;
}

HomeMenuState HomeMenuBar::currentState()
{
    HomeMenuState state;
    state.sessionOpen = app.connectionMgr && !app.connectionMgr->connections().isEmpty();
    Connection* selected = selectedConnection();
    state.selectedLive = isLive(selected);
    if (selected && selected->sessionLogAddon) {
        state.sessionLogOn = selected->sessionLogAddon->sessionLogFile.enabled;
        state.sessionLogHasPath = !selected->sessionLogAddon->sessionLogFile.path.isEmpty();
    }
    state.loggedIn = app.loginStatus && app.loginStatus->isLogin;
    state.batchBarVisible = app.batchCmdMgr && app.batchCmdMgr->enable;
    return state;
}

const QList<QList<HomeMenuBar::Handler>>& HomeMenuBar::handlers()
{
    static const QList<QList<Handler>> table{
        {&HomeMenuBar::onFileExecutionLog, &HomeMenuBar::onFileTurnonSessionLog, &HomeMenuBar::onFileViewSessionLog,
         &HomeMenuBar::onFileLogout, &HomeMenuBar::onFileExit},
        {&HomeMenuBar::onEditCopy, &HomeMenuBar::onEditPaste, &HomeMenuBar::onEditFind, &HomeMenuBar::onEditFont},
        {&HomeMenuBar::onConnectNew, &HomeMenuBar::onConnectEdit, &HomeMenuBar::onConnectDuplicate,
         &HomeMenuBar::onConnectManager, &HomeMenuBar::onConnectReconnect, &HomeMenuBar::onConnectSave},
        {&HomeMenuBar::onManagerLoginTemplete, &HomeMenuBar::onManagerJumpmbox, &HomeMenuBar::onManagerPrivateKey,
         &HomeMenuBar::onManagerFullCmd, &HomeMenuBar::onManagerPrompt},
        {&HomeMenuBar::onViewBatchCommandBar},
        {&HomeMenuBar::onHelpHelp, &HomeMenuBar::onHelpAbout},
    };
    return table;
}

void HomeMenuBar::onSelectedItem(int id)
{
    const int menu = id / 10;
    const int position = id % 10 - 1;
    const QList<QList<Handler>>& table = handlers();
    if (menu >= 1 && menu <= table.size() && position >= 0 && position < table.at(menu - 1).size()) {
        (this->*table.at(menu - 1).at(position))(this);
        // The entries are made afresh at the next opening; nothing else to redraw.
        update();
        return;
    }
    detach(UtilWidgets::msgBox(this, QStringLiteral("Menu id %1 selected.").arg(id)));
}

// ---- File ------------------------------------------------------------------

QCoro::Task<> HomeMenuBar::executionLog(QWidget* context)
{
    auto shown = ExecutionLogDialog::show(context, app.executionLogMgr->getSetting());
    const std::optional<ExecutionLogSetting> result = co_await std::move(shown);
    std::cout << "executionlog,ret:" << (result ? "set" : "null") << std::endl;
    if (!result) {
        co_return;
    }
    app.executionLogMgr->applySetting(*result);
}

void HomeMenuBar::onFileExecutionLog(QWidget* context) { detach(executionLog(context)); }

QCoro::Task<> HomeMenuBar::turnOnSessionLog(QWidget* context)
{
    QPointer<Connection> connection = selectedConnection();
    if (!connection || !connection->sessionLogAddon) {
        co_return;
    }
    SessionLogAddon* addon = connection->sessionLogAddon;
    if (addon->sessionLogFile.enabled) {
        addon->turnOffSessionLog();
        co_return;
    }
    QString folder = app.executionLogMgr->getExecutionLogFolder();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    const QString name = addon->genLogFileName(connection->connectionData.name);
    auto ask = askSaveFile(context, folder, name);
    const QString path = co_await std::move(ask);
    // The session may have been closed while the dialog was open.
    if (path.isEmpty() || !connection || !connection->sessionLogAddon) {
        co_return;
    }
    connection->sessionLogAddon->turnOnSessionLog(path);
}

void HomeMenuBar::onFileTurnonSessionLog(QWidget* context) { detach(turnOnSessionLog(context)); }

void HomeMenuBar::onFileViewSessionLog(QWidget*)
{
    Connection* connection = selectedConnection();
    if (connection && connection->sessionLogAddon) {
        connection->sessionLogAddon->openSessionLog();
    }
}

void HomeMenuBar::onFileLogout(QWidget* context)
{
    if (app.loginStatus->isLogin) {
        detach(UtilFunctions::logout(context));
        return;
    }
    LoginModel model;
    model.fromConfig();
    HomeLoginState::openLoginPage(context, std::move(model));
}

void HomeMenuBar::onFileExit(QWidget* context) { detach(UtilFunctions::exitApp(context)); }

// ---- Edit ------------------------------------------------------------------

void HomeMenuBar::onEditCopy(QWidget*) { UtilFunctions::copyTerminalSelection(); }

void HomeMenuBar::onEditPaste(QWidget*) { detach(UtilFunctions::pasteToTerminal()); }

void HomeMenuBar::onEditFind(QWidget*)
{
    if (app.findMgr) {
        app.findMgr->showFindBox();
    }
}

void HomeMenuBar::onEditFont(QWidget* context)
{
    detach(FontSettingPage::open(context, app.config, &openSessionViews));
}

// ---- Connect ---------------------------------------------------------------

void HomeMenuBar::onConnectNew(QWidget* context) { detach(UtilFunctions::openConnectionPage(context)); }

void HomeMenuBar::onConnectEdit(QWidget* context)
{
    Connection* connection = selectedConnection();
    if (HomeTabView* tabs = tabViewOf(context); connection && tabs) {
        detach(tabs->_onEditConnection(connection));
    }
}

void HomeMenuBar::onConnectDuplicate(QWidget* context)
{
    Connection* connection = selectedConnection();
    if (HomeTabView* tabs = tabViewOf(context); connection && tabs) {
        detach(tabs->_onDuplicateConnection(connection));
    }
}

void HomeMenuBar::onConnectManager(QWidget* context) { detach(UtilFunctions::openConnectionManagerPage(context)); }

void HomeMenuBar::onConnectReconnect(QWidget*)
{
    Connection* connection = selectedConnection();
    if (!connection) {
        return;
    }
    if (isLive(connection)) {
        detach(connection->disconnect());
    } else {
        detach(connection->reconnect());
    }
}

void HomeMenuBar::onConnectSave(QWidget* context)
{
    Connection* connection = selectedConnection();
    if (HomeTabView* tabs = tabViewOf(context); connection && tabs) {
        detach(tabs->_onSaveConnection(connection));
    }
}

// ---- Network Setting -------------------------------------------------------

void HomeMenuBar::onManagerLoginTemplete(QWidget* context) { detach(LoginTemplateMangerPage::show(context)); }

void HomeMenuBar::onManagerJumpmbox(QWidget* context) { detach(JumpboxMangerPage::show(context, false)); }

void HomeMenuBar::onManagerPrivateKey(QWidget* context) { detach(PrivateKeyMangerPage::show(context, false)); }

void HomeMenuBar::onManagerFullCmd(QWidget* context) { detach(FullCmdPage::open(context)); }

void HomeMenuBar::onManagerPrompt(QWidget* context) { detach(PromptPage::open(context)); }

// ---- View and Help ---------------------------------------------------------

void HomeMenuBar::onViewBatchCommandBar(QWidget* context)
{
    const bool visible = app.batchCmdMgr->enable;
    app.batchCmdMgr->setEnable(!visible);
    app.toastNotification->show(context, visible ? QStringLiteral("Batch Command Bar hidden")
                                                 : QStringLiteral("Batch Command Bar visible"));
}

void HomeMenuBar::onHelpHelp(QWidget*)
{
    const QString address = app.config->getHelpUrl();
    if (address.isEmpty()) {
        return;
    }
    UrlLauncher::open(QUrl(address));
}

void HomeMenuBar::onHelpAbout(QWidget* context) { detach(AboutDialog::open(context)); }
