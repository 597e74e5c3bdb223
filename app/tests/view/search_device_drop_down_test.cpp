// The device search field against the real connection database and the fake
// server: what the list shows while typing, searching and empty, and how
// choices, deletions and late replies are handled. The end-of-input delay
// runs on a manual clock.

#include "view/search_device_drop_down.h"

#include "mgr/connection_db.h"
#include "mgr/tenant_domain_mgr.h"
#include "view/server_view_env.h"
#include "widget/manual_timer.h"
#include "widget/message_box.h"
#include "widget/search_dropdown.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

using testing_support::runSync;
using testing_support::waitUntil;
using view_test::FakeServer;
using view_test::RunningVoid;

namespace {

// Stands in where a callback has to return a task. The co_return is what makes this a coroutine;
// with an empty body there would be no task to hand back.
QCoro::Task<> noWork()
{
    co_return;
}

// Empties the favourites and the recent connections of the test program's database.
void clearDatabase()
{
    runSync(app.connectionDb->initSqlite(), 10000);
    // The condition "1 = 1" holds for any row, so the query returns all records of the type. The
    // list is complete before the first deletion starts, so deleting does not disturb a running
    // read.
    const QList<ConnectionDbData> saved =
        runSync(app.connectionDb->querySessions(QStringLiteral("CONNECTION"), QStringLiteral("1 = 1"), {}));
    for (const ConnectionDbData& record : saved) {
        runSync(app.connectionDb->deleteSession(record));
    }
    const QList<ConnectionDbData> recent =
        runSync(app.connectionDb->querySessions(QStringLiteral("RECENT"), QStringLiteral("1 = 1"), {}));
    for (const ConnectionDbData& record : recent) {
        // Recent connections are deleted by ConnectionData, not by database record, so each record
        // is converted back first.
        ConnectionData data;
        record.saveToConnection(data);
        runSync(app.connectionDb->deleteRecentConnection(data));
    }
}

// A local connection whose name, hostname and address are all the same text, so its row reads just
// as that text, for example "recent:r2".
ConnectionData direct(const QString& host)
{
    ConnectionData data;
    data.isLocal = true;
    data.name = host;
    data.stDeviceSetting.hostname = host;
    data.stDeviceSetting.manageIp = host;
    return data;
}

ConnectionData serverDevice(const QString& host, const QString& ip, const QString& domainId, const QString& domainName)
{
    ConnectionData data;
    data.isLocal = false;
    data.name = host + QLatin1Char('(') + ip + QLatin1Char(')');
    data.tenantId = QStringLiteral("T1");
    data.tenantName = QStringLiteral("Tenant One");
    data.domainId = domainId;
    data.domainName = domainName;
    data.subType = 5;
    data.stDeviceSetting.devId = QStringLiteral("dev-") + host;
    data.stDeviceSetting.hostname = host;
    data.stDeviceSetting.manageIp = ip;
    return data;
}

// Stores a saved session, which the search for direct connections reads. It does not add a recent
// connection; those are stored with saveRecentConnection.
void saveDirect(const QString& host)
{
    ConnectionDbData record;
    record.loadFromConnection(direct(host));
    runSync(app.connectionDb->saveSession(record));
}

// A tenant with `domains` domains of `devices` devices each, named dev-D-N.
void serveDomains(FakeServer* server, int domains, int devices)
{
    QJsonArray domainList;
    QJsonObject byDomain;
    for (int d = 1; d <= domains; ++d) {
        const QString guid = QStringLiteral("D%1").arg(d);
        domainList.append(QJsonObject{{"guid", guid}, {"name", QStringLiteral("Dom%1").arg(d)}});
        QJsonArray list;
        for (int n = 1; n <= devices; ++n) {
            list.append(QJsonObject{{"ID", QStringLiteral("%1_dev%2").arg(guid).arg(n)},
                                    {"name", QStringLiteral("dev-%1-%2").arg(d).arg(n)},
                                    {"IP", QStringLiteral("10.%1.0.%2").arg(d).arg(n)},
                                    {"mainType", 1},
                                    {"subType", 5}});
        }
        byDomain[guid] = list;
    }
    server->set(QStringLiteral("tenants"),
                QJsonArray{QJsonObject{{"ID", "T1"}, {"name", "Tenant One"}, {"domains", domainList}}});
    server->set(QStringLiteral("devices"), byDomain);
    // SetUp has already loaded the two default domains, so the tenants must be loaded again for
    // the new ones to count. Call this before typing or searching.
    runSync(app.domainMgr->loadTenants(app.web));
}

// Fixture that starts each test with an empty database, one tenant with two domains, and a layout
// in the window. Tests build the field with make(), drive it with type() and endInput(), then read
// the list with rows() and the choices from picked.
class SearchDeviceDropDownTest : public view_test::ServerViewTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the server and window used below come from it.
        ServerViewTest::SetUp();
        clearDatabase();
        server->set(QStringLiteral("tenants"), server_tenants());
        runSync(app.domainMgr->loadTenants(app.web));
        MessageBox::homeContext = window.get();
        layout = new QVBoxLayout(window.get());
        picked.clear();
    }
    void TearDown() override
    {
        // MessageBox::homeContext is static and outlives the test, so it is cleared before the
        // base fixture is torn down; otherwise it could point to a window that is gone.
        MessageBox::homeContext = nullptr;
        ServerViewTest::TearDown();
    }

    // The ids T1, D1 and D2 and the names match those given to serverDevice(), so recent
    // connections and loaded tenants describe the same domains.
    static QJsonArray server_tenants()
    {
        return QJsonArray{QJsonObject{{"ID", "T1"},
                                      {"name", "Tenant One"},
                                      {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "Core"}},
                                                             QJsonObject{{"guid", "D2"}, {"name", "Edge"}}}}}};
    }

    // Builds the field, shows it in the window and returns once its recent connections are loaded.
    // The timer factory and two callbacks in the options are overwritten; other options stay as
    // the test set them. The callbacks hold the fixture and write each choice to picked with a
    // prefix telling which one ran.
    SearchDeviceDropDown* make(SearchDeviceDropDownOptions options = {})
    {
        // With this factory the end-of-input delay runs out when the test calls clock.fire(), not
        // as real time passes.
        options.timerFactory = clock.factory();
        options.onDirectConnect = [this](const QString& text) { picked.append(QStringLiteral("direct:") + text); };
        options.onSearchRecent = [this](ConnectionData data) {
            picked.append(QStringLiteral("recent:") + data.name);
            return noWork();
        };
        auto* dropdown = new SearchDeviceDropDown(
            20,
            [this](SearchDeviceInfo device) {
                picked.append(QStringLiteral("device:") + device.name);
                return noWork();
            },
            options);
        // The layout is installed on the window, so adding the field makes it a child of the
        // window, which then owns it. A test may still delete it earlier.
        layout->addWidget(dropdown);
        layout->addStretch(1);
        window->activateWindow();
        // Key presses and focus need an active window. This is an EXPECT because an ASSERT returns
        // without a value, which does not compile in a function returning a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The load begun at start may have ended inside the constructor, before
        // anything could listen: a second load, which supersedes it, is awaited.
        runSync(dropdown->loadRecentConnections());
        return dropdown;
    }

    // The rows as "kind:text".
    static QStringList rows(SearchDeviceDropDown* dropdown)
    {
        // Builds a separate list instead of reading the one on screen, so the rows can be checked
        // with no list open. The caller owns the view; it is freed on return, which is why only
        // strings are handed out.
        std::unique_ptr<SearchDropdownListView> view(dropdown->buildList());
        QStringList out;
        for (SearchDropdownItem* item : view->items()) {
            out.append(item->property("rowKind").toString() + QLatin1Char(':') + item->property("rowText").toString());
        }
        return out;
    }
    static int count(const QStringList& list, const QString& prefix)
    {
        return int(std::count_if(list.begin(), list.end(), [&](const QString& r) { return r.startsWith(prefix); }));
    }

    // Replaces the text through key events, as a user would. An empty text just clears the field.
    // The ASSERT leaves this helper only, not the calling test.
    void type(SearchDeviceDropDown* dropdown, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(dropdown->editor());
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Each character is a change of its own: "127" passes through "1" and "12". Still,
        // endInput() expects one due timer afterwards, so each change has to replace the pending
        // delay and not add another.
        QTest::keyClicks(edit, text);
    }
    // Runs out the end-of-input delay and waits for the search it starts.
    bool endInput(SearchDeviceDropDown* dropdown)
    {
        // fire() must have run exactly one timer. With none the typing did not start the delay,
        // and with more than one an old delay was left running; either way the test should fail
        // here.
        if (clock.fire(SearchDelay::delay) != 1) {
            return false;
        }
        return waitUntil([dropdown] { return dropdown->hasResult(); }, 15000);
    }

    // Answers the kit's message box (shown over the home context) with the
    // button; "title: text" of the box.
    static QString answerMessageBox(const QString& button)
    {
        DialogRoute* box = view_test::waitForRouteWith(QStringLiteral("messageBox"));
        if (!box || !kit_test::buttonOf(box, button)) {
            // Returned in place of the box text, so the caller's comparison fails with a readable
            // value and no null button is clicked.
            return QStringLiteral("<no box>");
        }
        // The texts are read before the click, since the click closes the box.
        const QString seen = kit_test::titleOf(box) + QStringLiteral(": ") + kit_test::textOf(box);
        kit_test::click(kit_test::buttonOf(box, button));
        // Waiting for the layer to go keeps a following call from finding this box again and
        // answering it in place of the next one.
        waitLayerGone(QStringLiteral("messageBox"));
        return seen;
    }

    QVBoxLayout* layout = nullptr;
    kit_test::ManualClock clock;
    // The choices made so far, in order, as "direct:", "recent:" or "device:" and the text or name
    // passed to the callback.
    QStringList picked;
};

