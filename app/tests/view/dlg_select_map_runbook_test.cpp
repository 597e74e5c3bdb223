// The map and runbook choice: what it starts from, what picking changes and
// what "OK" and "Cancel" return.

#include "view/dlg_select_map_runbook.h"

#include "app.h"
#include "mgr/incident_mgr.h"
#include "view/server_view_env.h"
#include "widget/kit_test_support.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"

#include <QLabel>

using kit_test::buttonOf;
using kit_test::click;
using view_test::Running;
using view_test::waitForPage;

namespace {

RunbookInfo runbook(const QString& id, const QString& name)
{
    RunbookInfo info;
    info.id = id;
    info.name = name;
    return info;
}

IncidentMapInfo map(const QString& id, const QString& name, QList<RunbookInfo> runbooks)
{
    IncidentMapInfo info;
    info.id = id;
    info.name = name;
    info.url = QStringLiteral("https://k/map.html?id=") + id;
    info.runbooks = std::move(runbooks);
    return info;
}

// One character over the 30 that the map button shows before it puts "..." in place of the rest.
const QString longName = QStringLiteral("A-map-name-of-31-characters-xyz");

// No runbook id appears under two maps, so a runbook kept from the wrong map shows up in the
// comparison. M3 has none at all, for the case where there is no first runbook to fall back on.
IncidentInfo incident()
{
    IncidentInfo info;
    info.incidentId = QStringLiteral("INC-1");
    info.name = QStringLiteral("Core outage");
    info.summary.maps = {
        map(QStringLiteral("M1"), QStringLiteral("Core"), {runbook("R1", "first"), runbook("R2", "second")}),
        map(QStringLiteral("M2"), longName, {runbook("R3", "third"), runbook("R4", "fourth")}),
        map(QStringLiteral("M3"), QStringLiteral("Empty"), {}),
    };
    return info;
}

// runbookButton is also the runbook name expected in the answer. mapButton is compared with the
// button alone, because a long map name is shortened there.
struct Row {
    const char* name;
    QString storedMap;     // none stored when empty
    QString storedRunbook; // none stored when empty
    int pickMap;           // -1: no pick
    QString mapId, mapButton, runbookId, runbookButton;
};

// The stored choices live in the application-wide incident manager, so they are cleared on both
// sides of a test to keep one test from preselecting a map in another.
class DlgSelectMapRunbookTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        app.incidentMgr->curSelectedInfos.clear();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        app.incidentMgr->curSelectedInfos.clear();
    }
    // The running call is kept in a member so that press() can finish it later. The result is null
    // when the dialog does not appear, which callers check first.
    DlgSelectMapRunbook* open()
    {
        running = std::make_unique<Running<std::optional<SelectMapRunbook>>>(
            DlgSelectMapRunbook::show(window.get(), incident()));
        return waitForPage<DlgSelectMapRunbook>(QStringLiteral("DlgSelectMapRunbook"));
    }
    // The outer optional says whether the call has ended, the inner one whether the dialog gave a
    // choice. value_or folds both into "no choice", so the finish() check is what tells a
    // cancelled dialog from one that never ended.
    std::optional<SelectMapRunbook> press(DlgSelectMapRunbook* dlg, const QString& button)
    {
        click(buttonOf(DialogRoute::of(dlg), button));
        EXPECT_TRUE(running->finish());
        return running->result.value_or(std::nullopt);
    }
    std::unique_ptr<Running<std::optional<SelectMapRunbook>>> running;
};

TEST_F(DlgSelectMapRunbookTest, StartsFromTheStoredChoiceAndPicksFirstRunbookOfAPickedMap)
{
    // M9 is not among the incident's maps, so nothing is preselected and R1 is ignored even though
    // M1 has it. R3 belongs to M2, so stored with M1 it gives way to M1's first runbook, R1.
    // Picking index 1 moves to M2 and takes R3, although the stored R4 is in that map too.
    const Row rows[] = {
        {"nothing stored", {}, {}, -1, {}, {}, {}, {}},
        {"stored map gone", "M9", "R1", -1, {}, {}, {}, {}},
        {"stored map and runbook", "M1", "R2", -1, "M1", "Core", "R2", "second"},
        {"stored runbook not in the map", "M1", "R3", -1, "M1", "Core", "R1", "first"},
        {"picked map: its first runbook, even with the stored one in it", "M1", "R4", 1, "M2",
         longName.left(30) + "...", "R3", "third"},
        {"picked map without runbooks", "M1", "R1", 2, "M3", "Empty", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.incidentMgr->curSelectedInfos.clear();
        if (!row.storedMap.isEmpty()) {
            // Both names are stored as "stored", so the expected "Core" and "second" can only come
            // from the incident itself.
            app.incidentMgr->setCurSelMap(QStringLiteral("INC-1"), row.storedMap, QStringLiteral("stored"));
            app.incidentMgr->setCurSelRunbook(QStringLiteral("INC-1"), row.storedRunbook, QStringLiteral("stored"));
        }
        DlgSelectMapRunbook* dlg = open();
        ASSERT_NE(dlg, nullptr);
        if (row.pickMap >= 0) {
            dlg->mapDropdown()->choose(row.pickMap);
        }
        EXPECT_EQ(dlg->mapDropdown()->textLabel()->text(), row.mapButton);
        EXPECT_EQ(dlg->runbookDropdown()->textLabel()->text(), row.runbookButton);
        const QStringList runbookNames = dlg->runbookDropdown()->items();
        // The runbook list has to follow the selected map: two entries for M1 or M2, none for M3
        // or when no map is selected. It is read before press() closes the dialog.
        EXPECT_EQ(runbookNames.size(), dlg->selection().mapInfo.runbooks.size());
        const std::optional<SelectMapRunbook> chosen = press(dlg, QStringLiteral("OK"));
        // OK returns a value even when nothing is selected; its ids are then empty.
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->mapId, row.mapId);
        EXPECT_EQ(chosen->mapInfo.id, row.mapId);
        EXPECT_EQ(chosen->runbookId, row.runbookId);
        EXPECT_EQ(chosen->runbookName, row.runbookButton);
        // The dialog stores nothing itself.
        EXPECT_EQ(app.incidentMgr->getCurSelMapId(QStringLiteral("INC-1")).value_or(QString()), row.storedMap);
        // The closed dialog's route has to go before the next row opens another.
        ASSERT_TRUE(testing_support::waitUntil([] { return kit_test::openRoutes().isEmpty(); }));
    }
}

TEST_F(DlgSelectMapRunbookTest, PickingARunbookAndCancelling)
{
    app.incidentMgr->setCurSelMap(QStringLiteral("INC-1"), QStringLiteral("M1"), QStringLiteral("Core"));
    DlgSelectMapRunbook* dlg = open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(dlg)), "Select Map/Runbook");
    auto* line = dlg->findChild<WrappedText*>(QStringLiteral("selectIncident"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fullText(), "Core outage(INC-1)");
    // The list keeps the long name whole; only the button shortens it.
    EXPECT_EQ(dlg->mapDropdown()->items(), (QStringList{"Core", longName, "Empty"}));
    dlg->runbookDropdown()->choose(1);
    EXPECT_EQ(dlg->selection().runbookId, "R2");
    EXPECT_EQ(dlg->runbookDropdown()->textLabel()->text(), "second");
    EXPECT_FALSE(press(dlg, QStringLiteral("Cancel")).has_value());
}

} // namespace
