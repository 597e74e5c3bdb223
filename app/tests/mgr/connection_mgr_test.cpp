// The open sessions: a connection's controllers and key filter, the manager's
// list, selection and lookups, opening against the fake server with our plink
// and the simulated device, the session view that starts plink on its first
// layout, closing everything at quit, and openings that go wrong.

#include "mgr/connection_mgr.h"

#include "mgr/command_mgrs.h"
#include "mgr/conndb_env.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "net/web_client.h"
#include "putty/auto_login_addon.h"
#include "putty/cli_record_addon.h"
#include "putty/putty_terminal_view.h"
#include "putty/session_log_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"
#include "util/database.h"
#include "net/fake_server_suite.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/terminal_view_controller.h>

#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

using conndb_test::ScopedEnv;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// The incident lookup with answers the test holds back or breaks.
class HeldIncidentMgr : public IncidentMgr {
public:
    // Runs when a lookup starts, with the data being opened.
    std::function<void(ConnectionData&)> onCall;
    // Checked once, after onCall and before any waiting, so a failing lookup throws at once even
    // when hold is also set.
    bool fail = false;
    bool hold = false;
    QStringList answered; // names whose lookups may finish
    // One signal serves every waiting lookup. It carries no name, so each woken lookup has to look
    // in answered for its own.
    ChangeNotifier answer;

    // Steps run in a fixed order: the onCall hook, the failure, the wait, the answer. A hook can
    // therefore inspect or alter what the opening has built so far even when the lookup then
    // throws. With hold and fail both off it finishes without suspending and gives an incident
    // with the id "inc-" plus the name.
    QCoro::Task<std::shared_ptr<IncidentInfo>> loadIncidentFromConn(ConnectionData& data) override
    {
        if (onCall) {
            onCall(data);
        }
        if (fail) {
            throw std::runtime_error("incident store broken");
        }
        // Copied before the first suspension, because data is only a reference to something the
        // caller holds. After that the waiting loop and the answer depend on this copy alone.
        const QString name = data.name;
        // A loop and not a single wait, since a release wakes all the lookups. With "first" and
        // "second" both held, release("second") wakes both; "first" doesn't find its name and goes
        // back to waiting.
        while (hold && !answered.contains(name)) {
            auto next = qCoro(&answer, &ChangeNotifier::changed);
            co_await std::move(next);
        }
        auto incident = std::make_shared<IncidentInfo>();
        incident->incidentId = QStringLiteral("inc-") + name;
        co_return incident;
    }

    // The name has to be in the list before the signal goes out, or a lookup resumed by the signal
    // would miss it and wait again. Names are never taken out, so a lookup that starts after its
    // release passes straight through.
    void release(const QString& name)
    {
        answered << name;
        answer.notify();
    }
};

// Turns the shared device data into a direct connection: isLocal is set and the tenant and domain
// fields are emptied. Tests that start plink pass the simulated device's port; the others pass 22
// and never connect.
ConnectionData directData(const QString& name, int port, const QString& password = QStringLiteral("secret"))
{
    ConnectionData data = session_test::deviceData(port, 1, password);
    data.name = name;
    data.isLocal = true;
    data.tenantId.clear();
    data.tenantName.clear();
    data.domainId.clear();
    data.domainName.clear();
    return data;
}

// The device id doubles as the connection name, so namesOf shows which device's session is left.
// Port 22 is never dialled, because no test starts plink on this data.
ConnectionData serverData(const QString& domainId, const QString& deviceId, const QString& userId = QStringLiteral("u1"))
{
    ConnectionData data = session_test::deviceData(22);
    data.name = deviceId;
    data.domainId = domainId;
    data.stDeviceSetting.devId = deviceId;
    data.stDeviceSetting.userId = userId;
    return data;
}

// A listed connection that was never opened (no plink, no server).
Connection* addUnopened(ConnectionMgr& mgr, ConnectionData data)
{
    // Built before the next statement moves data away; afterwards data would have no unique id
    // left and the Connection would be refused.
    auto terminal = std::make_unique<PuttyTerminal>(data, false, 60);
    auto* connection = new Connection(std::move(data), terminal.release());
    mgr.add(connection);
    return connection;
}

// Gives the names in list order, so one comparison checks both which sessions are open and how
// they are arranged.
QStringList namesOf(const ConnectionMgr& mgr)
{
    QStringList names;
    for (const Connection* c : mgr.connections()) {
        names << c->connectionData.name;
    }
    return names;
}