TEST_F(SearchDeviceDropDownTest, ShortTextOnlyHintsAndTheThirdCharacterSearchesAfterTheDelay)
{
    app.loginStatus->isLogin = false;
    saveDirect(QStringLiteral("127.0.0.1"));
    saveDirect(QStringLiteral("127.0.0.2"));
    // Does not contain "127", so it must be missing from the result below.
    saveDirect(QStringLiteral("10.0.0.1"));
    SearchDeviceDropDown* dropdown = make();
    const QStringList hint{QStringLiteral("hint:Enter more than 3 characters to start searching.")};
    for (const char* text : {"1", "12"}) {
        type(dropdown, QLatin1String(text));
        EXPECT_EQ(rows(dropdown), hint) << text;
        EXPECT_EQ(clock.fire(SearchDelay::delay), 1);
        // Lets work queued by the expired delay run first; otherwise a search wrongly started for
        // one or two characters could go unnoticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(rows(dropdown), hint) << text << " searches nothing";
        EXPECT_FALSE(dropdown->searching());
    }
    type(dropdown, QStringLiteral("127"));
    EXPECT_TRUE(rows(dropdown).isEmpty()) << "typed, not yet searched";
    ASSERT_TRUE(endInput(dropdown));
    // Both matches are listed with the later saved one first, followed by the row that connects to
    // the typed text itself.
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Direct Connection", "direct:127.0.0.2", "direct:127.0.0.1",
                                           "divider:", "directConnect:Direct Connect"}));
    EXPECT_TRUE(requests(QStringLiteral("Pallastro/Search")).isEmpty()) << "logged out: no server search";
    // A change of the text drops the result list until the next search ends.
    type(dropdown, QStringLiteral("12"));
    EXPECT_EQ(rows(dropdown), hint);
}

