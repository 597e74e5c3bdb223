#pragma once

#include "mgr/local_cmd.h"
#include "model/baseline_cmd.h"
#include "model/tag_info.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

class ComparePaneController;
class Connection;
class QLabel;

class QPushButton;


// The rows of a baseline menu: "In Server" with one row per server baseline
// (index i, with the control tagsOf makes for it), then "In Local" with one
// row per local capture (index 100 + i); the highlighted index is drawn as
// selected. A row's tap reports its index.
void addBaselineItems(QMenu* menu, const QList<BaselineCmd>& server, const QList<LocalCmd>& local,
                      std::optional<int> highlighted, const std::function<void(int)>& onChoose,
                      const std::function<QWidget*(int)>& tagsOf = {});

// The baselines of the selected command: server baselines (index 0..99),
// local captures (100 + position) and the command's history (1000). A button
// showing the chosen baseline's time opens the menu; the menu is a pop-up
// that returns at once (never a nested event loop).
class BaselineMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int localBase = 100;
    static constexpr int historyIndex = 1000;

    BaselineMenu(QString connId, ComparePaneController* controller, std::function<void(bool)> onSelectBaseline,
                 std::function<QCoro::Task<bool>(QString)> onDeleteTag, QWidget* parent = nullptr);

    QString getValue() const;
    QString getTips() const;
    std::optional<int> getSelectMenuIndex() const;
    void onSelectedBaseline(int index);
    // Forgets the item chosen last, as a menu built afresh does.
    void forgetChoice() { _lastIndex = -1; }

    void openMenu();
    // The menu while it is open (tests), else null.
    QMenu* menu() const { return _menu.data(); }
    QPushButton* button() const { return _button; }
    void refresh();

private:
    static QCoro::Task<bool> confirmDelete(QPointer<BaselineMenu> self, QString tagId);
    QCoro::Task<> openHistory();

    QString _connId;
    QPointer<ComparePaneController> _controller;
    std::function<void(bool)> _onSelectBaseline;
    std::function<QCoro::Task<bool>(QString)> _onDeleteTag;
    int _lastIndex = -1;
    // The tags the open menu shows: its chips remove a deleted tag from these
    // copies, never from the controller's list, which a refresh replaces.
    std::vector<std::unique_ptr<QList<TagInfo>>> _tagCopies;
    QPushButton* _button = nullptr;
    QPointer<QMenu> _menu;
};

// The session's recorded show commands with save, schedule and the CLI
// records. The newest 15 are at the top level, older ones (up to 100 back)
// in "More"; a choice there takes effect once that submenu has closed.
class CmdListMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCount = 100;
    static constexpr int topCount = 15;
    static constexpr int saveIndex = 1001;
    static constexpr int scheduleIndex = 1002;
    static constexpr int cliRecordIndex = 1003;
    static constexpr int moreDelayMs = 300;

    struct Callbacks {
        std::function<void(bool selectionChanged, bool commandChanged)> onSelectCmdList;
        std::function<void()> onLoadCmdData;
        std::function<void()> onSaveCmd;
        std::function<void()> onScheduleCmd;
        std::function<void()> onViewCliRecord;
    };

    CmdListMenu(QString connId, ComparePaneController* controller, Callbacks callbacks,
                KitTimerFactory timerFactory = {}, QWidget* parent = nullptr);

    std::optional<LocalCmd> selCmd() const;
    QString makeValue() const;
    void onSelectedMenuItem(int index);
    void onMenuSelectCmd(int index);

    void openMenu();
    QMenu* menu() const { return _menu.data(); }
    QPushButton* button() const { return _button; }
    void refresh();

private:
    void followUp(bool selectionChanged, bool commandChanged);
    QCoro::Task<> onMenuSaveCmd();

    QString _connId;
    QPointer<ComparePaneController> _controller;
    Callbacks _callbacks;
    KitTimerFactory _timerFactory;
    std::unique_ptr<KitTimer> _moreTimer;
    QPushButton* _button = nullptr;
    QPointer<QMenu> _menu;
};