// The plink children of this test program (none once every session is gone).
QStringList plinkChildren()
{
    QProcess pgrep;
    // -P limits the search to children of this process and -x asks for the exact name, so a plink
    // started by anything else on the machine isn't counted. The output has one process id per
    // line; dropping empty parts makes "101\n102\n" two entries and no output an empty list.
    pgrep.start(QStringLiteral("pgrep"), {"-P", QString::number(QCoreApplication::applicationPid()), "-x", "plink"});
    pgrep.waitForFinished(5000);
    return QString::fromUtf8(pgrep.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Fixture for all the tests here. The simulated device is shared by the whole suite, while each
// test gets its own manager and incident lookup. SetUp points application-wide settings and
// managers at test versions, and TearDown stops the sessions before the members they use are
// destroyed.
class ConnectionMgrTest : public testing_support::FakeServerSuite {
protected:
    static void SetUpTestSuite()
    {
        // The base suite is set up first and torn down last, so the device exists only while the
        // fake server's suite is in place.
        FakeServerSuite::SetUpTestSuite();
        device = new putty_test::SimDevice();
    }
    static void TearDownTestSuite()
    {
        delete device;
        device = nullptr;
        FakeServerSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test waits for
        // prompts from a device that didn't start.
        ASSERT_TRUE(device->ok());
        session_test::setUpRecording();
        session_test::useFakeServer(*server);
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
        app.config->pair()->setString("terminalView", "columns", "0");
        app.config->auditLogEnabled = false;
        _savedIncidents = app.incidentMgr;
        // The application now points at a member of this fixture, so TearDown has to put the old
        // pointer back before the fixture is destroyed.
        app.incidentMgr = &incidents;
        app.executionLogMgr->enabled = false;
        // Drops what earlier tests and the set-up logged, because several tests count the log
        // lines they find.
        conndb_test::logCapture().take();
    }
    void TearDown() override
    {
        // Done while the fixture's incident lookup is still installed and the manager still
        // exists; the wait at the end then only has to see the killed processes disappear.
        runSync(mgr.closeAllConnections());
        app.incidentMgr = _savedIncidents;
        // The children killed at the end go before the next test counts them.
        waitUntil([] { return plinkChildren().isEmpty(); }, 10000);
    }

    // Runs the opening to its end on this thread, with a limit of 10 seconds. An exception thrown
    // inside the opening comes out here, which the failed-incident test relies on.
    Connection* open(ConnectionData data)
    {
        return runSync(mgr.openConnection(std::move(data)), 10000);
    }
    // Started as its view would start it, and logged in by typing the
    // password (data without a device setting has no prompts to answer).
    static bool startAndLogIn(Connection* c)
    {
        // The first size report is what starts plink; until then an opened session has no process.
        c->terminal->onResize(80, 24);
        // Failures are added with ADD_FAILURE and a false result, because the ASSERT macros can
        // only be used in functions returning void. Callers wrap the call in ASSERT_TRUE to end
        // their test.
        if (!waitUntil([c] { return c->terminal->puttyClient().isPasswordPrompt(); }, 20000)) {
            ADD_FAILURE() << "no password prompt";
            return false;
        }
        c->terminal->onInputData(QStringLiteral("secret\r"));
        const bool in = waitUntil(
            [c] { return session_test::screenText(*c->terminal).contains(QStringLiteral("Router>")); }, 20000);
        if (!in) {
            ADD_FAILURE() << session_test::screenText(*c->terminal).toStdString();
        }
        return in;
    }

    static inline putty_test::SimDevice* device = nullptr;
    std::unique_ptr<ScopedEnv> assets;
    // Declared before mgr, so it is destroyed after it and the manager never outlives the lookup
    // its openings use.
    HeldIncidentMgr incidents;
    ConnectionMgr mgr;

private:
    IncidentMgr* _savedIncidents = nullptr;
};

// ---- Connection ----

struct ViewSettingsRow {
    // The text fields are raw values as written to the configuration; the last three fields are
    // what the view controller should make of them. The name also serves as the connection name
    // and as the label of a failure.
    const char* name;
    const char* fontName;
    const char* bold;
    const char* size;
    const char* lineNumbers;
    const char* compareView;
    QFont::Weight weight;
    double fontSize;
    bool showLineNumbers;
};

TEST_F(ConnectionMgrTest, ViewControllersFollowTheTerminalViewSettings)
{
    const ViewSettingsRow rows[] = {
        {"bold mono, compare font on", "DejaVu Sans Mono", "1", "17", "1", "1", QFont::Bold, 17, true},
        {"normal, compare font off", "Liberation Mono", "0", "12", "0", "0", QFont::Normal, 12, false},
        {"no size configured keeps the default", "", "0", "0", "1", "1", QFont::Normal, 14, true},
    };
    for (const ViewSettingsRow& row : rows) {
        ConfigPair* ini = app.config->pair();
        ini->setString("terminalView", "font.name", QString::fromUtf8(row.fontName));
        ini->setString("terminalView", "font.bold", QString::fromUtf8(row.bold));
        ini->setString("terminalView", "font.size", QString::fromUtf8(row.size));
        ini->setString("terminalView", "lineNumber.visible", QString::fromUtf8(row.lineNumbers));
        ini->setString("terminalView", "font.compareView", QString::fromUtf8(row.compareView));
        // Made only after the row's settings are written, since a controller takes its font and
        // line-number settings when the connection is created. In the third row the size "0"
        // counts as not configured and gives 14.
        Connection* c = addUnopened(mgr, directData(QString::fromUtf8(row.name), 22));

        const termweave::TerminalViewController& view = *c->terminalViewController;
        EXPECT_EQ(view.fontFamily, QString::fromUtf8(row.fontName)) << row.name;
        EXPECT_EQ(view.fontWeight, row.weight) << row.name;
        EXPECT_EQ(view.fontSize, row.fontSize) << row.name;
        EXPECT_EQ(view.showLineNumbers, row.showLineNumbers) << row.name;
        ASSERT_TRUE(view.keyFilter) << row.name;

        const termweave::TerminalViewController& compare = *c->compareTerminalViewController;
        ASSERT_NE(&compare, &view) << row.name;
        const bool follows = QByteArray(row.compareView) == "1";
        // A freshly made controller supplies the expected values for a compare view that doesn't
        // follow the settings, so the test needn't repeat the defaults. In the second row the main
        // view has size 12 while the compare view must match this object.
        const termweave::TerminalViewController defaults;
        EXPECT_EQ(compare.fontFamily, follows ? view.fontFamily : defaults.fontFamily) << row.name;
        EXPECT_EQ(compare.fontWeight, follows ? view.fontWeight : defaults.fontWeight) << row.name;
        EXPECT_EQ(compare.fontSize, follows ? view.fontSize : defaults.fontSize) << row.name;
        EXPECT_EQ(compare.showLineNumbers, defaults.showLineNumbers) << row.name << ": never the line numbers";
        EXPECT_FALSE(compare.keyFilter) << row.name << ": never the key filter";
        EXPECT_NE(c->cmparePaneController, nullptr);
        EXPECT_EQ(c->xtermController->terminal(), &c->terminal->terminal());
    }
    // The configuration belongs to the application and outlasts this test, so the keys are blanked
    // for the tests that follow.
    for (const char* key : {"font.name", "font.bold", "font.size", "lineNumber.visible", "font.compareView"}) {
        app.config->pair()->setString("terminalView", key, QString());
    }
}

TEST_F(ConnectionMgrTest, DataWithoutUniqueIdIsRefused)
{
    ConnectionData given = directData(QStringLiteral("R1"), 22);
    ConnectionData taken = std::move(given); // what is left behind has no identity
    ASSERT_TRUE(given.uniqueId().isEmpty());
    // Made from the intact data, so the only thing wrong with the next call is the data without an
    // id.
    auto terminal = std::make_unique<PuttyTerminal>(taken, false, 60);
    // Passes get() and not release(), so the unique_ptr still frees the terminal after the throw.
    // The parent check then shows that the constructor refused the data before adopting the
    // terminal.
    EXPECT_THROW(Connection(given, terminal.get()), std::invalid_argument);
    EXPECT_EQ(terminal->parent(), nullptr) << "a refused terminal stays with the caller";
}

TEST_F(ConnectionMgrTest, ExecutionLogIsNamedAfterTheConnection)
{
    QTemporaryDir folder;
    // Must be switched on before the connection is made, because the log path is settled then. In
    // "core r1:a" the blank and the colon each become an underscore, giving "core_r1_a_" before
    // the varying part and ".log".
    app.executionLogMgr->enabled = true;
    app.executionLogMgr->folder = folder.path();
    Connection* c = addUnopened(mgr, directData(QStringLiteral("core r1:a"), 22));
    const QString path = c->sessionLogAddon->executionLogFile.path;
    EXPECT_TRUE(path.startsWith(folder.path() + QLatin1Char('/'))) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("core_r1_a_"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".log")));
    app.executionLogMgr->enabled = false;
    app.executionLogMgr->folder.clear();
}