TEST_F(SearchDeviceDropDownTest, DirectConnectRowCarriesTheSearchText)
{
    app.loginStatus->isLogin = false;
    SearchDeviceDropDown* dropdown = make();
    type(dropdown, QStringLiteral("10.1.1.1"));
    ASSERT_TRUE(endInput(dropdown));
    // The view is kept in a local here because its row is tapped; rows() would already have freed
    // it.
    std::unique_ptr<SearchDropdownListView> view(dropdown->buildList());
    ASSERT_FALSE(view->items().isEmpty());
    view->items().last()->tap();
    EXPECT_EQ(picked, QStringList{QStringLiteral("direct:10.1.1.1")});
}

TEST_F(SearchDeviceDropDownTest, LoggedInWithoutDomainsAsksTheServerNothing)
{
    // With no tenants there are no domain ids to search in, so no request may go out, while the
    // saved connections are still searched.
    server->set(QStringLiteral("tenants"), QJsonArray{});
    runSync(app.domainMgr->loadTenants(app.web));
    saveDirect(QStringLiteral("lab-router"));
    SearchDeviceDropDown* dropdown = make();
    type(dropdown, QStringLiteral("lab"));
    ASSERT_TRUE(endInput(dropdown));
    EXPECT_TRUE(requests(QStringLiteral("Pallastro/Search")).isEmpty());
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Direct Connection", "direct:lab-router", "divider:",
                                           "directConnect:Direct Connect"}));
}

