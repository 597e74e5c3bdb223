// The incident search, create, location and interface dialogs against the
// fake server.

#include "view/incident_env.h"

#include "mgr/connection_db.h"
#include "view/create_incident_dlg.h"
#include "view/dlg_search_incident.h"
#include "view/result_notifycation.h"
#include "view/search_device_drop_down.h"
#include "view/select_incident_tree.h"
#include "widget/search_dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/tq/tree_view.h"

#include <QCheckBox>
#include <QLabel>

using namespace incident_test;
using kit_test::buttonOf;
using kit_test::click;

namespace {

// The texts of the search list's rows as they would be drawn now.
QStringList rowTexts(DlgSearchIncident* dialog)
{
    // buildList() hands over a new list made from the dialog's current state, so the rows can be
    // read without the drop-down being open. The caller owns it, hence the unique_ptr.
    std::unique_ptr<SearchDropdownListView> list(dialog->buildList());
    QStringList texts;
    for (SearchDropdownItem* item : list->items()) {
        QStringList parts;
        for (QLabel* label : item->findChildren<QLabel*>()) {
            auto* elided = qobject_cast<ElidedLabel*>(label);
            // An ElidedLabel may draw a shortened text, so its full text is read and the result
            // does not depend on the width of the row.
            const QString text = elided ? elided->fullText() : label->text();
            if (!text.isEmpty()) {
                parts.append(text);
            }
        }
        // A row with the labels "i1" and "core flap" becomes "i1|core flap". A row without any
        // text becomes an empty string, which is removed after the loop.
        texts.append(parts.join(QLatin1Char('|')));
    }
    texts.removeAll(QString()); // dividers and the busy row
    return texts;
}

// Keeps the order of the list, so comparing the result with a QStringList checks sorting as well
// as content.
QStringList idsOf(const QList<std::shared_ptr<IncidentInfo>>& incidents)
{
    QStringList ids;
    for (const auto& incident : incidents) {
        ids.append(incident->incidentId);
    }
    return ids;
}

// ---- location and interface dialogs ------------------------------------------------

std::shared_ptr<IncidentTreeInfo> treeOf(const QJsonObject& json)
{
    // Goes through the same JSON loading that the tree type offers, so a test can describe its
    // folders with folder() instead of linking nodes by hand.
    auto root = std::make_shared<IncidentTreeInfo>();
    root->loadFromJson(json);
    return root;
}

// The name is derived from the id, so folder("ops", 1) is called "Folder ops". The create dialog
// tests rely on this when they compare the text of the location button.
QJsonObject folder(const QString& id, int type, const QJsonArray& children = {})
{
    return {{"folderType", type}, {"id", id}, {"name", "Folder " + id}, {"children", children}};
}

// Reads the rows the controller would show now, from top to bottom, so children of a collapsed
// node are left out.
QStringList visibleKeys(TQTreeView* tree)
{
    QStringList keys;
    for (const TreeController::Row& row : tree->controller().visibleRows()) {
        keys.append(row.node->key);
    }
    return keys;
}

class IncidentPickersTest : public IncidentViewTest {};

// Folder types 0, 1 and 4 are shown, 2 and 3 are not. A hidden folder takes its whole subtree with
// it: b1 and b2 have types that are shown elsewhere in the tree, but they are gone because their
// parent b has type 2.
TEST_F(IncidentPickersTest, LocationTreeShowsOnlyFileableFoldersAndNeedsASelection)
{
    const auto root = treeOf(folder("root", 0,
                                    {folder("a", 1, {folder("a1", 0)}), folder("b", 2, {folder("b1", 0), folder("b2", 4)}),
                                     folder("c", 4), folder("d", 3)}));
    Running<std::optional<QString>> shown(SelectIncidentTree::show(window.get(), root));
    auto* page = waitForPage<SelectIncidentTree>(QStringLiteral("SelectIncidentTree"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Select Incident Location");
    EXPECT_EQ(visibleKeys(page->treeView()), QStringList({"root", "a", "a1", "c"}));

    // Nothing is selected yet, so OK must only warn. The check of shown.done further down proves
    // that the dialog is still open after the box has gone.
    click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.first(), "Warning: Please select a location first");
    ASSERT_TRUE(waitBoxesGone());
    EXPECT_FALSE(shown.done);

    // Collapsing a removes only its child a1 from the visible rows; a itself stays.
    page->onExpansionChanged(QStringLiteral("a"), false);
    EXPECT_EQ(visibleKeys(page->treeView()), QStringList({"root", "a", "c"}));
    page->onNodeTap(QStringLiteral("c"));
    EXPECT_EQ(page->treeView()->controller().selectedKey(), "c");
    click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
    ASSERT_TRUE(shown.finish());
    // The result is an optional inside an optional: the outer one is empty until the dialog has
    // ended, the inner one when it ended without a choice. value_or(std::nullopt) folds both into
    // "no folder".
    EXPECT_EQ(shown.result.value_or(std::nullopt), std::optional<QString>("c"));
}

// Runs the same steps twice, ending with Cancel and then with OK. Because Cancel comes first, the
// OK round also shows that a discarded tick does not come back: its count starts at 1 again.
TEST_F(IncidentPickersTest, InterfaceFilterIgnoresCaseAndCancelKeepsTheCallersSet)
{
    QList<InterfaceInfo> interfaces;
    for (const char* name : {"GigabitEthernet0/1", "Loopback0", "gigabitethernet0/2", "Vlan10"}) {
        // The id is the name in capitals plus "-id", so Vlan10 gets "VLAN10-id". Ids and names
        // therefore differ, and the final comparison shows that the dialog returns ids.
        interfaces.append(InterfaceInfo{QString::fromLatin1(name).toUpper() + "-id", QString::fromLatin1(name)});
    }
    const QSet<QString> callers{"VLAN10-id"};
    // One character more than the title keeps: the first 20 are shown, "core-router-01234567",
    // followed by three dots.
    const QString name21 = QStringLiteral("core-router-012345678"); // 21 characters
    ASSERT_EQ(name21.size(), 21);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Running<std::optional<QSet<QString>>> shown(SelectIntfDialog::show(window.get(), callers, interfaces, name21));
        auto* page = waitForPage<SelectIntfDialog>(QStringLiteral("SelectIntfDialog"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Select Interfaces for core-router-01234567...");
        EXPECT_EQ(page->countLabel()->text(), "Selected: 1");

        // The lower-case filter has to find both "GigabitEthernet0/1" and "gigabitethernet0/2",
        // with their names unchanged and in the order given by the caller.
        page->setFilter(QStringLiteral("giga"));
        QStringList shownNames;
        for (const InterfaceInfo& intf : page->shownInterfaces()) {
            shownNames.append(intf.name);
        }
        EXPECT_EQ(shownNames, QStringList({"GigabitEthernet0/1", "gigabitethernet0/2"}));
        // A tick in the list itself.
        QCheckBox* first = page->findChild<QCheckBox*>(QStringLiteral("intfRow"));
        ASSERT_NE(first, nullptr);
        // The first row under this filter is GigabitEthernet0/1. The count goes from 1 to 2, not
        // from 0 to 1, because VLAN10-id from the caller's set is counted although the filter
        // hides its row.
        first->setChecked(true);
        ASSERT_TRUE(waitUntil([&] { return page->countLabel()->text() == "Selected: 2"; }));
        page->setFilter(QStringLiteral("LOOP"));
        EXPECT_EQ(page->shownInterfaces().size(), 1);
        // Chosen interfaces the filter hides still count.
        EXPECT_EQ(page->countLabel()->text(), "Selected: 2");

        click(buttonOf(DialogRoute::of(page), ok ? QStringLiteral("OK") : QStringLiteral("Cancel")));
        ASSERT_TRUE(shown.finish());
        const std::optional<QSet<QString>> result = shown.result.value_or(std::nullopt);
        if (ok) {
            // At this point the filter "LOOP" shows neither of the two chosen interfaces, yet both
            // are returned. OK takes the whole choice, not just the visible part of it.
            EXPECT_EQ(result, std::optional<QSet<QString>>(QSet<QString>{"VLAN10-id", "GIGABITETHERNET0/1-id"}));
        } else {
            EXPECT_FALSE(result);
        }
        EXPECT_EQ(callers, QSet<QString>{"VLAN10-id"});
        // The next round looks a page up by the same route name, so the old dialog must be gone
        // first or it could be found in place of the new one.
        ASSERT_TRUE(waitLayerGone(QStringLiteral("SelectIntfDialog")));
    }
}

// ---- search dialog ---------------------------------------------------------------

class SearchIncidentTest : public IncidentViewTest {
protected:
    // Returns as soon as the page is up, while the dialog goes on running. Its pending result
    // stays in the running member, where pressOk() and the tests read it. The page is null if it
    // never appeared, so each caller asserts on it first.
    DlgSearchIncident* open(const ConnectionData& data = deviceData())
    {
        running = std::make_unique<Running<std::optional<SearchIncidentResult>>>(
            DlgSearchIncident::show(window.get(), data));
        return waitForPage<DlgSearchIncident>(QStringLiteral("DlgSearchIncident"));
    }
    // Types the text as the user would and waits until its listing ended.
    static void type(DlgSearchIncident* dialog, const QString& text)
    {
        dialog->setSearchText(text);
        // Setting the text does not stand for typing by itself; input() tells the delay that the
        // user typed, which makes a search due.
        dialog->searchField()->searchDelay()->input();
        settle(dialog);
    }
    // Until no search is due or running.
    static void settle(DlgSearchIncident* dialog)
    {
        // Both conditions are needed. Right after typing the state has not changed yet and only
        // the delay is pending; once the delay has run out, only the state tells that the listing
        // is still on its way. A failed ASSERT here leaves this helper, not the test that called
        // it.
        ASSERT_TRUE(waitUntil([&] {
            return !dialog->searchField()->searchDelay()->pending()
                   && dialog->state() != DlgSearchIncident::_SearchState::searching;
        }));
    }
    std::optional<SearchIncidentResult> pressOk(DlgSearchIncident* dialog)
    {
        click(buttonOf(DialogRoute::of(dialog), QStringLiteral("OK")));
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(running->finish());
        return running->result.value_or(std::nullopt);
    }
    // The dialog opened last. open() replaces it, so a test that opens several dialogs has to
    // finish each one before the next.
    std::unique_ptr<Running<std::optional<SearchIncidentResult>>> running;
};

TEST_F(SearchIncidentTest, SearchesFromThreeCharactersAndSortsById)
{
    // Served out of order as i3, i1, i2, so the sorted result cannot come from the server's order.
    server->set("incidents", QJsonArray{incidentJson("i3", "core down"), incidentJson("i1", "core flap", "", 1),
                                        incidentJson("i2", "core loss")});
    DlgSearchIncident* dialog = open();
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    // Forgets whatever the opening listing requested. The checks below then count only requests
    // caused by typing, which is why settle() has to come first.
    server->command({{"cmd", "reset-log"}});

    type(dialog, QStringLiteral("co"));
    EXPECT_EQ(dialog->state(), DlgSearchIncident::_SearchState::cannotSearch);
    EXPECT_EQ(rowTexts(dialog), QStringList({"Will search when chars more than 3"}));
    EXPECT_TRUE(requests("IncidentPortal").isEmpty());

    // Three characters are the shortest text that is searched. Exactly one request goes out for
    // it, and it carries the tenant and domain of the session as headers.
    type(dialog, QStringLiteral("cor"));
    EXPECT_EQ(dialog->state(), DlgSearchIncident::_SearchState::searched);
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"i1", "i2", "i3"}));
    EXPECT_EQ(rowTexts(dialog), QStringList({"i1|core flap", "i2|core loss", "i3|core down", "--New Incident--"}));
    const QJsonArray sent = requests("IncidentPortal");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(header(sent.at(0), "TenantGuid"), "T1");
    EXPECT_EQ(header(sent.at(0), "DomainGuid"), "D1");
}

