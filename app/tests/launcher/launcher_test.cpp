// The launcher against a connection-data manager that answers from a table,
// the real connection manager (sessions are opened, never started: no view
// shows them), and the real dialogs, answered by a responder as a user would.

#include "launcher.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/conndb_env.h"
#include "mgr/connection_mgr.h"
#include "net/fake_server_suite.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/ipc_server.h"
#include "view/connection_dialog.h"
#include "widget/tq/tq_text_field.h"
#include "widget/dialog_route.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::runSync;

namespace {

// Answers every load from its sets: a device in none of them loads with host name and address but
// without a name or user name. Requests are recorded by device id in call order, so a test can
// compare the whole sequence with what the launcher was asked to open.
class TableDataMgr : public ConnectionDataMgr {
public:
    QSet<QString> withUserName;  // devices whose stored setting has a user name
    QSet<QString> serverFailure; // devices the server fails to load
    QSet<QString> otherFailure;  // devices whose loading fails otherwise
    QStringList loaded;
    QStringList updated;

    QCoro::Task<ConnectionData> loadConnection(SearchDeviceInfo device) override
    {
        // Recorded before the failure checks, so this lists attempts and not successes: a device
        // that fails to load still appears here.
        loaded.append(device.id);
        // The exception carries both a title and the response's own text. The launcher's error box
        // is later expected to show them on two lines, as "Failed to load the device." and "device
        // Y is gone".
        if (serverFailure.contains(device.id)) {
            WebRsp rsp;
            rsp.error = QStringLiteral("device %1 is gone").arg(device.id);
            throw WebExeption(rsp.errorText(), QStringLiteral("Failed to load the device."), std::make_shared<WebRsp>(rsp));
        }
        // A plain runtime_error is no WebExeption, so it takes the launcher's other path: no box,
        // the exception leaves the whole run.
        if (otherFailure.contains(device.id)) {
            throw std::runtime_error("broken record");
        }
        ConnectionData data;
        data.tenantId = QStringLiteral("t1");
        data.domainId = device.domainId;
        data.stDeviceSetting.devId = device.id;
        data.stDeviceSetting.hostname = QStringLiteral("host-") + device.id;
        data.stDeviceSetting.manageIp = QStringLiteral("10.0.0.") + QString::number(loaded.size());
        // Without an entry here both name and UserName stay empty, and the launcher has to ask if
        // the device is the last one.
        if (withUserName.contains(device.id)) {
            data.name = QStringLiteral("stored name");
            data.stDeviceSetting.cliSetting.UserName = QStringLiteral("admin");
        }
        co_return data;
    }

    QCoro::Task<> updateSession(ConnectionData data) override
    {
        // Nothing is stored: a later load of the same device returns the table's record again,
        // without a user name typed in the dialog.
        updated.append(data.stDeviceSetting.devId);
        co_return;
    }
};

// Builds data for a connection that is opened straight through the connection manager, so that the
// device counts as open while the loaded list stays empty. Domain and device id are both set
// because the launcher tells devices apart by the pair.
ConnectionData deviceData(const QString& domainId, const QString& id)
{
    ConnectionData data;
    data.domainId = domainId;
    data.stDeviceSetting.devId = id;
    data.name = QStringLiteral("open ") + id;
    return data;
}

// Domain d1 and incident inc7 are fixed, so a test that needs another domain changes the result
// afterwards. The device id and the list are independent: the launcher opens the id first and then
// the listed devices, even if the id is among them.
std::shared_ptr<LaunchInfo> link(const QString& deviceId, const QStringList& devices)
{
    auto info = std::make_shared<LaunchInfo>();
    info->userId = QStringLiteral("u1");
    info->domainId = QStringLiteral("d1");
    info->incidentId = QStringLiteral("inc7");
    info->deviceId = deviceId;
    info->devices = devices;
    return info;
}

// The dialog for the last device completes its login settings from the
// server, here the fake one, logged in.
class LauncherTest : public testing_support::FakeServerSuite {
protected:
    // The base class comes first because the addresses, token and key below are all asked from its
    // server.
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        app.web->clientServerUrl = server->httpBase();
        app.web->initOption();
        // The token is fetched by a command and the login flag is set by hand, so no login dialog
        // takes part in these tests.
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        app.loginStatus->isLogin = true;
        // The secrets of templates, jump boxes and keys come encrypted for this key.
        const QJsonObject key = server->command({{"cmd", "key"}});
        app.web->publicKeyModulus = key["modulus"].toString();
        app.web->publicKeyExponent = key["exponent"].toString();
        // Tenant t1 is the one that TableDataMgr puts in every record, and d1 is the domain that
        // the links name, so the dialog can find both on the server.
        server->set(QStringLiteral("tenants"),
                    QJsonArray{QJsonObject{{"ID", "t1"},
                                           {"name", "Tenant One"},
                                           {"domains", QJsonArray{QJsonObject{{"guid", "d1"}, {"name", "Core"}},
                                                                  QJsonObject{{"guid", "d2"}, {"name", "Edge"}}}}}});
        // The replacements are members of the fixture and die with it, so the application's own
        // managers are remembered here and put back in TearDown.
        _savedData = app.connectionDataMgr;
        _savedConnections = app.connectionMgr;
        app.connectionDataMgr = &dataMgr;
        app.connectionMgr = &connections;
        app.ipcServer->launchInfo.reset();
        // The launcher waits for a dialog's answer inside runSync, so the test body cannot give
        // it. The timer fires from the event loop meanwhile and answers every 10 ms whatever has
        // come up.
        QObject::connect(&responder, &QTimer::timeout, [this] { respond(); });
        responder.start(10);
    }