TEST_F(SearchDeviceDropDownTest, ListsAtMostTheLimitOfDomainsAndDevices)
{
    serveDomains(server, 8, 8);
    // The limit caps the number of domains as well as the devices in each. With 8 domains of 8
    // devices, a limit of 6 leaves 6 * 6 = 36 devices, and 1000 cuts nothing, leaving 8 * 8 = 64.
    const struct {
        const char* name;
        int limit;
        int domains;
        int devices;
    } cases[] = {{"default limit", 6, 6, 36}, {"create-incident limit", 1000, 8, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDeviceDropDownOptions options;
        options.maxItemPerDomain = c.limit;
        SearchDeviceDropDown* dropdown = make(options);
        type(dropdown, QStringLiteral("dev"));
        ASSERT_TRUE(endInput(dropdown));
        const QStringList list = rows(dropdown);
        EXPECT_EQ(count(list, QStringLiteral("title:Domain: Tenant One/Dom")), c.domains);
        EXPECT_EQ(count(list, QStringLiteral("device:")), c.devices);
        EXPECT_EQ(list.first(), QStringLiteral("title:Domain: Tenant One/Dom1"));
        EXPECT_EQ(list.at(1), QStringLiteral("device:dev-1-1(10.1.0.1)"));
        EXPECT_EQ(list.last(), QStringLiteral("directConnect:Direct Connect"));
        // Removes the field before the next case, so that just one field at a time uses the window
        // and the shared clock.
        delete dropdown;
    }
    const QJsonArray searches = requests(QStringLiteral("Pallastro/Search"));
    // One request per case. The limit shortens the list, not the request, so the first search
    // names all 8 domains even though 6 are shown.
    ASSERT_EQ(searches.size(), 2);
    EXPECT_EQ(bodyOf(searches.at(0)).toObject()["domainIds"].toArray().size(), 8) << "every domain is searched";
    EXPECT_EQ(header(searches.at(0), "DomainGuid"), QStringLiteral("D1")) << "the first domain is selected";
}

TEST_F(SearchDeviceDropDownTest, OneDomainSearchListsOnlyItsDevices)
{
    serveDomains(server, 3, 2);
    // Matches "dev" too, so its absence below shows that a search bound to one domain leaves out
    // direct connections, along with the titles and the Direct Connect row.
    saveDirect(QStringLiteral("dev-direct"));
    SearchDeviceDropDownOptions options;
    options.tenantId = QStringLiteral("T1");
    options.domainId = QStringLiteral("D2");
    options.maxItemPerDomain = 1000;
    SearchDeviceDropDown* dropdown = make(options);
    EXPECT_TRUE(dropdown->isForIncident());
    type(dropdown, QStringLiteral("dev"));
    ASSERT_TRUE(endInput(dropdown));
    EXPECT_EQ(rows(dropdown), (QStringList{"device:dev-2-1(10.2.0.1)", "device:dev-2-2(10.2.0.2)"}));
    const QJsonArray searches = requests(QStringLiteral("Pallastro/Search"));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(bodyOf(searches.at(0)).toObject()["domainIds"].toArray(), QJsonArray{"D2"});
    EXPECT_EQ(header(searches.at(0), "DomainGuid"), QStringLiteral("D2"));
}

TEST_F(SearchDeviceDropDownTest, FailedServerSearchShowsTheBoxAndKeepsDirectConnections)
{
    saveDirect(QStringLiteral("dev-direct"));
    failNext(QStringLiteral("Pallastro/Search"), QStringLiteral("index offline"));
    SearchDeviceDropDown* dropdown = make();
    type(dropdown, QStringLiteral("dev"));
    // hasResult() must turn true after a failed server search as well, or this would wait until
    // the timeout.
    ASSERT_TRUE(endInput(dropdown));
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Direct Connection", "direct:dev-direct", "divider:",
                                           "directConnect:Direct Connect"}));
    // The box is waited for separately, as it need not be there at the moment the result is.
    ASSERT_TRUE(waitUntil([this] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes.first().contains(
        QStringLiteral("Failed to search the device. Please try again later or search in direct connection.")))
        << boxes.first().toStdString();
}