TEST_F(SearchIncidentTest, TextWithQuerySyntaxArrivesWholeAsTheFilter)
{
    // Sent without escaping, this text would fall apart: the filter would be "a", a second
    // parameter would set pageSize to 1, and "#x" would be cut off as a fragment. With a page size
    // of 1 the server would also return its two matches differently.
    const QString text = QStringLiteral("a&pageSize=1#x");
    server->set("incidents", QJsonArray{incidentJson("i1", "why " + text), incidentJson("i2", "why " + text)});
    DlgSearchIncident* dialog = open();
    ASSERT_NE(dialog, nullptr);
    server->command({{"cmd", "reset-log"}});
    type(dialog, text);
    // The server refuses any other parameter list, and pages by pageSize.
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"i1", "i2"}));
    const QJsonArray sent = requests("IncidentPortal");
    ASSERT_FALSE(sent.isEmpty());
    const QString path = sent.last().toObject()["path"].toString();
    // The query is split while it is still encoded, so an escaped "&" inside the filter does not
    // count as a separator. Only the single value is decoded afterwards.
    const QUrlQuery query(QUrl(path).query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue("filter", QUrl::FullyDecoded), text);
    EXPECT_EQ(query.queryItemValue("pageSize"), "10");
}

TEST_F(SearchIncidentTest, RecentIncidentsAreLookedUpAgainAndMissingOnesDropped)
{
    ConnectionData data = deviceData();
    // The stored incidents and the session share this domain id, which no other test in here uses.
    data.domainId = QStringLiteral("D-recent");
    for (const char* id : {"r1", "r2", "r3"}) {
        IncidentInfo info;
        info.incidentId = QString::fromLatin1(id);
        info.domainId = data.domainId;
        // Each incident is stored completely before the next one starts. This fixes the order of
        // age as r1, r2, r3, on which the newest-first check depends.
        Running<bool> added(app.connectionDb->addRecentIncident(info));
        ASSERT_TRUE(added.finish());
    }
    // r2 is stored as recent but unknown to the server, so the expected list r3, r2, r1 shrinks to
    // r3, r1. The subjects shown come from this answer, since the stored entries were given none.
    server->set("incidents", QJsonArray{incidentJson("r1", "first"), incidentJson("r3", "third")});
    DlgSearchIncident* dialog = open(data);
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"r3", "r1"})); // newest first
    EXPECT_EQ(rowTexts(dialog), QStringList({"Recent Items", "r3|third", "r1|first", "--New Incident--"}));

    // Typed and cleared again: the recent list comes back.
    type(dialog, QStringLiteral("thi"));
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"r3"}));
    EXPECT_EQ(rowTexts(dialog), QStringList({"r3|third", "--New Incident--"}));
    dialog->onClear();
    // The search for "thi" left one result, so a size of 2 can only mean that the recent list has
    // been loaded again.
    ASSERT_TRUE(waitUntil([&] { return dialog->results().size() == 2; }));
    EXPECT_EQ(rowTexts(dialog).first(), "Recent Items");
}

