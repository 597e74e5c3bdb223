/*
 * Collects menu entries in a list, shows them as a QMenu and suspends the calling coroutine until
 * that menu has an outcome. An entry's list index travels in its action's data to a settle-once
 * object, whose signal resumes popUp; popUp then runs the entry's callback and returns the index.
 * Row widgets move into the menu for the time it is shown and come back without a parent
 * afterwards. popUp reads the entry list after the wait, so the TQPopMenu has to live until the
 * task is done. The last function awaits a full-size dialog layer and hands on its value.
 */
#include "widget/tq/tq_pop_menu.h"

#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

namespace {
QPointer<QMenu> g_shownMenu;

// The chosen index of a closed menu; emitted once.
class MenuOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void settle(std::optional<int> index)
    {
        // A chosen entry leads to two calls, one from triggered and a later one from the hide
        // timer. The first wins: after settle(2) the timer's empty result is dropped.
        if (!_settled) {
            _settled = true;
            emit settled(index);
        }
    }
signals:
    void settled(std::optional<int> index);

private:
    bool _settled = false;
};
} // namespace

TQPopMenu::~TQPopMenu()
{
    for (const TQMenuItem& item : _items) {
        // A row that has a parent is left to that parent, which deletes it with its other
        // children.
        if (item.row && !item.row->parent()) {
            delete item.row;
        }
    }
}

void TQPopMenu::addMenu(const QString& text, std::function<void()> callback)
{
    _items.append(TQMenuItem{text, nullptr, std::move(callback)});
}

void TQPopMenu::addWidgetItem(QWidget* row, std::function<void()> callback)
{
    _items.append(TQMenuItem{QString(), row, std::move(callback)});
}

void TQPopMenu::addItems(const QList<TQMenuItem>& items)
{
    _items.append(items);
}

QMenu* TQPopMenu::shownMenu()
{
    return g_shownMenu.data();
}

QCoro::Task<std::optional<int>> TQPopMenu::popUp(QWidget* context, QPoint position)
{
    QWidget* window = context ? context->window() : nullptr;
    // The window owns the menu and may delete it during the wait; the QPointer then reads null.
    QPointer<QMenu> menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("tqPopMenu"));
    menu->setStyleSheet(WidgetSpec::normalMenuStyle());
    menu->setFont(Themes::defaultTextStyle());
    for (int i = 0; i < _items.size(); ++i) {
        const TQMenuItem& item = _items.at(i);
        QAction* action = nullptr;
        if (item.row) {
            auto* widgetAction = new QWidgetAction(menu);
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("tqMenuRow"));
            holder->setFixedHeight(30);
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(12, 0, 12, 0);
            // This makes the holder the row's parent, and the action owns the holder, so deleting
            // the menu would take the row along unless it is detached first.
            layout->addWidget(item.row);
            item.row->show(); // shown again after an earlier pop-up
            widgetAction->setDefaultWidget(holder);
            action = widgetAction;
        } else {
            action = new QAction(item.text, menu);
        }
        action->setData(i);
        action->setEnabled(bool(item.callback));
        menu->addAction(action);
    }
    auto* outcome = new MenuOutcome(menu);
    QObject::connect(menu, &QMenu::triggered, outcome,
                     [outcome](QAction* action) { outcome->settle(action->data().toInt()); });
    // The toolkit hides the menu before it reports the chosen entry: wait a
    // turn of the event loop before deciding that nothing was chosen.
    QObject::connect(menu, &QMenu::aboutToHide, outcome, [outcome] {
        QTimer::singleShot(0, outcome, [outcome] { outcome->settle(std::nullopt); });
    });
    const QPoint global = window ? window->mapToGlobal(position) : position;
    // The outcome is emitted once, so the listener has to be in place before the menu opens.
    auto settled = qCoro(outcome, &MenuOutcome::settled);
    g_shownMenu = menu;
    menu->popup(global);
    const std::optional<int> index = co_await std::move(settled);
    if (menu) {
        // The rows go back to this object before the shown menu goes.
        for (const TQMenuItem& item : _items) {
            // Losing its parent also hides the row, which is why the next popUp calls show() on
            // it.
            if (item.row) {
                item.row->setParent(nullptr);
            }
        }
        menu->deleteLater();
    }
    if (index && *index >= 0 && *index < _items.size() && _items.at(*index).callback) {
        _items.at(*index).callback();
    }
    co_return index;
}

QCoro::Task<QVariant> PopupPageRoute::push(QWidget* context, std::function<QWidget*(DialogRoute*)> page)
{
    DialogRoute::Options options;
    options.barrier = false;
    options.fadeMs = 0;
    options.fill = true;
    auto shown = UtilWidgets::showDialogValue(std::move(page), context, options);
    const QVariant value = co_await std::move(shown);
    co_return value;
}

#include "tq_pop_menu.moc"
