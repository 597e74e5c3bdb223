#pragma once

// The three dialogs of the schedule page: the row editor, the full-command
// check and the conflict resolution. Each changes nothing outside itself;
// the schedule page applies what they return.

#include "net/schedule_rsp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <variant>

class DialogRoute;
class LimitCmdMgr;
class QLabel;
class QHBoxLayout;
class TableViewController;
class TQTextField;

// Enters new schedule rows (several commands at once, separated by commas)
// or edits the description and frequency of one row.
class ScheduleEditPage : public QWidget {
    Q_OBJECT
public:
    ScheduleEditPage(DialogRoute* route, QString deviceName, bool isNew, QList<ScheduleFrequency> frequencies,
                     std::optional<ScheduleCmdInfo> row, QWidget* parent = nullptr);

    // New: the new rows; Edit: a list of the one edited row; none on Cancel.
    static QCoro::Task<std::optional<QList<ScheduleCmdInfo>>> show(QWidget* context, QString deviceName, bool isNew,
                                                                   QList<ScheduleFrequency> frequencies,
                                                                   std::optional<ScheduleCmdInfo> row = {});
    static QString title(const QString& deviceName, bool isNew);

    // The commands of the text: split at ",", trimmed, empty pieces and
    // repeats (ignoring case; the first form stays) dropped, in order.
    static QStringList splitCommands(const QString& text);
    // The rows the entries make, or the warning that refuses them.
    static std::variant<QList<ScheduleCmdInfo>, QString> makeRows(const QString& commandText,
                                                                  const QString& description,
                                                                  const ScheduleFrequency& frequency, bool isNew,
                                                                  const LimitCmdMgr& filter);

    QCoro::Task<> onPressedOk();
    void selectFrequency(int index);

    int selectedFrequency() const { return _selected; }
    QString primaryLine() const;
    TQTextField* commandField() const { return _command; }
    TQTextField* descriptionField() const { return _desc; }
    QWidget* frequencyDropdown() const { return _dropdown; }

private:
    void rebuildFrequency();

    DialogRoute* _route;
    QString _deviceName;
    bool _isNew;
    QList<ScheduleFrequency> _frequencies;
    int _selected = 0;
    TQTextField* _command;
    TQTextField* _desc;
    QHBoxLayout* _frequencyRow;
    QWidget* _dropdown = nullptr;
    QLabel* _primary;
};

// "Check for Full CLI Command": the rows whose command would become a full
// command; true = use the full commands, false = keep them as typed.
class ScheduleCheckPage : public QWidget {
    Q_OBJECT
public:
    ScheduleCheckPage(QList<ScheduleCmdInfo> rows, QString deviceTypeName, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<bool>> show(QWidget* context, QList<ScheduleCmdInfo> rows,
                                                 QString deviceTypeName);

    TableViewController* table() const { return _table; }

private:
    TableViewController* _table;
};

// "Reslove Schedule Command Execution Conflict": one Overwrite-or-Skip
// decision per conflict, Overwrite for all at the start.
class ScheduleConflictPage : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleConflictPage(QList<ScheduleConflict> conflicts, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QList<bool>>> show(QWidget* context, QList<ScheduleConflict> conflicts);
    // The hover text of a conflict, line by line.
    static QString conflictTip(const ScheduleConflict& conflict);

    const QList<bool>& decisions() const { return _decisions; }
    void setDecision(int index, bool overwrite);
    TableViewController* table() const { return _table; }

private:
    void rebuild();

    QList<ScheduleConflict> _conflicts;
    QList<bool> _decisions;
    TableViewController* _table;
};