TEST_F(SearchIncidentTest, UnreadableRecentStoreListsNoRecentItemsAndSearchStillWorks)
{
    server->set("incidents", QJsonArray{incidentJson("i1", "core flap")});
    // Stays in force until the end of the test, so the typed search at the end also runs while the
    // store cannot be read.
    conndb_test::UnreadableSessionStore unreadable;
    // Drops what was logged so far; the lines taken later then stem from this dialog.
    conndb_test::logCapture().take();

    DlgSearchIncident* dialog = open();
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    // A store that cannot be read counts as one without entries: the listing ends normally, no box
    // appears and the dialog stays open. Only the log tells of the failure.
    EXPECT_EQ(dialog->state(), DlgSearchIncident::_SearchState::searched);
    EXPECT_TRUE(dialog->results().isEmpty());
    EXPECT_EQ(rowTexts(dialog), QStringList({"--New Incident--"}));
    EXPECT_FALSE(running->done);
    EXPECT_TRUE(boxes.isEmpty());
    const QStringList logged = conndb_test::logCapture().take();
    // Logged at each listing (the opening one and the field's own first run).
    EXPECT_FALSE(conndb_test::linesWith(logged, "read recent incidents fail, database is not open").isEmpty())
        << logged.join('\n').toStdString();

    type(dialog, QStringLiteral("core"));
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"i1"}));
}