// One key press and where it belongs: toDevice is true when the session should get it and false
// when it is left to the application.
struct KeyRow {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool toDevice;
};

// Used twice, directly on the filter and again with real key events in the view test. That second
// test expects the Ctrl+C character for each row with toDevice set, so another such row needs its
// own expected input there.
const KeyRow kKeys[] = {
    {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, false},
    {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, false},
    {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false},
    {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
    {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, false},
    {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, false},
    {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, false},
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true},
};

TEST_F(ConnectionMgrTest, KeyFilterLeavesTheApplicationShortcutsAlone)
{
    for (const KeyRow& row : kKeys) {
        const QKeyEvent event(QEvent::KeyPress, row.key, row.mods);
        EXPECT_EQ(Connection::isHandleKey(&event), row.toDevice) << row.name;
    }
    // Near misses and variants. The keypad flag is ignored for Insert, and Shift with Tab may
    // arrive as Tab or as Backtab, so both forms are covered. An added Alt makes Ctrl+F a
    // different key, which goes to the device.
    const KeyRow others[] = {
        {"keypad Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier | Qt::KeypadModifier, false},
        {"Ctrl+Shift+Tab as Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Insert", Qt::Key_Insert, Qt::NoModifier, true},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true},
        {"Shift+N", Qt::Key_N, Qt::ShiftModifier, true},
        {"Ctrl+Alt+F", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, true},
    };
    for (const KeyRow& row : others) {
        const QKeyEvent event(QEvent::KeyPress, row.key, row.mods);
        EXPECT_EQ(Connection::isHandleKey(&event), row.toDevice) << row.name;
    }
}

// ---- the manager's list and selection ----

TEST_F(ConnectionMgrTest, SelectedConnectionNeedsAnIndexInsideTheList)
{
    EXPECT_EQ(mgr.getSelectedConnection(), nullptr) << "nothing open";
    Connection* a = addUnopened(mgr, directData(QStringLiteral("A"), 22));
    Connection* b = addUnopened(mgr, directData(QStringLiteral("B"), 22));
    // With two sessions, 2 is the first index past the end and -1 stands for no tab. The selector
    // accepts all of them; it is getSelectedConnection that checks the range.
    const struct {
        int index;
        Connection* expected;
    } rows[] = {{0, a}, {1, b}, {2, nullptr}, {7, nullptr}, {-1, nullptr}};
    for (const auto& row : rows) {
        mgr.selector->select(row.index);
        EXPECT_EQ(mgr.getSelectedConnection(), row.expected) << "index " << row.index;
    }
    EXPECT_EQ(mgr.find(b->connectionData.uniqueId()), b);
    EXPECT_EQ(mgr.find(QStringLiteral("no such id")), nullptr);
}

