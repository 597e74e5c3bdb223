#pragma once

// Shared by the main-window suites with real sessions: the registry over a
// private data folder, our plink against the simulated device, a shown
// window with the session tabs, and ways to log in and to answer boxes.

#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/conndb_env.h"
#include "putty/putty_terminal.h"
#include "putty/putty_test_env.h"
#include "putty/session_test_env.h"
#include "util/database.h"
#include "view/home_tab_page.h"
#include "view/home_tab_view.h"
#include "widget/kit_test_support.h"
#include "widget/message_box.h"
#include "widget/tq/tq_pop_menu.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QWidgetAction>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

namespace tab_test {

using testing_support::runSync;
using testing_support::waitUntil;

// The window of the tests: the session tabs filling it.
struct TabWindow {
    TabWindow()
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("testWindow"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new HomeTabView();
        layout->addWidget(view);
        window->resize(1000, 700);
        window->show();
        MessageBox::homeContext = window.get();
    }
    ~TabWindow() { MessageBox::homeContext = nullptr; }

    std::unique_ptr<QWidget> window;
    HomeTabView* view = nullptr;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        session_test::setUpRecording();
        app.config->auditLogEnabled = false;
        app.config->pair()->setString("confirm", "tab.close", "1");
        assets = std::make_unique<conndb_test::ScopedEnv>("PALLASTRO_ASSETS_DIR",
                                                          putty_test::buildAssetsDir().toUtf8());
        runSync(app.connectionDb->initSqlite(), 10000);
        device = std::make_unique<putty_test::SimDevice>();
        ASSERT_TRUE(device->ok());
        tabs = std::make_unique<TabWindow>();
    }
    void TearDown() override
    {
        closeBoxes();
        // Every session goes, with its plink, before the next test.
        while (!app.connectionMgr->connections().isEmpty()) {
            app.connectionMgr->remove(0);
        }
        tabs.reset();
        // The removed sessions go now: a plink whose start had not been
        // reported yet is only stopped when its session object goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitUntil([] { return !hasPlinkChild(); }, 10000);
        app.connectionMgr->selector->select(0);
        // Writes the test started (a saved connection, a recorded command)
        // end before the next test, and before the process does.
        runSync(databaseFactory().settle());
    }

    // A direct SSH connection to the simulated device, named name.
    ConnectionData directData(const QString& name) const
    {
        ConnectionData data = session_test::deviceData(device->sshPort);
        data.isLocal = true;
        data.name = name;
        data.tenantId.clear();
        data.domainId.clear();
        return data;
    }
    // A server device's data (tenant and domain) on the simulated device.
    ConnectionData serverData(const QString& name) const
    {
        ConnectionData data = session_test::deviceData(device->sshPort);
        data.name = name;
        data.stDeviceSetting.hostname = QStringLiteral("core-") + name;
        data.stDeviceSetting.devId = QStringLiteral("dev-") + name;
        return data;
    }

    Connection* open(const ConnectionData& data)
    {
        const int before = static_cast<int>(app.connectionMgr->connections().size());
        Connection* connection = runSync(app.connectionMgr->openConnection(data), 20000);
        // The view selects the new tab once the strip is laid out.
        waitUntil([before] { return app.connectionMgr->selector->selectedIndex == before; }, 5000);
        return connection;
    }
    // Opens direct sessions named R0, R1, ... and logs each in.
    void openLoggedIn(int count)
    {
        for (int i = 0; i < count; ++i) {
            Connection* connection = open(directData(QStringLiteral("R%1").arg(i)));
            ASSERT_NE(connection, nullptr);
            ASSERT_NO_FATAL_FAILURE(logIn(connection));
        }
    }
    // Answers the password prompt of a session whose page has been shown.
    void logIn(Connection* connection)
    {
        PuttyTerminal* term = connection->terminal;
        ASSERT_TRUE(waitUntil([term] { return session_test::screenText(*term).contains(QStringLiteral("password: ")); },
                              15000))
            << session_test::screenText(*term).toStdString();
        term->puttyClient().send(QStringLiteral("secret\r"));
        ASSERT_TRUE(waitUntil([term] { return session_test::screenText(*term).contains(QStringLiteral("Router>")); },
                              15000))
            << session_test::screenText(*term).toStdString();
    }
    static bool screenHas(Connection* connection, const QString& text, int timeoutMs = 10000)
    {
        PuttyTerminal* term = connection->terminal;
        return waitUntil([term, text] { return session_test::screenText(*term).contains(text); }, timeoutMs);
    }

    QStringList names() const
    {
        QStringList out;
        for (Connection* c : app.connectionMgr->connections()) {
            out.append(c->connectionData.name);
        }
        return out;
    }
    int selected() const { return app.connectionMgr->selector->selectedIndex; }
    // Waits until the strip and the manager agree on the selection.
    bool settledAt(int index)
    {
        return waitUntil([this, index] { return selected() == index && tabs->view->currentIndex() == index; }, 5000);
    }

    // Whether this test program has a plink child (alive or not yet reaped).
    static bool hasPlinkChild()
    {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(QCoreApplication::applicationPid()),
                                              QStringLiteral("plink")});
        pgrep.waitForFinished(5000);
        return pgrep.exitCode() == 0;
    }

    // Answers the open box with the button of that text; the box's text.
    QString answer(const QString& button)
    {
        DialogRoute* box = kit_test::waitForRoutes(1);
        if (!box) {
            return QStringLiteral("<no box>");
        }
        const QString text = kit_test::textOf(box);
        QPushButton* target = kit_test::buttonOf(box, button);
        if (!target) {
            return QStringLiteral("<no button %1>").arg(button);
        }
        kit_test::click(target);
        waitGone(box);
        return text;
    }
    // Until the layer has faded out: while it fades it still holds back input.
    static void waitGone(DialogRoute* route)
    {
        QPointer<DialogRoute> closing(route);
        waitUntil([&closing] { return !closing || !closing->isVisible(); }, 3000);
    }
    static void closeBoxes() { EXPECT_TRUE(kit_test::closeOpenLayers()); }

    // The entries of the shown pop-up menu: text and whether it is enabled.
    static QStringList menuEntries()
    {
        QStringList out;
        QMenu* menu = TQPopMenu::shownMenu();
        if (!menu) {
            return out;
        }
        for (QAction* action : menu->actions()) {
            QString text = action->text();
            if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
                QStringList parts;
                for (QLabel* label : widgetAction->defaultWidget()->findChildren<QLabel*>()) {
                    parts.append(label->text());
                }
                text = parts.join(QLatin1Char(' '));
            }
            out.append(text + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        return out;
    }
    // Chooses the entry of the shown menu that starts with text.
    static bool choose(const QString& text)
    {
        if (!waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }, 3000)) {
            return false;
        }
        QMenu* menu = TQPopMenu::shownMenu();
        const QStringList entries = menuEntries();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).startsWith(text)) {
                QAction* action = menu->actions().at(i);
                menu->setActiveAction(action);
                action->trigger();
                menu->hide();
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<conndb_test::ScopedEnv> assets;
    std::unique_ptr<putty_test::SimDevice> device;
    std::unique_ptr<TabWindow> tabs;
};

} // namespace tab_test