TEST_F(SearchIncidentTest, OkNeedsASelectionAndTheAddDeviceRowFollowsTheIncidentsDevices)
{
    server->set("incidents", QJsonArray{incidentJson("i1", "has it"), incidentJson("i2", "lacks it")});
    // The session's device is DEV. i1 already contains it and i2 does not, so only choosing i2
    // should offer to add the device.
    setSummary("i1", summaryJson({}, {deviceJson("DEV", "R1")}));
    setSummary("i2", summaryJson({}, {deviceJson("OTHER", "R9")}));
    // 24 characters, of which the check box shows the first 20, "a-very-long-host-nam", and three
    // dots.
    ConnectionData data = deviceData(QStringLiteral("a-very-long-host-name-01"));
    DlgSearchIncident* dialog = open(data);
    ASSERT_NE(dialog, nullptr);
    click(buttonOf(DialogRoute::of(dialog), QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.first(), "Warning: Please select one incident.");
    ASSERT_TRUE(waitBoxesGone());
    EXPECT_FALSE(running->done);

    // "it" has two characters and is too short to be searched, though both subjects contain it.
    // "lacks" then matches i2 alone, so the first result is known.
    type(dialog, QStringLiteral("it"));
    type(dialog, QStringLiteral("lacks"));
    ASSERT_EQ(dialog->results().size(), 1);
    RunningVoid choose(dialog->onSelectIncident(dialog->results().first()));
    ASSERT_TRUE(choose.finish());
    EXPECT_EQ(dialog->text(), "i2");
    EXPECT_TRUE(dialog->addDeviceRowShown());
    auto* check = dialog->findChild<TextCheckBox*>(QStringLiteral("addDeviceCheck"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->findChild<QLabel*>()->text(), "Add device (a-very-long-host-nam...) to this incident.");
    // Unticks the box. This choice is looked at again at the end, after another incident has been
    // selected.
    click(check);
    EXPECT_FALSE(dialog->addDevice());

    // Choosing put the id in the field without a search of it.
    server->command({{"cmd", "reset-log"}});
    // Waits 200 ms longer than the typing delay. A search started by the changed field would have
    // been sent by then, so an empty log really means that there was none.
    QTest::qWait(SearchDelay::delay + 200);
    EXPECT_TRUE(requests("filter=i2").isEmpty());

    type(dialog, QStringLiteral("has it"));
    RunningVoid chooseOther(dialog->onSelectIncident(dialog->results().first()));
    ASSERT_TRUE(chooseOther.finish());
    // The summary of i1 lists DEV, so there is nothing to add and the row disappears.
    EXPECT_FALSE(dialog->addDeviceRowShown());
    const std::optional<SearchIncidentResult> result = pressOk(dialog);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->incident->incidentId, "i1");
    EXPECT_FALSE(result->addDevice); // kept while hidden
}

TEST_F(SearchIncidentTest, ListingFailureClosesTheDialogAfterItsBox)
{
    DlgSearchIncident* dialog = open();
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    // Applies once, and only to a query with this filter, so other listings are answered normally.
    // The ResultCode other than 0 is what makes the reply a failure.
    server->override({{"path", ".*IncidentPortal"},
                      {"query", "filter=bad"},
                      {"times", 1},
                      {"body", QJsonObject{{"operationResult",
                                            QJsonObject{{"ResultCode", 42}, {"ResultDesc", "search broke"}}}}}});
    // These two calls are made directly instead of through type(), because type() would go on
    // asking the dialog for its state while the failure is closing it.
    dialog->setSearchText(QStringLiteral("bad"));
    dialog->searchField()->searchDelay()->input();
    // The dialog ends by itself, without a click on OK or Cancel, and therefore has no incident to
    // return.
    ASSERT_TRUE(running->finish());
    EXPECT_FALSE(running->result.value_or(std::nullopt));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("Failed to search Incident(s).")) << boxes.first().toStdString();
}