// The saved connections cannot be read: the server is still asked and its
// devices listed; the local failure is logged and shown.
TEST_F(SearchDeviceDropDownTest, UnreadableStoreStillSearchesTheServer)
{
    serveDomains(server, 1, 2);
    SearchDeviceDropDown* dropdown = make();
    // Created after make(), so the recent connections were still readable and the search is the
    // first to meet the failure.
    conndb_test::UnreadableSessionStore unreadable;
    // Discards the lines logged so far; those checked at the end then come from this search.
    conndb_test::logCapture().take();
    type(dropdown, QStringLiteral("dev"));
    ASSERT_TRUE(endInput(dropdown));
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Domain: Tenant One/Dom1", "device:dev-1-1(10.1.0.1)",
                                           "device:dev-1-2(10.1.0.2)", "divider:", "directConnect:Direct Connect"}));
    EXPECT_EQ(requests(QStringLiteral("Pallastro/Search")).size(), 1);
    ASSERT_TRUE(waitUntil([this] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes.first(),
              QStringLiteral("Error: Failed to search the saved direct connections: database is not open"));
    EXPECT_FALSE(conndb_test::linesWith(conndb_test::logCapture().take(),
                                        "search direct connections fail, database is not open")
                     .isEmpty());
}

TEST_F(SearchDeviceDropDownTest, GivenDevicesReplaceTheRecentItemsOfAnEmptyField)
{
    // Would be listed for an empty field; the given devices must take its place.
    runSync(app.connectionDb->saveRecentConnection(direct(QStringLiteral("10.9.9.9"))));
    SearchDeviceDropDownOptions options;
    SearchDeviceInfo core;
    core.name = QStringLiteral("core");
    core.IP = QStringLiteral("10.0.0.1");
    SearchDeviceInfo bare;
    bare.name = QStringLiteral("bare");
    options.connectDeviceList = {core, bare};
    options.connectItemTitle = QStringLiteral("Connect Devices");
    SearchDeviceDropDown* dropdown = make(options);
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Connect Devices", "device:core(10.0.0.1)", "device:bare"}))
        << "an empty address shows the name alone";
    std::unique_ptr<SearchDropdownListView> view(dropdown->buildList());
    // Row 0 is the title, so row 1 is the first device. The callback receives the device itself,
    // hence "device:core" without the address shown in the row.
    view->items().at(1)->tap();
    EXPECT_EQ(picked, QStringList{QStringLiteral("device:core")});
}

