#pragma once

#include "net/schedule_rsp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class Connection;
class ConnectionData;
class DialogRoute;
class QLabel;
class TableViewController;

// The schedule page of one session's device: the user prepares rows
// (command, description, a frequency the server offers for the device) and
// submits them; typed commands may become full commands, and clashes with
// existing schedules are overwritten or skipped. Nothing is kept locally.
class SchedulePage : public QWidget {
    Q_OBJECT
public:
    SchedulePage(DialogRoute* route, QString connId, QString command, QWidget* parent = nullptr);

    // Opens the page for the session with that unique id, with an initial
    // command ("" for none), and completes when it closes.
    static QCoro::Task<> show(QWidget* context, QString connId, QString command);

    // The open session with that unique id, or none.
    static Connection* findConnection(const QString& connId);
    // The device's schedule page on the server's web site.
    static QString webPath(const ConnectionData& data);

    QCoro::Task<> load();
    QCoro::Task<> onPressedAdd();
    QCoro::Task<> onEdit();
    QCoro::Task<> onDelete();
    QCoro::Task<> onSubmit();
    void openWebPage();

    const QString& deviceName() const { return _deviceName; }
    const QList<ScheduleCmdInfo>& rows() const { return _rows; }
    const QList<ScheduleFrequency>& frequencies() const { return _frequencies; }
    int taskCount() const { return _taskCount; }
    QString hintText() const;
    TableViewController* table() const { return _table; }
    // The last load (opening) has run to its end.
    bool loaded() const { return _loaded; }
    bool submitting() const { return _submitting; }

signals:
    void loadFinished();
    void submitFinished();

private:
    void rebuild();
    int selectedRow() const;

    DialogRoute* _route;
    QString _connId;
    QString _command;
    QString _deviceName;
    QList<ScheduleCmdInfo> _rows;
    QList<ScheduleFrequency> _frequencies;
    int _taskCount = 0;
    bool _loaded = false;
    bool _submitting = false;
    QLabel* _hint;
    TableViewController* _table;
};