TEST_F(ConnectionMgrTest, RemoveAndMoveLeaveTheSelectionAlone)
{
    for (const char* name : {"A", "B", "C"}) {
        addUnopened(mgr, directData(QLatin1String(name), 22));
    }
    // The spies are made after the three additions, so their counts start at zero and cover only
    // the steps below.
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    QSignalSpy selected(mgr.selector, &ConnectionSelector::changed);
    mgr.selector->select(2);
    ASSERT_EQ(selected.count(), 1);

    mgr.remove(3);
    mgr.remove(99);
    EXPECT_EQ(namesOf(mgr), (QStringList{"A", "B", "C"})) << "beyond the end: nothing";
    EXPECT_EQ(listed.count(), 0);

    mgr.move(0, 3);
    mgr.move(-1, 0);
    mgr.move(3, 0);
    EXPECT_EQ(namesOf(mgr), (QStringList{"A", "B", "C"})) << "outside the list: nothing";
    // The second index is the place the tab ends up in, counted after it has been taken out: A
    // leaves B, C and goes in at 2, giving B, C, A.
    mgr.move(0, 2);
    EXPECT_EQ(namesOf(mgr), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(listed.count(), 0) << "the tab bar that moved the tab redraws itself";

    // Position 1 holds C after the move. The QPointer turns null when the object is destroyed, so
    // it can be watched without touching freed memory.
    QPointer<Connection> removed = mgr.connections().at(1);
    mgr.remove(1);
    EXPECT_EQ(namesOf(mgr), (QStringList{"B", "A"}));
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("remove connection 1")).size(), 1);
    EXPECT_TRUE(waitUntil([&] {
        // Without a running event loop, ordinary event processing leaves deferred deletions
        // waiting, so the condition sends them itself on each try.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return removed.isNull();
    }, 5000)) << "freed after the listeners had it";

    // Index 2 pointed at the third tab and now lies past the two that are left, so the lookup
    // gives null although the index is unchanged.
    EXPECT_EQ(mgr.selector->selectedIndex, 2) << "remove and move never touch the selection";
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(mgr.getSelectedConnection(), nullptr);
}

TEST_F(ConnectionMgrTest, DeviceLookups)
{
    addUnopened(mgr, serverData(QStringLiteral("d1"), QStringLiteral("dev1")));    // 0
    addUnopened(mgr, serverData(QStringLiteral("d2"), QStringLiteral("dev1")));    // 1: other domain
    addUnopened(mgr, serverData(QStringLiteral("d1"), QStringLiteral("dev1")));    // 2
    // Differs from session 2 only in isLocal and stands to its right, so a search from the right
    // that forgot to skip direct connections would pick it.
    ConnectionData direct = serverData(QStringLiteral("d1"), QStringLiteral("dev1"));
    direct.isLocal = true;
    addUnopened(mgr, direct);                                                      // 3: direct
    addUnopened(mgr, serverData(QStringLiteral("d1"), QStringLiteral("dev2")));    // 4

    SearchDeviceInfo device;
    device.id = QStringLiteral("dev1");
    device.domainId = QStringLiteral("d1");
    QSignalSpy selected(mgr.selector, &ConnectionSelector::changed);
    testing::internal::CaptureStdout();
    Connection* picked = mgr.trySelectByDevice(device);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(picked, mgr.connections().at(2)) << "the rightmost server session of the device";
    EXPECT_EQ(mgr.selector->selectedIndex, 2);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_NE(printed.find("select tab 2"), std::string::npos) << printed;

    // This lookup returns the leftmost match where trySelectByDevice takes the rightmost: for d1
    // and dev1 the answers are 0 and 2. It also leaves the selection alone.
    EXPECT_EQ(mgr.findByDevice(QStringLiteral("d1"), QStringLiteral("dev1")), mgr.connections().at(0));
    EXPECT_EQ(mgr.findByDevice(QStringLiteral("d2"), QStringLiteral("dev1")), mgr.connections().at(1));
    EXPECT_EQ(mgr.findByDevice(QStringLiteral("d1"), QStringLiteral("dev9")), nullptr);

    device.id = QStringLiteral("dev9");
    // This selection accounts for the second signal counted below; the first came from the
    // successful lookup, so the failed one must send none.
    mgr.selector->select(4);
    EXPECT_EQ(mgr.trySelectByDevice(device), nullptr);
    EXPECT_EQ(mgr.selector->selectedIndex, 4) << "nothing found: nothing selected";
    EXPECT_EQ(selected.count(), 2);
}

