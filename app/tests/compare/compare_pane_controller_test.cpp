// The per-session compare selection: one kind of baseline at a time and one
// notification per operation.

#include "compare/compare_pane_controller.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds an entry with only its text set, which is the one member these tests compare.
LocalCmd capture(const QString& command)
{
    LocalCmd cmd;
    cmd.command = command;
    return cmd;
}

TEST(ComparePaneControllerTest, SelectionOperations)
{
    // The steps run in order on a single controller, so each expected triple includes what earlier
    // steps left behind: command 2 from the first row stays selected until the last one. Moving a
    // row means working out the rows after it again.
    const struct {
        const char* name;
        std::function<void(ComparePaneController&)> act;
        int cmd, server, local;
    } steps[] = {
        {"select command", [](ComparePaneController& c) { c.selectCommand(2); }, 2, -1, -1},
        {"server baseline", [](ComparePaneController& c) { c.selectServerBaseline(1); }, 2, 1, -1},
        {"local clears server", [](ComparePaneController& c) { c.selectLocalBaseline(0); }, 2, -1, 0},
        {"server clears local", [](ComparePaneController& c) { c.selectServerBaseline(3); }, 2, 3, -1},
        {"local again", [](ComparePaneController& c) { c.selectLocalBaseline(1); }, 2, -1, 1},
        {"deselect clears both", [](ComparePaneController& c) { c.deselectBaseline(); }, 2, -1, -1},
        {"no command", [](ComparePaneController& c) { c.selectCommand(-1); }, -1, -1, -1},
    };
    ComparePaneController controller;
    EXPECT_EQ(controller.selCmdIndex, -1);
    int notified = 0;
    QObject::connect(&controller, &ComparePaneController::changed, [&notified] { ++notified; });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Comparing with the count before the step catches a missing notification as well as a
        // doubled one, for instance when switching from a server to a local baseline changes two
        // indexes in one operation.
        const int before = notified;
        step.act(controller);
        EXPECT_EQ(notified, before + 1);
        EXPECT_EQ(controller.selCmdIndex, step.cmd);
        EXPECT_EQ(controller.selServerIndex, step.server);
        EXPECT_EQ(controller.selLocalIndex, step.local);
    }
}

TEST(ComparePaneControllerTest, SelectedLocalBaselineWithinTheList)
{
    ComparePaneController controller;
    EXPECT_FALSE(controller.selLocalBaselineCmd());
    controller.localBaseineList = {capture("show run"), capture("show clock")};
    controller.selectLocalBaseline(1);
    ASSERT_TRUE(controller.selLocalBaselineCmd());
    EXPECT_EQ(controller.selLocalBaselineCmd()->command, "show clock");

    // The pane replaced the list by a shorter one without touching the index.
    controller.localBaseineList = {capture("show run")};
    // Index 1 is now past the end of a one-entry list. The accessor has to check the range against
    // the current list on each call, since replacing the list does not reset the index.
    EXPECT_EQ(controller.selLocalIndex, 1);
    EXPECT_FALSE(controller.selLocalBaselineCmd());
}

} // namespace
