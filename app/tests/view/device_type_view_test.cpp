// The device-type check list and its controller, offscreen.

#include "mgr/conndb_env.h"
#include "mgr/device_icon_mgr.h"
#include "view/device_type_view.h"
#include "widget/kit_test_support.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The two names containing "Switch", ids 1 and 3, are not neighbours, so a filter on that word has
// to skip id 2 between them.
std::shared_ptr<const DeviceTypeMgr> fourTypes()
{
    return std::make_shared<const DeviceTypeMgr>(QList<DeviceType>{
        {1, "Core Switch", {}}, {2, "Router", {}}, {3, "Access Switch", {}}, {4, "Firewall", {}}});
}

class DeviceTypeViewTest : public ::testing::Test {
protected:
    void SetUp() override { conndb_test::setUpApp(); }

    // Looks the box up by object name on each call, so a test that rebuilds the view asks again
    // instead of keeping a pointer. The result is null when no box has that name, so an action in
    // the table may only name a type that its row's filter lists.
    static QCheckBox* box(DeviceTypeView& view, const QString& name)
    {
        return view.rowsWidget()->findChild<QCheckBox*>(name);
    }
    static QCheckBox* typeBox(DeviceTypeView& view, int id)
    {
        return box(view, QStringLiteral("deviceType_%1").arg(id));
    }
    // Reads the ids back from the object names: "deviceType_" has 11 characters, so mid(11) turns
    // "deviceType_3" into 3. The root's "deviceTypeRoot" does not have that prefix and is left
    // out.
    static QList<int> shownIds(DeviceTypeView& view)
    {
        QList<int> ids;
        for (QCheckBox* b : view.rowsWidget()->findChildren<QCheckBox*>()) {
            if (b->objectName().startsWith("deviceType_")) {
                ids.append(b->objectName().mid(11).toInt());
            }
        }
        return ids;
    }
};

TEST_F(DeviceTypeViewTest, TogglesFollowTheChoiceRules)
{
    struct Row {
        const char* name;
        bool allAtStart;
        QList<int> idsAtStart;
        QString filter;
        std::function<void(DeviceTypeView&)> act;
        QList<int> chosen; // in the order chosen
        bool allTypes;
    };
    // With allAtStart set the id list stays empty and the flag alone stands for all four types.
    // Unticking the root under "switch" then takes out 1 and 3 and leaves {2, 4}. Choosing
    // appends: from {2} the root adds the missing 1, 3 and 4 behind it, giving {2, 1, 3, 4}.
    const Row rows[] = {
        {"filter then root chooses the matching types only", false, {}, "SWITCH",
         [](DeviceTypeView& v) { box(v, "deviceTypeRoot")->click(); }, {1, 3}, false},
        {"root over every type sets the flag", false, {2}, "",
         [](DeviceTypeView& v) { box(v, "deviceTypeRoot")->click(); }, {2, 1, 3, 4}, true},
        {"root unchecked under a filter removes only the listed", true, {}, "switch",
         [](DeviceTypeView& v) { box(v, "deviceTypeRoot")->click(); }, {2, 4}, false},
        {"unchecking one type clears the flag, the rest stay", true, {}, "",
         [](DeviceTypeView& v) { typeBox(v, 2)->click(); }, {1, 3, 4}, false},
        {"choosing the last missing type sets the flag", false, {4, 1, 3}, "",
         [](DeviceTypeView& v) { typeBox(v, 2)->click(); }, {4, 1, 3, 2}, true},
        {"pressing the name toggles the box", false, {}, "",
         [](DeviceTypeView& v) {
             QWidget* name = v.rowsWidget()->findChild<QLabel*>("deviceTypeName_3");
             kit_test::click(name->parentWidget());
         },
         {3}, false},
        {"one by one, the flag only with the last", false, {}, "",
         [](DeviceTypeView& v) {
             for (int id : {3, 1, 4}) {
                 typeBox(v, id)->click();
             }
         },
         {3, 1, 4}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceTypeViewController controller;
        // Flag, ids and filter are set before the view is built, so its first rows already follow
        // them.
        controller.allDeviceType = row.allAtStart;
        controller.setSelectedIds(row.idsAtStart);
        controller.setFilterText(row.filter);
        DeviceTypeView view(fourTypes(), &controller);
        view.resize(300, 300);
        view.show();
        row.act(view);
        EXPECT_EQ(controller.selectedIds(), row.chosen);
        EXPECT_EQ(controller.allDeviceType, row.allTypes);
        // Only types listed under the filter have a box to compare with the controller; the hidden
        // ones are covered by the id list above.
        for (int id : shownIds(view)) {
            EXPECT_EQ(typeBox(view, id)->isChecked(), controller.isSupportType(id)) << "type " << id;
        }
    }
}

TEST_F(DeviceTypeViewTest, ABoxWithoutAValueCountsAsUnchecked)
{
    DeviceTypeViewController controller;
    controller.setSelectedIds({1, 2});
    // The last argument matches the four types of fourTypes(). A box without a value counts as
    // unticked, so 1 leaves {1, 2} and 2 remains.
    controller.toggleType(1, std::nullopt, 4);
    EXPECT_EQ(controller.selectedIds(), QList<int>{2});
    controller.toggleRoot(fourTypes()->types, std::nullopt);
    EXPECT_TRUE(controller.selectedIds().isEmpty());
    EXPECT_FALSE(controller.allDeviceType);
}

TEST_F(DeviceTypeViewTest, FilterHighlightsTheFirstMatchKeepingItsCase)
{
    DeviceTypeViewController controller;
    controller.setFilterText("SW");
    EXPECT_EQ(controller.filterText, "sw");
    DeviceTypeView view(fourTypes(), &controller);
    EXPECT_EQ(shownIds(view), (QList<int>{1, 3}));
    const QString html = view.rowsWidget()->findChild<QLabel*>("deviceTypeName_1")->text();
    EXPECT_TRUE(html.contains("Core <span style=\"background-color:#ffff00;color:#000000;\">Sw</span>itch"))
        << html.toStdString();
    // The root follows the listed types only.
    controller.toggleType(1, true, 4);
    // toggleType was called on the controller directly, so the view is rebuilt before its boxes
    // are read.
    view.rebuild();
    EXPECT_FALSE(box(view, "deviceTypeRoot")->isChecked());
    controller.toggleType(3, true, 4);
    view.rebuild();
    EXPECT_TRUE(box(view, "deviceTypeRoot")->isChecked());
    // Types 1 and 3 are all that is listed, which ticks the root, but 2 and 4 are not chosen, so
    // the flag stays off.
    EXPECT_FALSE(controller.allDeviceType);
    // A filter that hides every type leaves the root checked.
    controller.setFilterText("nothing like it");
    view.rebuild();
    EXPECT_TRUE(shownIds(view).isEmpty());
    EXPECT_TRUE(box(view, "deviceTypeRoot")->isChecked());
}

TEST_F(DeviceTypeViewTest, EmptyTypeListShowsOnlyTheCheckedRoot)
{
    DeviceTypeViewController controller;
    DeviceTypeView view(std::make_shared<const DeviceTypeMgr>(), &controller);
    EXPECT_TRUE(shownIds(view).isEmpty());
    ASSERT_TRUE(box(view, "deviceTypeRoot"));
    // With no type listed there is none left unticked, so the root shows ticked although nothing
    // was chosen.
    EXPECT_TRUE(box(view, "deviceTypeRoot")->isChecked());
    EXPECT_EQ(view.rowsWidget()->findChildren<QCheckBox*>().size(), 1);
}

} // namespace
