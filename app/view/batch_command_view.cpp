/*
 * Sends one typed line of commands to several open sessions at once. A line passes from the field
 * through commandsOf, which splits it, to targets, which finds the sessions, and then pasteTextFor
 * shapes it for each terminal before the paste. The chosen targets and the sent history live in
 * app.batchCmdMgr, not in the view, so bars share them and each one rereads the targets when
 * shown. That manager and app.connectionMgr must exist before a bar is built, because the
 * constructor already fills the label from them.
 */
#include "view/batch_command_view.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"
#include "util/coro.h"
#include "view/view_select_connection.h"
#include "widget/util_widgets.h"

#include <termweave/terminal/terminal.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor barColor = QColor::fromRgb(0x1e, 0x1e, 0x1e);

QCoro::Task<std::optional<QStringList>> pickSessions(QWidget* context, QPoint anchor, QStringList initial)
{
    SelectConnectionInfo info;
    info.uniqueIds = std::move(initial);
    auto picking = SelectConnectionView::pick(context, anchor, info);
    const SelectConnectionInfo chosen = co_await std::move(picking);
    co_return chosen.uniqueIds;
}

// Held in a function-local static, so one picker serves every bar and a replacement takes effect
// from the next choice on.
BatchCommandView::TargetPicker& targetPicker()
{
    static BatchCommandView::TargetPicker picker = pickSessions;
    return picker;
}

// Lists the ids in the manager's order; chooseTargets uses them to preselect every session while
// "all" is in force.
QStringList openIds()
{
    QStringList ids;
    for (Connection* c : app.connectionMgr->connections()) {
        ids.append(c->connectionData.uniqueId());
    }
    return ids;
}

// The target control: its label and a dropdown arrow; a press opens the choice.
class TargetButton : public QWidget {
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the control, so a press that is dragged off before
        // letting go is cancelled.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) {
            onTap();
        }
    }
};

} // namespace

BatchCommandView::BatchCommandView(KitTimerFactory timerFactory, QWidget* parent)
    : QWidget(parent), _focusTimer(makeKitTimer(timerFactory))
{
    setObjectName(QStringLiteral("batchCommandView"));
    setFixedHeight(barHeight);
    // Without auto-fill a plain child widget does not paint its palette's Window colour, and the
    // bar would show its parent's background.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, barColor);
    setPalette(look);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);

    auto* target = new TargetButton();
    target->setObjectName(QStringLiteral("batchTarget"));
    target->setCursor(Qt::PointingHandCursor);
    auto* targetRow = new QHBoxLayout(target);
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->setSpacing(2);
    _targetText = new QLabel();
    _targetText->setObjectName(QStringLiteral("batchTargetText"));
    _targetText->setFont(QFont(font().family(), 14));
    _targetText->setStyleSheet(QStringLiteral("color: white;"));
    targetRow->addWidget(_targetText);
    targetRow->addWidget(UtilWidgets::dropdownIcon(Qt::white));
    QPointer<BatchCommandView> self(this);
    target->onTap = [self] {
        if (self) {
            detach(self->chooseTargets());
        }
    };
    _target = target;
    row->addWidget(target);

    _field = new QLineEdit();
    _field->setObjectName(QStringLiteral("batchCommandField"));
    _field->setFrame(false);
    _field->setFont(QFont(font().family(), 14));
    _field->setPlaceholderText(
        QStringLiteral("Input CLI commands here, press \"Enter\" to send to selected connections."));
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
    QPalette fieldLook = _field->palette();
    fieldLook.setColor(QPalette::PlaceholderText, QColor::fromRgb(0x9e, 0x9e, 0x9e));
    _field->setPalette(fieldLook);
    // The filter sees key events before the line edit does, which lets Up and Down drive the
    // history.
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::returnPressed, this, [this] { send(); });
    row->addWidget(_field, 1);

    _focusTimer->onTimeout = [self] {
        if (self) {
            self->_field->setFocus(Qt::OtherFocusReason);
        }
    };
    refreshLabel();
}

BatchCommandView::~BatchCommandView() = default;

void BatchCommandView::setTargetPicker(TargetPicker picker)
{
    // An empty picker restores the built-in selection dialog, so the stored function is never
    // empty when chooseTargets calls it.
    targetPicker() = picker ? std::move(picker) : TargetPicker(pickSessions);
}

// Zero takes the singular too: 0 gives "0 Connection", 1 gives "1 Connection", 2 gives "2
// Connections".
QString BatchCommandView::targetText(bool allConnection, int selectedCount)
{
    if (allConnection) {
        return QStringLiteral("All Connections");
    }
    return QString::number(selectedCount) + QLatin1Char(' ')
           + (selectedCount > 1 ? QStringLiteral("Connections") : QStringLiteral("Connection"));
}

QString BatchCommandView::targetLabel() const { return _targetText->text(); }

void BatchCommandView::refreshLabel()
{
    const BatchCommandMgr& mgr = *app.batchCmdMgr;
    _targetText->setText(targetText(mgr.allConnection, int(mgr.selectedConnections.size())));
}

void BatchCommandView::showEvent(QShowEvent* event)
{
    // Another tab's bar may have changed the shared targets meanwhile.
    refreshLabel();
    QWidget::showEvent(event);
}