TEST_F(SearchIncidentTest, LateListingIsDropped)
{
    server->set("incidents", QJsonArray{incidentJson("old-1", "older text"), incidentJson("new-1", "newer text")});
    DlgSearchIncident* dialog = open();
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    // Holds back only the answer for "older" by three seconds, so the search started second is
    // answered first.
    server->override({{"path", ".*IncidentPortal"}, {"query", "filter=older"}, {"times", 1}, {"delayMs", 3000}});

    dialog->setSearchText(QStringLiteral("older"));
    // onSearch() is called directly to have both listings under way at the same time. With the
    // typing delay in between, the second text could replace the first before it was ever sent.
    RunningVoid older(dialog->onSearch());
    dialog->setSearchText(QStringLiteral("newer"));
    RunningVoid newer(dialog->onSearch());
    ASSERT_TRUE(newer.finish());
    // Guards the test itself: if the older listing had already ended, the checks below would say
    // nothing about a late answer.
    ASSERT_FALSE(older.done) << "the older listing should still be waiting";
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"new-1"}));
    ASSERT_TRUE(older.finish());
    // The older answer has now arrived as well. It must change neither the results nor the state
    // left by the newer search.
    EXPECT_EQ(idsOf(dialog->results()), QStringList({"new-1"}));
    EXPECT_EQ(dialog->state(), DlgSearchIncident::_SearchState::searched);
}

TEST_F(SearchIncidentTest, NewIncidentIsSelectedAndAnnouncedOnlyWithAMap)
{
    // The fake server numbers new incidents inc-1, inc-2...
    setSummary("inc-1", summaryJson({mapJson("m1", "Map A")}, {}));
    setSummary("inc-2", summaryJson({}, {}));
    // The order matters: the first round creates inc-1, whose summary has a map, and the second
    // creates inc-2, which has none.
    for (const bool withMap : {true, false}) {
        SCOPED_TRACE(withMap ? "with map" : "without map");
        const QString id = withMap ? QStringLiteral("inc-1") : QStringLiteral("inc-2");
        DlgSearchIncident* dialog = open();
        ASSERT_NE(dialog, nullptr);
        // Stays pending while the create dialog is open, so the test can fill that dialog in and
        // must close it before adding can finish.
        RunningVoid adding(dialog->onAddIncident());
        auto* create = waitForPage<CreateIncidentDlg>(QStringLiteral("CreateIncidentDlg"));
        ASSERT_NE(create, nullptr);
        ASSERT_TRUE(waitUntil([&] { return create->isSetUp(); }));
        create->subjectField()->setText(QStringLiteral("fan failure"));
        click(buttonOf(DialogRoute::of(create), QStringLiteral("OK")));
        ASSERT_TRUE(adding.finish());
        ASSERT_TRUE(dialog->selected());
        EXPECT_EQ(dialog->selected()->incidentId, id);
        EXPECT_EQ(dialog->text(), id);
        // The new incident is selected by its id and not picked from a listing, so the result list
        // is left empty.
        EXPECT_TRUE(dialog->results().isEmpty());
        if (withMap) {
            auto* note = waitForPage<ResultNotifycation>(QStringLiteral("ResultNotifycation"));
            ASSERT_NE(note, nullptr);
            ASSERT_EQ(note->items().size(), 1);
            // The link joins three ids: the map m1, its runbook rb-default-m1 and the new incident
            // inc-1.
            EXPECT_EQ(note->items().first().url,
                      "https://kelvane.example/map.html?id=m1&rba=rb-default-m1&i=inc-1");
            EXPECT_EQ(note->items().first().label, "Map A/Default Runbook");
            click(buttonOf(DialogRoute::of(note), QStringLiteral("OK")));
            ASSERT_TRUE(waitLayerGone(QStringLiteral("ResultNotifycation")));
        } else {
            // Something that must not appear cannot be waited for, so the test allows a notice 300
            // ms to show up before it looks for one.
            QTest::qWait(300);
            EXPECT_EQ(routeWith(QStringLiteral("ResultNotifycation")), nullptr);
        }
        click(buttonOf(DialogRoute::of(dialog), QStringLiteral("Cancel")));
        // The dialog must have ended and left the window before the next round, where open()
        // replaces running and looks for a page of the same name.
        ASSERT_TRUE(running->finish());
        ASSERT_TRUE(waitLayerGone(QStringLiteral("DlgSearchIncident")));
    }
}