TEST_F(ConnectionMgrTest, LoginAsAnotherUserRemovesOnlyTheirServerSessions)
{
    addUnopened(mgr, serverData(QStringLiteral("d1"), QStringLiteral("mine"), QStringLiteral("u1")));
    // Has another user's id but is a direct connection, so the login check has to leave it open.
    ConnectionData direct = serverData(QStringLiteral("d1"), QStringLiteral("direct"), QStringLiteral("u2"));
    direct.isLocal = true;
    addUnopened(mgr, direct);
    addUnopened(mgr, serverData(QStringLiteral("d1"), QStringLiteral("theirs"), QStringLiteral("u2")));
    addUnopened(mgr, serverData(QStringLiteral("d2"), QStringLiteral("mine too"), QStringLiteral("u1")));
    addUnopened(mgr, serverData(QStringLiteral("d2"), QStringLiteral("theirs too"), QStringLiteral("u3")));

    testing::internal::CaptureStdout();
    mgr.checkConnectionUserAfterLogin(QStringLiteral("u1"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(namesOf(mgr), (QStringList{"mine", "direct", "mine too"}));
    EXPECT_NE(printed.find("check connection:u1"), std::string::npos) << printed;
    // The order matters because each removal shifts what lies to the right. Taking index 2 out
    // first would move "theirs too" from 4 to 3, while going from the end keeps the lower indexes
    // valid.
    const QStringList removals = conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("remove connection"));
    ASSERT_EQ(removals.size(), 2);
    EXPECT_TRUE(removals[0].contains(QStringLiteral("remove connection 4"))) << "from the last to the first";
    EXPECT_TRUE(removals[1].contains(QStringLiteral("remove connection 2")));
}

TEST_F(ConnectionMgrTest, ThreeNotifiersEachForItsOwnChange)
{
    // The manager's own signal reports a change within a session, listNotifier a session added or
    // removed, and the selector a selection. The counts check that none of them fires for
    // another's change.
    QSignalSpy changed(&mgr, &ConnectionMgr::changed);
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    QSignalSpy selected(mgr.selector, &ConnectionSelector::changed);

    Connection* c = addUnopened(mgr, directData(QStringLiteral("A"), 22));
    EXPECT_EQ(listed.count(), 1);
    emit c->terminal->changed(); // what a status change of the session sends
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(selected.count(), 0);

    mgr.selector->select(0);
    mgr.selector->select(0);
    EXPECT_EQ(selected.count(), 2) << "also when the index is unchanged";
    EXPECT_EQ(changed.count(), 1);

    mgr.remove(0);
    EXPECT_EQ(listed.count(), 2);
    EXPECT_EQ(changed.count(), 1);
}

// ---- live sessions ----

TEST_F(ConnectionMgrTest, RemovingALiveSessionKillsItsPlink)
{
    // Takes index 0 and never starts plink, so the removal of index 1 can be seen to hit the live
    // session only.
    addUnopened(mgr, directData(QStringLiteral("idle"), device->sshPort));
    Connection* live = open(directData(QStringLiteral("live"), device->sshPort));
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(startAndLogIn(live));
    // Read before the removal, because the terminal and its process object can't be asked
    // afterwards.
    const qint64 pid = live->terminal->puttyClient().process()->processId();
    ASSERT_GT(pid, 0);

    mgr.remove(1);
    EXPECT_EQ(namesOf(mgr), QStringList{"idle"});
    EXPECT_EQ(conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("remove connection 1")).size(), 1);
    EXPECT_TRUE(waitUntil([pid] { return putty_test::processGone(pid); }, 10000));
    EXPECT_TRUE(waitUntil([] { return plinkChildren().isEmpty(); }, 10000));
}

TEST_F(ConnectionMgrTest, CloseAllKillsEveryPlinkFlushesTheLogsAndKeepsTheTabs)
{
    QTemporaryDir folder;
    // Needed only while the sessions are opened, as each one settles its log file then. The
    // setting is undone right after the openings and the files are still written.
    app.executionLogMgr->enabled = true;
    app.executionLogMgr->folder = folder.path();
    for (const char* name : {"S1", "S2", "S3"}) {
        Connection* c = open(directData(QLatin1String(name), device->sshPort));
        ASSERT_NE(c, nullptr);
    }
    app.executionLogMgr->enabled = false;
    app.executionLogMgr->folder.clear();
    QStringList lastShown;
    for (Connection* c : mgr.connections()) {
        ASSERT_TRUE(startAndLogIn(c));
        c->terminal->onInputData(QStringLiteral("show version\r"));
    }
    for (Connection* c : mgr.connections()) {
        ASSERT_TRUE(waitUntil([c] {
            const QString text = session_test::screenText(*c->terminal).trimmed();
            // The first prompt is the one the command was typed at and the second follows its
            // output, so two of them mean the output is complete.
            return text.count(QStringLiteral("Router>")) >= 2;
        }, 20000));
        const QStringList lines = session_test::screenText(*c->terminal).trimmed().split(QLatin1Char('\n'));
        // Kept from before the close, which replaces the emulator and with it the screen.
        lastShown << lines.last().trimmed();
    }
    ASSERT_EQ(plinkChildren().size(), 3);

    runSync(mgr.closeAllConnections());
    EXPECT_EQ(namesOf(mgr), (QStringList{"S1", "S2", "S3"})) << "the tabs stay until the window goes";
    EXPECT_TRUE(waitUntil([] { return plinkChildren().isEmpty(); }, 10000)) << plinkChildren().join(' ').toStdString();
    for (int i = 0; i < 3; ++i) {
        Connection* c = mgr.connections().at(i);
        const QString log = QString::fromUtf8(testing_support::readFile(c->sessionLogAddon->executionLogFile.path));
        const QStringList lines = log.trimmed().split(QLatin1Char('\n'));
        // The final prompt has no line end after it, so it is the text most easily left in a
        // buffer. Finding it in the file shows that closing wrote out the rest.
        EXPECT_EQ(lines.last().trimmed(), lastShown.at(i)) << "session " << i;
        EXPECT_EQ(lastShown.at(i), QStringLiteral("Router>"));
    }
}

