/*
 * Keeps the chosen indexes without range checks and signals only after both baseline indexes are
 * set, so a changed() handler sees the final pair.
 */
#include "compare/compare_pane_controller.h"

void ComparePaneController::selectCommand(int index)
{
    selCmdIndex = index;
    emit changed();
}

void ComparePaneController::selectServerBaseline(int index)
{
    selServerIndex = index;
    selLocalIndex = -1;
    emit changed();
}

void ComparePaneController::selectLocalBaseline(int index)
{
    selLocalIndex = index;
    selServerIndex = -1;
    emit changed();
}

void ComparePaneController::deselectBaseline()
{
    // The -1 given here also resets selLocalIndex, all in one signal.
    selectServerBaseline(-1);
}

std::optional<LocalCmd> ComparePaneController::selLocalBaselineCmd() const
{
    if (selLocalIndex < 0 || selLocalIndex >= localBaseineList.size()) {
        return std::nullopt;
    }
    return localBaseineList.at(selLocalIndex);
}