// ---- create dialog ---------------------------------------------------------------

class CreateIncidentTest : public IncidentViewTest {
protected:
    void SetUp() override
    {
        // The base class has to go first, because the lines below already use the server.
        IncidentViewTest::SetUp();
        server->set("devicesWithIntfs",
                    QJsonObject{{"DEV", interfacesJson("DEV", "R1", {"Gi0/1", "Gi0/2", "Gi0/3"})},
                                {"DEV2", interfacesJson("DEV2", "R2", {"Eth1"})}});
        server->set("incidentTree", QJsonArray{folder("root", 0, {folder("ops", 1)})});
    }
    // Opens the dialog for the session (its device becomes a candidate when it is open).
    CreateIncidentDlg* open(const ConnectionData& data)
    {
        running = std::make_unique<Running<std::optional<QString>>>(CreateIncidentDlg::show(window.get(), data));
        auto* page = waitForPage<CreateIncidentDlg>(QStringLiteral("CreateIncidentDlg"));
        if (page) {
            // The page is visible before it is ready. Only after isSetUp() can the tests rely on
            // the location and on the session's own device being in the table.
            EXPECT_TRUE(waitUntil([&] { return page->isSetUp(); }));
        }
        return page;
    }
    // Turns each table row into one text such as "R1: 0 Selected Interfaces", in table order, so
    // devices and interface counts are checked together.
    static QStringList rowsOf(CreateIncidentDlg* page)
    {
        QStringList rows;
        for (const TableRow& row : page->tableController()->rows()) {
            rows.append(row.value("device").toString() + ": " + row.value("interface").toString());
        }
        return rows;
    }
    static SearchDeviceInfo device(const QString& id, const QString& name)
    {
        SearchDeviceInfo info;
        info.id = id;
        info.name = name;
        info.domainId = QStringLiteral("D1");
        return info;
    }
    // Opens the interface picker for a table row, ticks the named interfaces and confirms. Ticks
    // are set in the picker's order, so the order of names has no effect, and a name the picker
    // does not show is skipped silently.
    void chooseInterfaces(CreateIncidentDlg* page, int row, const QStringList& names)
    {
        RunningVoid choosing(page->selectInterface(row));
        auto* picker = waitForPage<SelectIntfDialog>(QStringLiteral("SelectIntfDialog"));
        ASSERT_NE(picker, nullptr);
        for (const InterfaceInfo& intf : picker->shownInterfaces()) {
            if (names.contains(intf.name)) {
                picker->setChecked(intf.id, true);
            }
        }
        click(buttonOf(DialogRoute::of(picker), QStringLiteral("OK")));
        ASSERT_TRUE(choosing.finish());
        ASSERT_TRUE(waitLayerGone(QStringLiteral("SelectIntfDialog")));
    }
    QJsonObject pressOkAndReadBody(CreateIncidentDlg* page)
    {
        // Clears the log so that the last request found is the one sent by this click. Requests
        // made earlier can no longer be counted afterwards, so a test has to check those before
        // calling this.
        server->command({{"cmd", "reset-log"}});
        click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
        EXPECT_TRUE(running->finish());
        // The closing slash is part of the path used for creating an incident. If no such request
        // was sent, the result is an empty object and the caller's comparisons fail.
        const QJsonArray sent = requests("IncidentPortal/");
        return sent.isEmpty() ? QJsonObject() : bodyOf(sent.last()).toObject();
    }
    std::unique_ptr<Running<std::optional<QString>>> running;
};