TEST_F(ConnectionMgrTest, CloseAllReturnsOnlyOnceTheWritesQueuedBeforeItAreStored)
{
    Connection* c = open(directData(QStringLiteral("S1"), device->sshPort));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(startAndLogIn(c));
    // Position 3 comes from the order in which an opening adds its addons. The cast gives null if
    // that order changes, and the assertion stops the test before the wrong object is used.
    auto* recorder = dynamic_cast<CliRecordAddon*>(c->terminal->addons().at(3).get());
    ASSERT_NE(recorder, nullptr);
    // The output never counts as ended: the disconnection stores the command.
    recorder->recvEndDelay = std::chrono::hours(1);
    // Typed without Return, which follows only once the echo is on the screen, so the whole
    // command is there when it is sent.
    c->terminal->onInputData(QStringLiteral("show version"));
    ASSERT_TRUE(waitUntil([c] { return session_test::screenText(*c->terminal).contains(QStringLiteral("show version")); },
                          20000));
    c->terminal->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([c] { return session_test::screenText(*c->terminal).contains(QStringLiteral("uptime")); },
                          20000));
    // The recorder has counted the command while the table is still empty, so the row found at the
    // end must have been written during the disconnection or the close.
    ASSERT_EQ(c->terminal->cliRecorder->count(), 1);
    const QString table = c->terminal->cliRecorder->tableName;
    ASSERT_TRUE(runSync(app.localCmdDb->getList(table, 10)).isEmpty());

    // The database is busy with something else when the user quits from the
    // menu: the live session is stopped, which queues its command, then
    // everything is closed.
    QTemporaryDir folder;
    auto other = runSync(databaseFactory().openDatabase(folder.filePath(QStringLiteral("other.db"))));
    // Holds the database job until the test opens the gate. A shared_future can be copied, so the
    // job keeps its own handle to it.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // This job is on a different database file but still has to hold back the command's write. The
    // test relies on work for both files waiting in one line.
    auto busy = other->run([opened](DbConnection&) { opened.wait(); });
    runSync(c->disconnect(), 10000);
    // A QCoro task starts running when it is called, so closing is already under way here and
    // suspends at its first unfinished wait.
    QCoro::Task<> closing = mgr.closeAllConnections();
    QTest::qWait(300);
    EXPECT_FALSE(closing.isReady()) << "the program would end with the command unwritten";
    // Has to come before either wait below: with the gate shut, neither the busy job nor the close
    // could finish.
    gate.set_value();
    runSync(std::move(busy));
    runSync(std::move(closing));
    const QList<LocalCmd> rows = runSync(app.localCmdDb->getList(table, 10));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).command, QStringLiteral("show version"));
}

// ---- opening against the fake server ----

TEST_F(ConnectionMgrTest, EachOpeningReadsTheAuditSettingAndAnErrorKeepsTheFlag)
{
    server->set(QStringLiteral("auditLogSetting"), QStringLiteral("{\"enable\": true}"));
    ASSERT_NE(open(directData(QStringLiteral("A"), 22)), nullptr);
    EXPECT_TRUE(app.config->auditLogEnabled);

    server->set(QStringLiteral("auditLogSetting"), QStringLiteral("{\"enable\": false}"));
    ASSERT_NE(open(directData(QStringLiteral("B"), 22)), nullptr);
    EXPECT_FALSE(app.config->auditLogEnabled);

    // Set by hand because the opening of B left it false. Only a true flag can show that a failed
    // read keeps the value instead of falling back to false.
    app.config->auditLogEnabled = true;
    server->override({{"path", ".*/LiveAuditLogSetting"}, {"status", 500}, {"body", QJsonObject{{"ResultDesc", "down"}}}});
    ASSERT_NE(open(directData(QStringLiteral("C"), 22)), nullptr);
    EXPECT_TRUE(app.config->auditLogEnabled) << "a failed read leaves the flag";
    EXPECT_EQ(server->requests(QStringLiteral("LiveAuditLogSetting")).size(), 3);
    EXPECT_EQ(namesOf(mgr), (QStringList{"A", "B", "C"}));
}

TEST_F(ConnectionMgrTest, DirectConnectionMakesNoCommandQueriesAndGetsNoIncident)
{
    IncidentMgr real; // the lookup as the application has it
    // The fixture's lookup gives every opening an incident, so only the real one can show that a
    // direct connection gets none.
    app.incidentMgr = &real;
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    Connection* direct = open(directData(QStringLiteral("direct"), 22));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->incident, nullptr);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_FALSE(direct->terminal->isStarted) << "the view starts plink, not the opening";
    EXPECT_EQ(direct->terminal->puttyClient().process(), nullptr);
    const auto& addons = direct->terminal->addons();
    // The order is checked as well as the types, since the close test above finds the recorder by
    // its position.
    ASSERT_EQ(addons.size(), 6u);
    EXPECT_TRUE(dynamic_cast<PuttyDebugAddon*>(addons[0].get()));
    EXPECT_TRUE(dynamic_cast<ReloginAddon*>(addons[1].get()));
    EXPECT_TRUE(dynamic_cast<AutoLoginAddon*>(addons[2].get()));
    EXPECT_TRUE(dynamic_cast<CliRecordAddon*>(addons[3].get()));
    EXPECT_TRUE(dynamic_cast<CrlfFixupAddon*>(addons[4].get()));
    EXPECT_EQ(addons[5].get(), direct->sessionLogAddon) << "the session log last";
    EXPECT_TRUE(server->requests(QStringLiteral("FullCmd/GetAll")).isEmpty());
    EXPECT_TRUE(server->requests(QStringLiteral("CLICommandFilter")).isEmpty());

    ASSERT_NE(open(serverData(QStringLiteral("d1"), QStringLiteral("dev1"))), nullptr);
    // Polled because the queries may still be on their way when the opening returns. A count of
    // exactly one also shows that the direct session added none later.
    EXPECT_TRUE(waitUntil([] {
        return server->requests(QStringLiteral("FullCmd/GetAll")).size() == 1
               && server->requests(QStringLiteral("CLICommandFilter")).size() == 1;
    }, 10000)) << "a server device asks for both";
}

