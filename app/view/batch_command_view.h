#pragma once

#include "putty/putty_client.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Connection;
class QLabel;
class QLineEdit;

// The batch command bar under a session's terminal: one line whose text,
// confirmed with Enter, is pasted into every open session or into the chosen
// ones; ";" separates several commands. The targets and the history of sent
// texts are shared by the bars of all tabs (BatchCommandMgr); the text being
// typed belongs to this bar.
class BatchCommandView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 30;
    // After a send the field takes the keyboard back once the pasted text has
    // been handed on (the sessions' views take the focus while they update).
    static constexpr int focusDelayMs = 500;

    // Chooses the target sessions from the initial ids, rising from an
    // anchor in the context window's coordinates; none when nothing came back.
    using TargetPicker =
        std::function<QCoro::Task<std::optional<QStringList>>(QWidget* context, QPoint anchor, QStringList initial)>;

    explicit BatchCommandView(KitTimerFactory timerFactory = {}, QWidget* parent = nullptr);
    ~BatchCommandView() override;

    QLineEdit* field() const { return _field; }
    QWidget* targetButton() const { return _target; }
    QString targetLabel() const;

    // "All Connections", else the number of chosen ids with "Connection(s)".
    static QString targetText(bool allConnection, int selectedCount);
    // The commands of a typed text: "\r" for an empty text, else the
    // non-empty pieces between ";" (not trimmed); empty = nothing to send.
    static QStringList commandsOf(const QString& text);
    // What is pasted into one target: a live session gets a line feed after
    // the payload, except for a lone "\r" or " " (a key, not a command).
    static QString pasteTextFor(const QString& payload, PuttyClientStatus status);
    // The open sessions the bar sends to, in order.
    static QList<Connection*> targets();

    // Enter: pastes the field's text into the targets; false when nothing
    // was sent (the text then stays).
    bool send();
    // The target choice came back with these ids.
    void applyChoice(const QStringList& ids);
    // Opens the target picker over the bar and applies its answer.
    QCoro::Task<> chooseTargets();

    // The picker the bars open; tests put their own in.
    static void setTargetPicker(TargetPicker picker);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshLabel();
    void historyUp();
    void historyDown();

    QWidget* _target = nullptr;
    QLabel* _targetText = nullptr;
    QLineEdit* _field = nullptr;
    std::unique_ptr<KitTimer> _focusTimer;
};
