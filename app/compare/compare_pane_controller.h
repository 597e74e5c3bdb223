#pragma once

#include "mgr/local_cmd.h"
#include "model/baseline_cmd.h"

#include <QList>
#include <QObject>

#include <optional>

// What a session's compare pane compares: its recorded show commands with the
// selected one, and the server baselines and local captures of that command
// with the selected one. It lives as long as the session, so the choice
// survives the pane being rebuilt. The pane replaces the lists without a
// notification; every selection change notifies exactly once.
class ComparePaneController : public QObject {
    Q_OBJECT
public:
    ComparePaneController() = default;

    QList<LocalCmd> cmdList; // oldest first
    int selCmdIndex = -1;    // -1 or out of range: none
    QList<BaselineCmd> serverBaseineList;
    int selServerIndex = -1;
    QList<LocalCmd> localBaseineList;
    int selLocalIndex = -1;

    void selectCommand(int index);
    // At most one kind of baseline is selected: choosing one clears the other.
    void selectServerBaseline(int index);
    void selectLocalBaseline(int index);
    void deselectBaseline();
    // None when the index is past a list that was replaced by a shorter one.
    std::optional<LocalCmd> selLocalBaselineCmd() const;

signals:
    void changed();
};