    void TearDown() override
    {
        // Stopped before the rest is put back, so that no later tick answers a widget for a test
        // that is over.
        responder.stop();
        app.loginStatus->isLogin = false;
        app.web->accessToken.clear();
        app.connectionDataMgr = _savedData;
        app.connectionMgr = _savedConnections;
        // A link can lie in two places, the IPC server and the application, and one left behind
        // would be picked up by the next test.
        app.ipcServer->launchInfo.reset();
        app.launchInfo.reset();
    }

    // What a user does with whatever dialog is up.
    void respond()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) {
                continue;
            }
            // The connection dialog is looked for before plain routes, because it is shown inside
            // a DialogRoute as well and would otherwise be counted as an error box. The property
            // keeps a later tick from typing into the same dialog again.
            if (auto* dialog = w->findChild<ConnectionDialog*>(QStringLiteral("connectionDialog"));
                dialog && !dialog->property("answered").toBool()) {
                auto* route = DialogRoute::of(dialog);
                // A dialog that is still completing its settings, or has no user name field yet,
                // is left for a later tick. Typing now would miss the field or be mixed with the
                // values that arrive.
                if (!route || route->isClosing() || dialog->completing()
                    || !dialog->field(QStringLiteral("Username:"))) {
                    continue;
                }
                ++dialogsShown;
                dialog->setProperty("answered", true);
                EXPECT_EQ(dialog->type(), ConnectionDlgType::EDIT_DEVICE_INFO);
                // An empty optional plays the user who cancels: the route is popped without a
                // result. With a value, the name is typed as keys and the form submitted.
                if (dialogUserName) {
                    QTest::keyClicks(dialog->field(QStringLiteral("Username:"))->lineEdit(), *dialogUserName);
                    dialog->onSubmit();
                } else {
                    route->pop();
                }
            } else if (auto* route = qobject_cast<DialogRoute*>(w); route && !route->isClosing()) {
                // The text is kept before the pop, since the box goes away with it. A route
                // without that label adds an empty string, which still makes a comparison of
                // errorBoxes fail.
                auto* text = route->findChild<QLabel*>(QStringLiteral("msgBoxText"));
                errorBoxes.append(text ? text->text() : QString());
                route->pop(true);
            }
        }
    }

    // Follows the manager's own order and keeps duplicates, so a device opened twice is listed
    // twice.
    QStringList openedIds() const
    {
        QStringList ids;
        for (const Connection* c : connections.connections()) {
            ids.append(c->connectionData.stDeviceSetting.devId);
        }
        return ids;
    }

    TableDataMgr dataMgr;
    ConnectionMgr connections;
    QTimer responder;
    std::optional<QString> dialogUserName = QStringLiteral("bob");
    int dialogsShown = 0;
    QStringList errorBoxes;

private:
    ConnectionDataMgr* _savedData = nullptr;
    ConnectionMgr* _savedConnections = nullptr;
};

} // namespace

