// The device group choice: how ticks spread down and up the tree, what the
// dialog answers, and the tree as the user clicks it.

#include "view/dlg_select_device_group.h"

#include "widget/kit_test_support.h"
#include "widget/message_box.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::runSync;

namespace {

// Type is 1 for folders and groups alike; in this data only isFolder tells them apart.
QJsonObject group(const QString& id, const QString& name, bool folder = false, QJsonArray children = {})
{
    return QJsonObject{{"ID", id}, {"Name", name}, {"Type", 1}, {"isFolder", folder}, {"children", children}};
}

// All Device Groups
//   Core Sites (folder): Core A, Core B
//   Edge
//   Labs (folder): Lab East (folder): Lab 1; Lab 2
QList<DeviceGroupTree> sampleGroups()
{
    const QJsonArray json{
        group("F1", "Core Sites", true, {group("G1", "Core A"), group("G2", "Core B")}),
        group("G3", "Edge"),
        group("F2", "Labs", true, {group("F3", "Lab East", true, {group("G4", "Lab 1")}), group("G5", "Lab 2")}),
    };
    QList<DeviceGroupTree> trees;
    for (const QJsonValue& value : json) {
        DeviceGroupTree tree;
        // EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns a list.
        EXPECT_TRUE(tree.loadFromJson(value.toObject()));
        trees.append(tree);
    }
    return trees;
}

const QString root = DlgSelectDeviceGroup::rootKey;

// The ticks are applied in the order given, which matters because ids is compared as an ordered
// list. The ticked and unticked lists name only the nodes worth checking, not the whole tree.
struct TickRow {
    const char* name;
    QList<std::pair<QString, bool>> ticks;
    QStringList ids;        // what OK returns, in this order
    QStringList ticked;     // nodes that must show ticked
    QStringList unticked;   // nodes that must show unticked
};

// These rows call the dialog's handler directly and show no window, so the application object is
// all the setup they need.
class DeviceGroupTickTest : public ::testing::TestWithParam<TickRow> {
protected:
    void SetUp() override { testing_support::ensureAppCreated(); }
};

TEST_P(DeviceGroupTickTest, TicksSpreadAndTheResultFollowsTickingOrder)
{
    const TickRow& row = GetParam();
    DlgSelectDeviceGroup dialog(sampleGroups());
    for (const auto& [key, ticked] : row.ticks) {
        dialog._onCheckboxChanged(key, ticked);
    }
    EXPECT_EQ(dialog.getSelectedDeviceGroupIds(), row.ids);
    // The label counts groups, not ticked nodes: ticking F1 ticks F1, G1 and G2 but shows "2
    // Selected".
    EXPECT_EQ(dialog.countLabel()->text(), QString::number(row.ids.size()) + " Selected");
    for (const QString& key : row.ticked) {
        EXPECT_TRUE(dialog.checkBoxController().isNodeSelected(key)) << key.toStdString() << " ticked";
    }
    for (const QString& key : row.unticked) {
        EXPECT_FALSE(dialog.checkBoxController().isNodeSelected(key)) << key.toStdString() << " unticked";
    }
}

// Unticking G4 after the root takes away the only child of F3, so F3, F2 and the root lose their
// ticks, while F1 and G5 keep theirs. Ticking G5, G4, G3, G2, G1 works upwards: G4 completes F3
// and with it F2, and G1 completes F1 and then the root. With G3 ticked before F1, the groups of
// F1 come after it: G3, G1, G2. The row name becomes part of the test name, where GoogleTest
// accepts no spaces, so it is written as one word.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceGroupTickTest,
    ::testing::Values(
        TickRow{"NothingTicked", {}, {}, {}, {root, "F1", "G1"}},
        TickRow{"FolderGivesItsGroupsNotItself", {{"F1", true}}, {"G1", "G2"}, {"F1", "G1", "G2"}, {root, "G3"}},
        TickRow{"RootGivesEveryGroupInTreeOrderAndNoFolder",
                {{root, true}},
                {"G1", "G2", "G3", "G4", "G5"},
                {root, "F1", "F2", "F3"},
                {}},
        TickRow{"LastChildTicksItsParent", {{"G1", true}, {"G2", true}}, {"G1", "G2"}, {"F1"}, {root}},
        TickRow{"UntickingOneUnticksItsAncestors",
                {{root, true}, {"G4", false}},
                {"G1", "G2", "G3", "G5"},
                {"F1", "G5"},
                {root, "F2", "F3", "G4"}},
        TickRow{"EveryGroupOneByOneTicksTheRoot",
                {{"G5", true}, {"G4", true}, {"G3", true}, {"G2", true}, {"G1", true}},
                {"G5", "G4", "G3", "G2", "G1"},
                {root, "F1", "F2", "F3"},
                {}},
        TickRow{"ResultFollowsTickingOrderNotKeys", {{"G3", true}, {"F1", true}}, {"G3", "G1", "G2"}, {}, {root}},
        TickRow{"UntickingAFolderUnticksItsGroups",
                {{root, true}, {"F2", false}},
                {"G1", "G2", "G3"},
                {"F1"},
                {root, "F3", "G4", "G5"}},
        TickRow{"UnknownKeyIsIgnored", {{"nope", true}}, {}, {}, {"nope", root}}),
    [](const ::testing::TestParamInfo<TickRow>& info) { return std::string(info.param.name); });

class DeviceGroupDialogTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the window it provides is what homeContext is set to.
        WindowTest::SetUp();
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // homeContext is static and would otherwise carry this test's window into the next test.
        MessageBox::homeContext = nullptr;
    }
};

TEST_F(DeviceGroupDialogTest, EmptyTreeShowsTheRootAloneAndCountsNothing)
{
    DlgSelectDeviceGroup dialog({});
    const QList<TQNode>& roots = dialog.treeController().roots();
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(roots.first().key, DlgSelectDeviceGroup::rootKey);
    EXPECT_EQ(roots.first().label, "All Device Groups");
    EXPECT_TRUE(roots.first().children.isEmpty());
    EXPECT_TRUE(roots.first().expanded);
    dialog._onCheckboxChanged(DlgSelectDeviceGroup::rootKey, true);
    EXPECT_TRUE(dialog.checkBoxController().isNodeSelected(DlgSelectDeviceGroup::rootKey));
    // The root takes a tick like any node but is not a group itself, so with no groups below it
    // the answer is an empty list.
    EXPECT_EQ(dialog.getSelectedDeviceGroupIds(), QStringList());
    EXPECT_EQ(dialog.countLabel()->text(), "0 Selected");
}

TEST_F(DeviceGroupDialogTest, ClicksOnTheTreeTickExpandAndKeepTicks)
{
    DlgSelectDeviceGroup dialog(sampleGroups());
    dialog.resize(420, 360);
    // The dialog's own static show() hides the inherited one, so the plain widget call has to be
    // qualified.
    dialog.QWidget::show();
    TQTreeView* tree = dialog.treeView();
    // Only the root is open at first: its three children show, collapsed.
    EXPECT_EQ(tree->controller().visibleRows().size(), 4);
    // Mouse events go to the viewport, since the rectangles the tree returns are used as viewport
    // positions.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->checkRect("F1").center());
    // G1 and G2 are ticked although F1 is still collapsed and neither has a visible row.
    EXPECT_EQ(dialog.getSelectedDeviceGroupIds(), (QStringList{"G1", "G2"}));
    EXPECT_EQ(dialog.countLabel()->text(), "2 Selected");

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->caretRect("F1").center());
    EXPECT_TRUE(dialog.treeController().getNode("F1")->expanded);
    // The four rows from before plus G1 and G2.
    EXPECT_EQ(tree->controller().visibleRows().size(), 6);
    EXPECT_TRUE(dialog.checkBoxController().isNodeSelected("F1"));
    EXPECT_TRUE(dialog.checkBoxController().isNodeSelected("G2"));
    EXPECT_EQ(dialog.getSelectedDeviceGroupIds(), (QStringList{"G1", "G2"}));

    // A tap on a label highlights it and changes no tick.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->labelRect("G1").center());
    EXPECT_EQ(dialog.treeController().selectedKey(), "G1");
    EXPECT_TRUE(dialog.checkBoxController().isNodeSelected("G1"));

    // G2 has a row to click only because F1 was expanded above. Unticking it takes the tick from
    // F1 as well and leaves G1 as the whole answer.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->checkRect("G2").center());
    EXPECT_FALSE(dialog.checkBoxController().isNodeSelected("F1"));
    EXPECT_EQ(dialog.getSelectedDeviceGroupIds(), (QStringList{"G1"}));
    EXPECT_TRUE(tree->tooltipOf("G1").isEmpty()) << "labels under 20 characters have no tooltip";
}

TEST_F(DeviceGroupDialogTest, OkAnswersTheTicksCancelAndCloseAnswerNothing)
{
    struct Case {
        const char* name;
        const char* button; // null: the title bar's close button
        bool tickEdge;
        // An empty list means OK with nothing ticked, while no value means the dialog was
        // dismissed. Callers have to keep the two apart.
        std::optional<QStringList> answer;
    };
    const Case cases[] = {
        {"OK with nothing ticked", "OK", false, QStringList()},
        {"OK with Edge ticked", "OK", true, QStringList{"G3"}},
        {"Cancel", "Cancel", true, std::nullopt},
        {"close button", nullptr, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The pending answer is held in shown while the test works on the open dialog; runSync
        // collects it only after the click that produces it.
        auto shown = DlgSelectDeviceGroup::show(window.get(), sampleGroups());
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr) << c.name;
        EXPECT_EQ(titleOf(route), "Device Group") << c.name;
        auto* dialog = route->findChild<DlgSelectDeviceGroup*>();
        ASSERT_NE(dialog, nullptr) << c.name;
        if (c.tickEdge) {
            dialog->_onCheckboxChanged("G3", true);
        }
        // The route may be deleted while it closes. A QPointer then turns null, where a plain
        // pointer would dangle in the wait below.
        QPointer<DialogRoute> closing(route);
        click(c.button ? buttonOf(route, c.button) : route->findChild<QPushButton*>("dialogClose"));
        EXPECT_EQ(runSync(std::move(shown)), c.answer) << c.name;
        // The old route has to be gone or hidden before the next case, which again waits for
        // exactly one route and takes it as its own.
        testing_support::waitUntil([&closing] { return !closing || !closing->isVisible(); });
    }
}

} // namespace
