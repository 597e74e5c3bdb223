#pragma once

#include "mgr/local_cmd.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;
class SearchBox;
class TextEditingController;

// "View CLI Records": every recorded command of one session, newest first,
// with a search; per record the output, adding the command to the tenant's
// full-command definitions, saving the output and scheduling the command.
class CliRecordPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int listCount = 1000;

    explicit CliRecordPage(QString connId, QWidget* parent = nullptr);

    static QCoro::Task<> showFor(QWidget* context, QString connId);

    const QList<LocalCmd>& records() const { return _records; }
    const QList<int>& shownIndexes() const { return _shownIndexes; }
    QString counterText() const;
    // The rows' command cells as rich text (the match highlighted).
    QStringList shownCommandTexts() const;
    TextEditingController* searchController() const { return _searchController; }
    bool loaded() const { return _loaded; }

    void select(int index);
    void onTapSearchButton();
    // The context menu of the selected record: (text, enabled, action).
    struct MenuEntry {
        QString text;
        bool enabled = true;
        std::function<void()> action;
    };
    QList<MenuEntry> buildMenu();

    QCoro::Task<> onMenuViewData();
    QCoro::Task<> onMenuAddFullCmd();
    QCoro::Task<> onMenuSave();
    QCoro::Task<> onMenuSchedule();

private:
    static QCoro::Task<> start(QPointer<CliRecordPage> page);
    QCoro::Task<> loadList();
    QCoro::Task<> loadData(int index);
    std::optional<int> selectedIndex() const;
    QString cmdMode(const LocalCmd& cmd) const;
    void rebuild();
    QCoro::Task<> openMenu(QPoint globalPos);

    QString _connId;
    QList<LocalCmd> _records;
    QList<int> _shownIndexes;
    QList<int> _selectedIndexes;
    TextEditingController* _searchController;
    bool _loaded = false;
    QLabel* _counter = nullptr;
    QVBoxLayout* _rows = nullptr;
};

// "View Command Data": one record's output, read-only, and its export.
class ViewCommandPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownLimit = 2097152;
    static constexpr int loadingDelayMs = 300;

    explicit ViewCommandPage(LocalCmd localCmd, QWidget* parent = nullptr);

    static QCoro::Task<> showFor(QWidget* context, LocalCmd localCmd);
    // The timer of the loading delay, for pages made afterwards (tests).
    static KitTimerFactory& timerFactory();
    // The name the save dialog suggests: the command with the characters a
    // file name cannot hold replaced by "_", then ".txt".
    static QString suggestedName(const QString& command);

    QString shownText() const;
    bool isLoading() const;
    QCoro::Task<> onPressedExport();

private:
    LocalCmd _localCmd;
    QString _shown;
    TextEditingController* _dataController = nullptr;
    QStackedLayout* _stack = nullptr;
    std::unique_ptr<KitTimer> _loading;
};