TEST_F(CreateIncidentTest, OwnDeviceIsListedOnceAndTheTreeRootIsTheLocation)
{
    Connection* own = testing_support::DataConnections::add(deviceData());
    testing_support::DataConnections::add(deviceData()); // a second session to the same device
    ConnectionData elsewhere = deviceData(QStringLiteral("R7"));
    elsewhere.domainId = QStringLiteral("D2");
    elsewhere.stDeviceSetting.devId = QStringLiteral("DEV7");
    // A third session, in domain D2. The dialog is opened for D1, so R7 must not become a
    // candidate, and the two sessions to DEV must give a single one.
    testing_support::DataConnections::add(elsewhere);
    CreateIncidentDlg* page = open(own->connectionData);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Create Incident");
    ASSERT_EQ(page->candidates().size(), 1);
    EXPECT_EQ(page->candidates().first().id, "DEV");
    EXPECT_EQ(rowsOf(page), QStringList({"R1: 0 Selected Interfaces"}));
    EXPECT_EQ(page->location(), "root");
    EXPECT_EQ(page->locationButton()->text(), "Folder root");
    // Two open sessions to the same device still cause only one request for its interfaces.
    EXPECT_EQ(requests("getDeviceWithPhysicalIntfs").size(), 1);

    RunningVoid choosing(page->onSelectLocation());
    auto* tree = waitForPage<SelectIncidentTree>(QStringLiteral("SelectIncidentTree"));
    ASSERT_NE(tree, nullptr);
    tree->onNodeTap(QStringLiteral("ops"));
    click(buttonOf(DialogRoute::of(tree), QStringLiteral("OK")));
    ASSERT_TRUE(choosing.finish());
    // The button shows the names on the way from the root to the chosen folder, joined with
    // slashes, and not just the last one.
    EXPECT_EQ(page->locationButton()->text(), "Folder root/Folder ops");
}

TEST_F(CreateIncidentTest, DeviceFieldOffersTheSessionsDevicesOfTheDomainAndChoosingOneAddsIt)
{
    Connection* own = testing_support::DataConnections::add(deviceData());
    ConnectionData second = deviceData(QStringLiteral("R2"));
    second.stDeviceSetting.devId = QStringLiteral("DEV2");
    testing_support::DataConnections::add(second);
    ConnectionData elsewhere = deviceData(QStringLiteral("R7"));
    elsewhere.domainId = QStringLiteral("D2");
    elsewhere.stDeviceSetting.devId = QStringLiteral("DEV7");
    testing_support::DataConnections::add(elsewhere);
    CreateIncidentDlg* page = open(own->connectionData);
    ASSERT_NE(page, nullptr);
    SearchDeviceDropDown* field = page->deviceField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isForIncident());

    std::unique_ptr<SearchDropdownListView> list(field->buildList());
    QStringList shown;
    for (SearchDropdownItem* item : list->items()) {
        shown.append(item->property("rowKind").toString() + ':' + item->property("rowText").toString());
    }
    // A title row comes first, then R1 and R2 from the session's domain. R7 belongs to D2 and is
    // left out.
    EXPECT_EQ(shown, QStringList({"title:Connect Devices", "device:R1", "device:R2"}));

    // Choosing the own device again changes nothing; the other one is added.
    for (const int index : {1, 2, 1}) {
        list->items().at(index)->tap();
    }
    ASSERT_TRUE(waitUntil([&] { return page->selectedDevices().size() == 2; }));
    EXPECT_EQ(rowsOf(page), QStringList({"R1: 0 Selected Interfaces", "R2: 0 Selected Interfaces"}));
}

TEST_F(CreateIncidentTest, SubjectChecksAndWhatIsSent)
{
    CreateIncidentDlg* page = open(deviceData());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->selectedDevices().isEmpty()); // its session is not open
    const QString specials = QStringLiteral(
        "The following special characters are not allowed in incident subject: \\/:*?\"<>|#%&$.");
    // The rows share one dialog. A refused subject leaves it open for the next row, whereas a sent
    // one ends it, so the accepted subject has to stay last.
    const struct {
        const char* name;
        QString subject;
        QString warning; // empty: sent
    } rows[] = {
        {"empty", "", "The Name field is required."},
        {"full stop", "v1.2 down", specials},
        {"ampersand", "a&b", specials},
        {"spaces only", "   ", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Boxes are collected across rows; without this the count of one would hold only for the
        // first warning.
        boxes.clear();
        page->subjectField()->setText(row.subject);
        page->descriptionField()->setText(QStringLiteral(" kept as typed "));
        if (!row.warning.isEmpty()) {
            RunningVoid ok(page->onPressedOk());
            ASSERT_TRUE(ok.finish());
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first(), "Warning: " + row.warning);
            ASSERT_TRUE(waitBoxesGone());
            continue;
        }
        const QJsonObject body = pressOkAndReadBody(page);
        // The subject of three spaces passes the check for an empty name and is sent untrimmed, as
        // is the description with its outer spaces.
        EXPECT_EQ(body["name"].toString(), row.subject);
        EXPECT_EQ(body["description"].toString(), " kept as typed ");
        EXPECT_EQ(body["folderId"].toString(), "root");
        EXPECT_TRUE(body["createMap"].toBool());
        // Without any selected device the key is left out altogether, not sent as an empty array.
        EXPECT_FALSE(body.contains("devices"));
        EXPECT_EQ(running->result.value_or(std::nullopt), std::optional<QString>("inc-1"));
    }
}