// Adds five recent connections to the fixture: three server devices, one of them in a domain
// without a name, and two direct ones.
class RecentItemsTest : public SearchDeviceDropDownTest {
protected:
    void SetUp() override
    {
        SearchDeviceDropDownTest::SetUp();
        // Oldest first; the list shows the newest first.
        for (const ConnectionData& data :
             {serverDevice(QStringLiteral("core-a"), QStringLiteral("10.0.0.1"), QStringLiteral("D1"), QStringLiteral("Core")),
              direct(QStringLiteral("10.9.9.9")),
              serverDevice(QStringLiteral("core-b"), QStringLiteral("10.0.0.2"), QStringLiteral("D2"), QStringLiteral("Edge")),
              serverDevice(QStringLiteral("nameless"), QStringLiteral("10.0.0.3"), QStringLiteral("D1"), QString()),
              direct(QStringLiteral("r2"))}) {
            runSync(app.connectionDb->saveRecentConnection(data));
        }
    }
    // Domain groups follow their newest member: core-b was saved after core-a, so Edge precedes
    // Core. Direct connections come last although r2 is the newest of all, and "nameless" is
    // absent. These titles have no space after "Domain:", unlike those of search results.
    static const QStringList& expected()
    {
        static const QStringList list{"title:Recent Items",
                                      "title:Domain:Tenant One/Edge",
                                      "recent:core-b(10.0.0.2)",
                                      "title:Domain:Tenant One/Core",
                                      "recent:core-a(10.0.0.1)",
                                      "title:Direct Connection",
                                      "recent:r2",
                                      "recent:10.9.9.9",
                                      "divider:",
                                      "directConnect:Direct Connect"};
        return list;
    }
    // The shown list's row of that text.
    static SearchDropdownItem* shownRow(SearchDeviceDropDown* dropdown, const QString& text)
    {
        // Hovering and clicking need the widgets on screen, so this looks in the open list and not
        // in one made by buildList(). The result is null while no list is open or no visible row
        // has the text.
        QFrame* list = dropdown->dropdown()->floatingList();
        if (!list) {
            return nullptr;
        }
        for (auto* item : list->findChildren<SearchDropdownItem*>()) {
            if (item->property("rowText").toString() == text && item->isVisible()) {
                return item;
            }
        }
        return nullptr;
    }
};

TEST_F(RecentItemsTest, GroupsByDomainDirectLastAndHidesUnnamedDomains)
{
    SearchDeviceDropDown* dropdown = make();
    EXPECT_EQ(rows(dropdown), expected());
    // Emptying the field shows them again once the input has ended.
    type(dropdown, QStringLiteral("co"));
    // Two characters show the hint in place of the recent items.
    EXPECT_NE(rows(dropdown), expected());
    type(dropdown, QString());
    EXPECT_EQ(clock.fire(SearchDelay::delay), 1);
    // The list is polled because the recent items may return some time after the delay has run
    // out.
    ASSERT_TRUE(waitUntil([&] { return rows(dropdown) == expected(); }));
}

TEST_F(RecentItemsTest, UnreadableStoreIsLoggedAndListsNoRecentItemsUntilItReadsAgain)
{
    // Set up before make(), so both the load at start and the awaited one meet the unreadable
    // store.
    conndb_test::UnreadableSessionStore unreadable;
    conndb_test::logCapture().take();

    SearchDeviceDropDown* dropdown = make();
    // As for an empty store.
    EXPECT_EQ(rows(dropdown), (QStringList{"title:Recent Items", "divider:", "directConnect:Direct Connect"}));
    const QStringList logged = conndb_test::logCapture().take();
    EXPECT_FALSE(conndb_test::linesWith(logged, "read recent connections fail, database is not open").isEmpty())
        << logged.join('\n').toStdString();

    unreadable.restore();
    // A readable store does not change the list by itself; the connections have to be loaded
    // again.
    runSync(dropdown->loadRecentConnections());
    EXPECT_EQ(rows(dropdown), expected());
}

TEST_F(RecentItemsTest, DeleteAsksAndNoKeepsTheItem)
{
    SearchDeviceDropDown* dropdown = make();
    dropdown->editor()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shownRow(dropdown, QStringLiteral("r2")) != nullptr; }));
    // "No" has to come first, since "Yes" removes the row that both rounds need.
    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        dropdown->editor()->setFocus();
        SearchDropdownItem* item = nullptr;
        // The row is looked up anew in each round, because the list may have been rebuilt after
        // the box closed and an old pointer could dangle.
        ASSERT_TRUE(waitUntil([&] { return (item = shownRow(dropdown, QStringLiteral("r2"))) != nullptr; }));
        // The delete button depends on hovering, so an enter event is sent straight to the row,
        // with no need to move the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(item, &enter);
        ASSERT_TRUE(item->deleteButton()->isVisible()) << "shown while hovered";
        qobject_cast<QPushButton*>(item->deleteButton())->click();
        EXPECT_EQ(answerMessageBox(QLatin1String(answer)),
                  QStringLiteral("Confirmation: Are you sure you want to delete the selected item?"));
        if (QLatin1String(answer) == QLatin1String("No")) {
            // Gives a deletion started by mistake the chance to run before the list is compared.
            QCoreApplication::processEvents();
            EXPECT_EQ(rows(dropdown), expected());
        }
    }
    QStringList left = expected();
    left.removeAll(QStringLiteral("recent:r2"));
    EXPECT_TRUE(waitUntil([&] { return rows(dropdown) == left; })) << rows(dropdown).join(", ").toStdString();
}