// An empty text becomes a lone carriage return, so Enter in a blank field still reaches the
// sessions. Otherwise empty pieces are dropped and spaces are kept: "a;; b" gives "a" and " b",
// while ";" alone gives an empty list, which send refuses.
QStringList BatchCommandView::commandsOf(const QString& text)
{
    if (text.isEmpty()) {
        return {QStringLiteral("\r")};
    }
    QStringList commands;
    for (const QString& piece : text.split(QLatin1Char(';'))) {
        if (!piece.isEmpty()) {
            commands.append(piece);
        }
    }
    return commands;
}

// Adds the newline that ends the last command, since the join in send puts newlines only between
// commands: "a\nb" becomes "a\nb\n". A lone carriage return or space goes out as a bare keystroke,
// and a session neither connected nor connecting gets the payload unchanged.
QString BatchCommandView::pasteTextFor(const QString& payload, PuttyClientStatus status)
{
    const bool live = status == PuttyClientStatus::emConnected || status == PuttyClientStatus::emConnecting;
    if (!live || payload == QStringLiteral("\r") || payload == QStringLiteral(" ")) {
        return payload;
    }
    return payload + QLatin1Char('\n');
}

QList<Connection*> BatchCommandView::targets()
{
    const BatchCommandMgr& mgr = *app.batchCmdMgr;
    if (mgr.allConnection) {
        return app.connectionMgr->connections();
    }
    QList<Connection*> out;
    for (const QString& id : mgr.selectedConnections) {
        // A closed session's id stays chosen but has nobody to paste into.
        if (Connection* connection = app.connectionMgr->find(id)) {
            out.append(connection);
        }
    }
    return out;
}

bool BatchCommandView::send()
{
    // Started before the early returns, so the field regains focus even when nothing is sent.
    _focusTimer->start(focusDelayMs);
    const QString text = _field->text();
    const QStringList commands = commandsOf(text);
    if (commands.isEmpty()) {
        return false;
    }
    const QList<Connection*> to = targets();
    if (to.isEmpty()) {
        return false;
    }
    const QString payload = commands.join(QLatin1Char('\n'));
    for (Connection* connection : to) {
        PuttyTerminal* terminal = connection->terminal;
        if (!terminal) {
            continue;
        }
        // The status is read per terminal, so the same payload can end differently from one
        // session to the next.
        const QString pasted = pasteTextFor(payload, terminal->puttyClient().status());
        terminal->terminal().paste(pasted.toStdString());
    }
    // History keeps the line as typed, semicolons included, so recalling it and pressing Enter
    // splits it afresh. The early returns above leave both the history and the field untouched.
    app.batchCmdMgr->addHistorySent(text);
    _field->clear();
    return true;
}

void BatchCommandView::applyChoice(const QStringList& ids)
{
    BatchCommandMgr& mgr = *app.batchCmdMgr;
    // Only the counts are compared. With three sessions open, three ids switch to "all", which
    // targets resolves at send time and so also covers sessions opened later; two ids are stored
    // as a fixed list.
    if (ids.size() == app.connectionMgr->connections().size()) {
        mgr.setAllConnection(true);
    } else {
        mgr.setAllConnection(false);
        mgr.selectedConnections = ids;
    }
    refreshLabel();
}

QCoro::Task<> BatchCommandView::chooseTargets()
{
    QPointer<BatchCommandView> self(this);
    const BatchCommandMgr& mgr = *app.batchCmdMgr;
    const QStringList initial = mgr.allConnection ? openIds() : mgr.selectedConnections;
    const QPoint anchor = _target->mapTo(window(), QPoint(0, 0));
    // The local copy lives in the coroutine's frame, so the callable and its captures outlast the
    // wait even if setTargetPicker replaces the shared one.
    TargetPicker picker = targetPicker();
    auto picking = picker(this, anchor, initial);
    const std::optional<QStringList> chosen = co_await std::move(picking);
    // The bar may have been destroyed during the wait, so self is tested before any member is
    // used. No value means the choice is left as it was, unlike an empty list, which is applied.
    if (!self || !chosen) {
        co_return;
    }
    applyChoice(*chosen);
}

// With two entries and the index at 2, just past the end, Up shows entry 1, then entry 0, and then
// does nothing.
void BatchCommandView::historyUp()
{
    BatchCommandMgr& mgr = *app.batchCmdMgr;
    if (mgr.historyIndex <= 0) {
        return;
    }
    mgr.setHistoryIndex(mgr.historyIndex - 1);
    const int index = mgr.historyIndex;
    _field->setText(index < mgr.historySent.size() ? mgr.historySent.at(index) : QString());
}

void BatchCommandView::historyDown()
{
    BatchCommandMgr& mgr = *app.batchCmdMgr;
    const int index = mgr.historyIndex + 1;
    // Stepping past the newest entry empties the field: with two entries, Down from index 1 gives
    // 2, which has no text.
    _field->setText(index < mgr.historySent.size() ? mgr.historySent.at(index) : QString());
    // Past the place after the last entry the index stays where it is.
    mgr.setHistoryIndex(index);
}

bool BatchCommandView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            // The history moves once per stroke, when the key comes up.
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
                key->key() == Qt::Key_Up ? historyUp() : historyDown();
            }
            // Presses, repeats and releases of both arrows are all swallowed here, so the line
            // edit never handles them itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