// A is both the link's device and the first in its list, and is opened for each of them: three
// loads in the order A, A, B. The responder answers "bob" for the last one, while both A sessions
// open with an empty user name.
TEST_F(LauncherTest, OpensTheLinkedDevicesInOrderAndAsksOnlyForTheLast)
{
    app.ipcServer->launchInfo = link(QStringLiteral("A"), {QStringLiteral("A"), QStringLiteral("B")});
    runSync(Launcher::addNewConnection(nullptr));

    EXPECT_EQ(dataMgr.loaded, (QStringList{"A", "A", "B"}));
    EXPECT_EQ(openedIds(), (QStringList{"A", "A", "B"}));
    EXPECT_EQ(dataMgr.updated, (QStringList{"A", "A", "B"}));
    EXPECT_EQ(dialogsShown, 1) << "only the last device may ask";
    const QList<Connection*>& opened = connections.connections();
    ASSERT_EQ(opened.size(), 3);
    // The name is built from host name and address, and the address ends in the load number: 1 for
    // the first A, 3 for B.
    EXPECT_EQ(opened[0]->connectionData.name, QStringLiteral("host-A(10.0.0.1)"));
    EXPECT_TRUE(opened[0]->connectionData.stDeviceSetting.cliSetting.UserName.isEmpty());
    EXPECT_EQ(opened[2]->connectionData.stDeviceSetting.cliSetting.UserName, QStringLiteral("bob"));
    EXPECT_EQ(opened[2]->connectionData.name, QStringLiteral("host-B(10.0.0.3)"));
    for (const Connection* c : opened) {
        EXPECT_EQ(c->connectionData.incidentId.value_or(QString()), QStringLiteral("inc7"));
    }
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr) << "the link is used up";
}