TEST_F(ConnectionMgrTest, OpeningsAreListedInTheOrderTheirIncidentsArrive)
{
    incidents.hold = true;
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    // Both openings run until they wait for their incidents, so they are in progress together and
    // started in the order first, second.
    auto first = mgr.openConnection(serverData(QStringLiteral("d1"), QStringLiteral("first")));
    auto second = mgr.openConnection(serverData(QStringLiteral("d1"), QStringLiteral("second")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(mgr.connections().isEmpty()) << "nothing listed before its incident is known";

    // Also wakes the lookup of "first", which doesn't find its name and waits again, so only the
    // second opening can finish here.
    incidents.release(QStringLiteral("second"));
    Connection* b = runSync(std::move(second), 10000);
    incidents.release(QStringLiteral("first"));
    Connection* a = runSync(std::move(first), 10000);
    EXPECT_EQ(namesOf(mgr), (QStringList{"second", "first"}));
    EXPECT_EQ(listed.count(), 2);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->incident, nullptr);
    EXPECT_EQ(a->incident->incidentId, QStringLiteral("inc-first"));
    EXPECT_EQ(b->incident->incidentId, QStringLiteral("inc-second"));
}

// ---- bad input ----

TEST_F(ConnectionMgrTest, FailedIncidentLoadListsNothingAndStopsWhatWasMade)
{
    QPointer<PuttyTerminal> made;
    // Shared with the addon, so what was recorded can still be read after the terminal and its
    // addons have been destroyed.
    auto journal = std::make_shared<QStringList>();
    incidents.onCall = [&](ConnectionData&) {
        // The lookup runs after the terminal is made and before the connection is listed. The
        // terminal is already a child of the manager, which is how the hook gets at it.
        const QList<PuttyTerminal*> terminals = mgr.findChildren<PuttyTerminal*>();
        ASSERT_EQ(terminals.size(), 1);
        made = terminals.first();
        made->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("R"), journal));
        // Output arms the recorder's end-of-output timer.
        made->onMessage(1, QStringLiteral("Router>show version\r\n"));
    };
    incidents.fail = true;
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    EXPECT_THROW(open(directData(QStringLiteral("broken"), 22)), std::runtime_error);
    EXPECT_TRUE(mgr.connections().isEmpty());
    EXPECT_EQ(listed.count(), 0);
    EXPECT_TRUE(journal->contains(QStringLiteral("R.release:"))) << journal->join('|').toStdString();
    // Checked without any waiting, so the terminal has to be destroyed by the time the exception
    // reaches the caller.
    EXPECT_TRUE(made.isNull()) << "the terminal and its timers are gone";
    EXPECT_TRUE(mgr.findChildren<Connection*>().isEmpty());
}

TEST_F(ConnectionMgrTest, BlankNameStillOpensAndTheRecentSaveFailureIsLogged)
{
    Connection* c = open(directData(QString(), 22));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mgr.connections().size(), 1);
    EXPECT_TRUE(waitUntil([] {
        // Each take removes the captured lines, so they are gathered across the tries. The list is
        // static because the lambda captures nothing and has to keep it from one call to the next.
        static QStringList seen;
        seen += conndb_test::logCapture().take();
        return !conndb_test::linesWith(seen, QStringLiteral("connection name cann't be empty!")).isEmpty();
    }, 5000));
}

// ---- the session view ----

// The tab page stand-in: records the keys the terminal leaves to it.
class KeyCatcher : public QWidget {
public:
    QList<QKeyCombination> keys;

protected:
    // Qt passes a key event that a child widget ignores on to its parent, so this runs for the
    // keys the terminal view declines. The modifiers are kept together with the key.
    void keyPressEvent(QKeyEvent* event) override { keys << event->keyCombination(); }
};