TEST_F(RecentItemsTest, UpAndDownSkipTitlesAndEnterPicks)
{
    SearchDeviceDropDown* dropdown = make();
    dropdown->editor()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shownRow(dropdown, QStringLiteral("r2")) != nullptr; }));
    const auto highlighted = [dropdown]() -> QString {
        for (auto* item : dropdown->dropdown()->floatingList()->findChildren<SearchDropdownItem*>()) {
            if (item->highlighted()) {
                return item->property("rowText").toString();
            }
        }
        return QString();
    };
    // The first Down passes two titles, "Recent Items" and the Edge domain, to reach core-b. After
    // three steps down to r2, Up passes the Direct Connection title again and ends on core-a,
    // which Return then picks.
    const struct {
        int key;
        const char* expected;
    } steps[] = {{Qt::Key_Down, "core-b(10.0.0.2)"},
                 {Qt::Key_Down, "core-a(10.0.0.1)"}, // over the Core title
                 {Qt::Key_Down, "r2"},               // over the Direct Connection title
                 {Qt::Key_Up, "core-a(10.0.0.1)"}};
    for (const auto& step : steps) {
        // The keys go to the editor, which keeps the focus while the list is open.
        QTest::keyPress(dropdown->editor(), Qt::Key(step.key));
        EXPECT_EQ(highlighted(), QLatin1String(step.expected));
    }
    QTest::keyPress(dropdown->editor(), Qt::Key_Return);
    EXPECT_EQ(picked, QStringList{QStringLiteral("recent:core-a(10.0.0.1)")});
}

TEST_F(SearchDeviceDropDownTest, ALateReplyOfAnOlderSearchIsDropped)
{
    serveDomains(server, 1, 0);
    // Replaces the empty device list just served with two devices whose names match different
    // searches, so the result tells which search it came from.
    server->set(QStringLiteral("devices"),
                QJsonObject{{"D1", QJsonArray{QJsonObject{{"ID", "a"}, {"name", "alpha-1"}, {"IP", "10.0.0.1"}},
                                              QJsonObject{{"ID", "b"}, {"name", "beta-1"}, {"IP", "10.0.0.2"}}}}});
    SearchDeviceDropDown* dropdown = make();
    delayNext(QStringLiteral("Pallastro/Search"), 4000);
    RunningVoid older(dropdown->search(QStringLiteral("alpha")));
    // The older request must have reached the server before the newer search starts; otherwise the
    // newer one could take the delay meant for it.
    ASSERT_TRUE(waitUntil([this] { return requests(QStringLiteral("Pallastro/Search")).size() == 1; }));
    EXPECT_TRUE(dropdown->searching());
    bool newerFirst = false;
    RunningVoid newer(dropdown->search(QStringLiteral("beta")));
    ASSERT_TRUE(newer.finish(15000));
    // Noted before waiting for the older search, since afterwards both are done and the order can
    // no longer be told.
    newerFirst = !older.done;
    ASSERT_TRUE(older.finish(20000));
    EXPECT_TRUE(newerFirst) << "the older reply must arrive last for this test to mean anything";
    // Checked after both searches ended: the late "alpha" reply must neither replace nor extend
    // the "beta" result, nor leave the field marked as searching.
    ASSERT_EQ(dropdown->serverResults().size(), 1);
    ASSERT_EQ(dropdown->serverResults().first().devices.size(), 1);
    EXPECT_EQ(dropdown->serverResults().first().devices.first().name, QStringLiteral("beta-1"));
    EXPECT_FALSE(dropdown->searching());
}

} // namespace