// A single device counts as one that may be asked for, so only the stored user name keeps the
// dialog away here. The stored name gives way to host name and address.
TEST_F(LauncherTest, DeviceWithAStoredUserNameIsRenamedAndNotAsked)
{
    dataMgr.withUserName = {QStringLiteral("C")};
    Connection* c = runSync(Launcher::addNewConnectionByDevice(
        nullptr, SearchDeviceInfo{QStringLiteral("C"), {}, {}, -1, -1, QStringLiteral("d1")}, QString()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(c->connectionData.name, QStringLiteral("host-C(10.0.0.1)"));
    EXPECT_FALSE(c->connectionData.incidentId.has_value()) << "no incident given, none set";
}

TEST_F(LauncherTest, AlreadyOpenDevicesAreSelectedNotOpenedTwice)
{
    // Opened without the launcher, so any later entry in the loaded list comes from the launcher
    // itself.
    for (const char* id : {"A", "B", "C"}) {
        runSync(connections.openConnection(deviceData(QStringLiteral("d1"), QLatin1String(id))));
    }
    // The tab view selects a new tab; here nothing shows them.
    connections.selector->select(2);

    // Index 2, device C, was selected before. Both linked devices are open, so the selection must
    // move to B at index 1 without a load.
    app.ipcServer->launchInfo = link(QStringLiteral("A"), {QStringLiteral("B")});
    runSync(Launcher::addNewConnection(nullptr));
    EXPECT_TRUE(dataMgr.loaded.isEmpty());
    EXPECT_EQ(openedIds(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(connections.selector->selectedIndex, 1) << "the last listed device is selected";
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr);

    // Only the device that is not open yet is opened.
    app.ipcServer->launchInfo = link(QStringLiteral("A"), {QStringLiteral("D")});
    runSync(Launcher::addNewConnection(nullptr));
    EXPECT_EQ(dataMgr.loaded, QStringList{"D"});
    EXPECT_EQ(openedIds(), (QStringList{"A", "B", "C", "D"}));

    // The same device id in another domain is another device.
    app.ipcServer->launchInfo = link(QStringLiteral("A"), {});
    app.ipcServer->launchInfo->domainId = QStringLiteral("d2");
    runSync(Launcher::addNewConnection(nullptr));
    // The list grows over the whole test: D from the step before, then A, loaded although A of
    // domain d1 is open.
    EXPECT_EQ(dataMgr.loaded, (QStringList{"D", "A"}));
}

// X is not the last device and opens without a question, Y fails with a box, and Z has a user
// name, so no dialog appears. The link still counts as used up after a server failure.
TEST_F(LauncherTest, ServerFailureOnOneDeviceDoesNotStopTheNext)
{
    dataMgr.serverFailure = {QStringLiteral("Y")};
    dataMgr.withUserName = {QStringLiteral("Z")};
    app.ipcServer->launchInfo = link(QStringLiteral("X"), {QStringLiteral("Y"), QStringLiteral("Z")});
    runSync(Launcher::addNewConnection(nullptr));

    EXPECT_EQ(dataMgr.loaded, (QStringList{"X", "Y", "Z"}));
    EXPECT_EQ(openedIds(), (QStringList{"X", "Z"}));
    EXPECT_EQ(errorBoxes, QStringList{"Failed to load the device.\ndevice Y is gone"});
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr);
}

// A is not the last device and opens unasked; the cancel applies to B alone, which is neither
// opened nor updated.
TEST_F(LauncherTest, CancelledDialogOpensNothingForThatDevice)
{
    dialogUserName.reset();
    app.ipcServer->launchInfo = link(QStringLiteral("A"), {QStringLiteral("B")});
    runSync(Launcher::addNewConnection(nullptr));
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(openedIds(), QStringList{"A"});
    EXPECT_EQ(dataMgr.updated, QStringList{"A"});
}

// The failure at B leaves addNewConnection at once, so C is not opened, while A stays open. The
// pointer is kept in a variable to show that the very same link is still waiting.
TEST_F(LauncherTest, OtherFailureEndsTheRunAndKeepsTheLink)
{
    dataMgr.otherFailure = {QStringLiteral("B")};
    const auto info = link(QStringLiteral("A"), {QStringLiteral("B"), QStringLiteral("C")});
    app.ipcServer->launchInfo = info;
    EXPECT_THROW(runSync(Launcher::addNewConnection(nullptr)), std::runtime_error);
    EXPECT_EQ(openedIds(), QStringList{"A"});
    EXPECT_EQ(app.ipcServer->launchInfo, info);
}

TEST_F(LauncherTest, LinkThatArrivesMeanwhileIsKept)
{
    // A newer link replaces the one being opened; it must still be waiting afterwards.
    const auto newer = link(QStringLiteral("N"), {});
    // A zero timer fires once runSync turns the event loop, so the newer link arrives while the
    // launcher is at work on B. Clearing the slot without comparing links would lose it.
    QTimer::singleShot(0, [newer] { app.ipcServer->setLaunchInfo(newer); });
    app.ipcServer->launchInfo = link(QStringLiteral("B"), {});
    runSync(Launcher::addNewConnection(nullptr));
    EXPECT_EQ(app.ipcServer->launchInfo, newer);
}

TEST_F(LauncherTest, InitialLoginModelComesFromTheLinkOrTheConfiguration)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testing_support::writeFile(dir.path() + QStringLiteral("/conf.ini"),
                                           "[login]\r\naddr=https://conf.example\r\nuser.name=carol"));
    // The second path is the file just written and the first names one that was not made, so
    // address and user name can come from conf.ini alone.
    app.config->init(dir.path() + QStringLiteral("/fix.ini"), dir.path() + QStringLiteral("/conf.ini"));

    LoginModel fromConfig = runSync(Launcher::loadInitialLoginModel());
    EXPECT_EQ(fromConfig.url, QStringLiteral("https://conf.example"));
    EXPECT_EQ(fromConfig.userName, QStringLiteral("carol"));
    EXPECT_TRUE(fromConfig.password.isEmpty());
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr);

    auto info = link(QStringLiteral("A"), {});
    info->cliSvrBase = QStringLiteral("https://link.example");
    info->userName = QStringLiteral("ann");
    // The link starts in the application, not in the IPC server. Reading the login model has to
    // hand it over there, where addNewConnection takes it from.
    app.launchInfo = info;
    // Attached after the configuration case, so the count covers this one call.
    QSignalSpy changed(app.ipcServer, &IpcServer::changed);
    LoginModel fromLink = runSync(Launcher::loadInitialLoginModel());
    EXPECT_EQ(fromLink.url, QStringLiteral("https://link.example"));
    EXPECT_EQ(fromLink.userName, QStringLiteral("ann"));
    EXPECT_FALSE(fromLink.cancelled);
    EXPECT_EQ(app.ipcServer->launchInfo, info);
    EXPECT_EQ(changed.count(), 1);
}