TEST_F(ConnectionMgrTest, ViewStartsPlinkWithItsSizeAndTypingLogsIn)
{
    QSignalSpy listed(mgr.listNotifier, &ChangeNotifier::changed);
    // The data has no password, so the login below can only come from the keys typed into the
    // view.
    Connection* c = open(directData(QStringLiteral("typed"), device->sshPort, QString()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(listed.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(c->terminal->puttyClient().process(), nullptr) << "not before the view's first size report";

    KeyCatcher window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    int rightClicks = 0;
    auto* view = new PuttyTerminalView(c->terminal, c->xtermController->scrollController(),
                                       [&](const QPoint&) { ++rightClicks; }, c->terminalViewController);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    termweave::TerminalView* tv = view->terminalView();
    EXPECT_EQ(c->xtermController->scrollController()->view(), tv);
    ASSERT_TRUE(waitUntil([c] { return c->terminal->puttyClient().process() != nullptr; }, 10000));

    const QStringList args = c->terminal->puttyClient().getPlinkParameters();
    // The arguments were fixed when plink started, while the widths compared below are read now.
    // Their agreement shows that plink began with the view's real size and wasn't corrected by a
    // later resize.
    ASSERT_TRUE(waitUntil([tv] { return tv->terminal()->viewWidth() > 1; }, 5000));
    const qsizetype w = args.indexOf(QStringLiteral("-W"));
    const qsizetype h = args.indexOf(QStringLiteral("-H"));
    ASSERT_TRUE(w >= 0 && h >= 0) << args.join(' ').toStdString();
    EXPECT_EQ(args.at(w + 1).toInt(), tv->terminal()->viewWidth());
    EXPECT_EQ(args.at(h + 1).toInt(), tv->terminal()->viewHeight());

    ASSERT_TRUE(waitUntil([c] { return c->terminal->puttyClient().isPasswordPrompt(); }, 20000));
    tv->setFocus();
    QTest::keyClicks(tv, QStringLiteral("secret"));
    QTest::keyClick(tv, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([c] { return session_test::screenText(*c->terminal).contains(QStringLiteral("Router>")); },
                          20000))
        << session_test::screenText(*c->terminal).toStdString();

    auto journal = std::make_shared<QStringList>();
    // Added after the login, so the journal isn't filled with the typed password. From here each
    // input that reaches the terminal leaves an entry starting with "R.beforeInput:".
    c->terminal->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("R"), journal));
    for (const KeyRow& row : kKeys) {
        journal->clear();
        window.keys.clear();
        QTest::keyClick(tv, static_cast<Qt::Key>(row.key), row.mods);
        const QStringList input = journal->filter(QStringLiteral("R.beforeInput:"));
        if (row.toDevice) {
            // Ctrl with a letter sends the letter's code less 64; C is 67, so the device gets
            // character 3.
            EXPECT_EQ(input, QStringList{QStringLiteral("R.beforeInput:") + QChar(3)}) << row.name;
            EXPECT_TRUE(window.keys.isEmpty()) << row.name;
        } else {
            EXPECT_TRUE(input.isEmpty()) << row.name << ": " << input.join('|').toStdString();
            EXPECT_EQ(window.keys.size(), 1) << row.name << ": the application gets it";
        }
    }

    // Mouse events of a scroll area go to its viewport, so they are sent there. The release alone
    // counts as the click, without a press before it.
    QTest::mouseRelease(tv->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(rightClicks, 1);
    QTest::mouseRelease(tv->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(rightClicks, 1);

    // Quitting releases the emulator: the view follows the new one.
    runSync(mgr.closeAllConnections());
    // The view is asked again for its inner widget, because the pointer taken earlier may not be
    // the current one after the emulator has been replaced.
    EXPECT_NE(view->terminalView(), nullptr);
    EXPECT_EQ(view->terminalView()->terminal(), &c->terminal->terminal());
    EXPECT_EQ(c->xtermController->terminal(), &c->terminal->terminal());
}

// The prompts of the simulated router as a device's shared setting carries them.
const QString kRouterSetting = QStringLiteral(R"({"EnableCmd": "enable", "CliSetting": {"TelnetPort": 23,
    "SSHPort": 22, "LoginPrompt": "Username:", "PasswordPrompt": "password:", "EnablePasswordPrompt": "Password:",
    "NonprivilegePrompt": "Router>", "PrivilegePrompt": "Router#"}})");

TEST_F(ConnectionMgrTest, ServerDeviceWithPromptsReachesThePrivilegedPromptUntouched)
{
    ConnectionData data = session_test::deviceData(device->sshPort);
    data.stDeviceSetting.devId = QStringLiteral("dev-r1");
    // The enable password comes from the device setting, while the prompts to recognise come from
    // the shared setting in the next line. Automatic login needs both to get from "Router>" to
    // "Router#".
    data.stDeviceSetting.cliSetting.EnablePassword = QStringLiteral("enablepw");
    data.devSetting = kRouterSetting;
    Connection* c = open(data);
    ASSERT_NE(c, nullptr);
    auto journal = std::make_shared<QStringList>();
    // Attached before the view exists and so before plink starts, which lets it see any keyboard
    // input of the whole login.
    c->terminal->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("R"), journal));

    QWidget window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new PuttyTerminalView(c->terminal, c->xtermController->scrollController(), {},
                                            c->terminalViewController));
    window.show();
    ASSERT_TRUE(waitUntil([c] {
        const QStringList lines = session_test::screenText(*c->terminal).trimmed().split(QLatin1Char('\n'));
        // Compares the whole last line, so a "Router#" further up or one with text behind it
        // doesn't count as having arrived.
        return lines.last().trimmed() == QStringLiteral("Router#");
    }, 20000)) << session_test::screenText(*c->terminal).toStdString();
    EXPECT_TRUE(session_test::screenText(*c->terminal).contains(QStringLiteral("Router>enable")));
    // Has to stand before the optional screenshot, whose command goes through onInputData and
    // would add an entry to the journal.
    EXPECT_TRUE(journal->filter(QStringLiteral("R.beforeInput:")).isEmpty()) << "no keystroke";

    // Run under a real X server (xvfb-run) with CONNECTION_MGR_SHOT set to a
    // file name, the screen is captured here for a person to look at.
    const QString shot = qEnvironmentVariable("CONNECTION_MGR_SHOT");
    if (!shot.isEmpty()) {
        c->terminal->onInputData(QStringLiteral("show version\r"));
        // The first prompt is from the login and the second comes after the command's output, so
        // the picture shows the finished listing. The short wait after it gives the window time to
        // paint.
        waitUntil([c] { return session_test::screenText(*c->terminal).count(QStringLiteral("Router#")) >= 2; }, 10000);
        QTest::qWait(300);
        QProcess::execute(QStringLiteral("import"), {"-window", "root", shot});
    }
}

} // namespace