TEST_F(CreateIncidentTest, DevicesAreSentInOrderWithInterfacesInServerOrder)
{
    CreateIncidentDlg* page = open(testing_support::DataConnections::add(deviceData())->connectionData);
    ASSERT_NE(page, nullptr);
    RunningVoid second(page->addDevice(device("DEV2", "R2")));
    ASSERT_TRUE(second.finish());
    // The names are given in reverse, but the body checked at the end lists Gi0/1 before Gi0/3, as
    // the server does.
    chooseInterfaces(page, 0, {"Gi0/3", "Gi0/1"});
    EXPECT_EQ(rowsOf(page), QStringList({"R1: 2 Selected Interfaces", "R2: 0 Selected Interfaces"}));

    // Deleted and added again: an empty choice and no second interface request.
    RunningVoid again(page->addDevice(device("DEV2", "R2")));
    ASSERT_TRUE(again.finish());
    chooseInterfaces(page, 1, {"Eth1"});
    page->deleteDevice(1);
    RunningVoid readded(page->addDevice(device("DEV2", "R2")));
    ASSERT_TRUE(readded.finish());
    // Also proves that adding DEV2 while it was already listed made no second row: one deletion
    // and one more addition leave exactly R1 and R2.
    EXPECT_EQ(rowsOf(page), QStringList({"R1: 2 Selected Interfaces", "R2: 0 Selected Interfaces"}));
    // One request for DEV and one for DEV2, although DEV2 was added three times. Its interfaces
    // are kept after the row is deleted, only the choice is dropped.
    EXPECT_EQ(requests("getDeviceWithPhysicalIntfs").size(), 2);

    page->subjectField()->setText(QStringLiteral("links flapping"));
    const QJsonObject body = pressOkAndReadBody(page);
    // DEV2 has no chosen interfaces but is still sent, with an empty array, so the server learns
    // of each listed device.
    const QJsonArray expected{
        QJsonObject{{"deviceId", "DEV"},
                    {"intfs", QJsonArray{QJsonObject{{"id", "DEV/Gi0/1"}, {"name", "Gi0/1"}},
                                         QJsonObject{{"id", "DEV/Gi0/3"}, {"name", "Gi0/3"}}}}},
        QJsonObject{{"deviceId", "DEV2"}, {"intfs", QJsonArray{}}}};
    EXPECT_EQ(body["devices"].toArray(), expected);
}

TEST_F(CreateIncidentTest, DeviceWithoutInterfaceEntryOpensAnEmptyList)
{
    CreateIncidentDlg* page = open(deviceData());
    ASSERT_NE(page, nullptr);
    // SetUp() gives the server no interfaces for GHOST. The device is accepted all the same, and
    // its picker opens with no rows instead of failing.
    RunningVoid adding(page->addDevice(device("GHOST", "R-ghost")));
    ASSERT_TRUE(adding.finish());
    ASSERT_EQ(page->selectedDevices().size(), 1);
    RunningVoid choosing(page->selectInterface(0));
    auto* picker = waitForPage<SelectIntfDialog>(QStringLiteral("SelectIntfDialog"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->shownInterfaces().isEmpty());
    EXPECT_EQ(picker->countLabel()->text(), "Selected: 0");
    click(buttonOf(DialogRoute::of(picker), QStringLiteral("Cancel")));
    ASSERT_TRUE(choosing.finish());
}

TEST_F(CreateIncidentTest, ReplyWithoutIdIsReportedAndKeepsEverything)
{
    CreateIncidentDlg* page = open(testing_support::DataConnections::add(deviceData())->connectionData);
    ASSERT_NE(page, nullptr);
    // The pattern ends in a slash, so it meets the creation request and not the listing.
    // ResultCode 0 reports success while the data holds no id, which the dialog must treat as a
    // failure of its own.
    server->override({{"path", ".*IncidentPortal/$"},
                      {"times", 1},
                      {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                           {"data", QJsonObject{}}}}});
    page->subjectField()->setText(QStringLiteral("no id"));
    page->descriptionField()->setText(QStringLiteral("desc"));
    RunningVoid ok(page->onPressedOk());
    ASSERT_TRUE(ok.finish());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "Error: Failed to create a new Incident.");
    EXPECT_FALSE(running->done);
    EXPECT_EQ(page->subjectField()->text(), "no id");
    EXPECT_EQ(page->descriptionField()->text(), "desc");
    // The device row survives along with both texts, so the user can press OK again without
    // entering anything anew.
    EXPECT_EQ(page->selectedDevices().size(), 1);

    // A refused creation: the server's box, and still everything kept.
    failNext(QStringLiteral("IncidentPortal/$"), QStringLiteral("quota reached"));
    RunningVoid refused(page->onPressedOk());
    ASSERT_TRUE(refused.finish());
    // boxes was not cleared in between, so the second failure brings the count to 2 and its box is
    // the last one.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes.last().contains("Failed to create a new Incident.")) << boxes.last().toStdString();
    EXPECT_FALSE(running->done);
    EXPECT_EQ(page->subjectField()->text(), "no id");
}

} // namespace
