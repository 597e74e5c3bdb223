#pragma once

#include "putty/putty_terminal_view.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class BatchCommandView;
class ComparePane;
class Connection;
class QKeyEvent;

// The page under one session tab: the session's terminal, its compare pane
// and, while the batch command bar is switched on, that bar. Keys the
// terminal leaves to the application (Ctrl+Insert, Shift+Insert, Ctrl+F)
// act here, and a right click on the terminal opens Copy, Paste, "Search in
// Tessaro" and Share. The page holds no session data: it looks its session
// up by unique id whenever it needs it.
class HomeTabPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int comparePaneMaxHeight = 500;

    explicit HomeTabPage(QString uniqueId, QWidget* parent = nullptr);

    QString uniqueId() const { return _uniqueId; }
    // Null while the session is gone.
    PuttyTerminalView* terminalView() const { return _terminalView; }
    ComparePane* comparePane() const { return _comparePane; }
    // Null while the bar is switched off.
    BatchCommandView* batchCommandView() const { return _batchView; }

    // The application's keys typed into the terminal; true when one acted.
    // Counts on key-down and auto-repeat, never on key-up.
    bool onTerminalViewKey(const QKeyEvent* event);
    // The terminal's context menu at the pointer (global position); completes
    // when the menu has closed.
    QCoro::Task<> onTerminalViewMenu(QPoint globalPos);
    // Gives the keyboard to the session's terminal.
    void focusTerminal();

    // The open page of a session, or null.
    static HomeTabPage* find(const QString& uniqueId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void onListenBatchCommanadMgr();
    QCoro::Task<> share(QString selection);

    QString _uniqueId;
    QPointer<PuttyTerminalView> _terminalView;
    ComparePane* _comparePane = nullptr;
    BatchCommandView* _batchView = nullptr;
};
