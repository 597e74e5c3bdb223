/*
 * Draws a flat button from a text label and an arrow icon and opens a menu of its entries under
 * itself. Clicks and the opening keys lead to openMenu; a menu entry and the Up and Down keys end
 * in choose, which calls the owner's handlers. The label's text is the sole record of the current
 * choice: it is looked up in the items when needed, and choose leaves it alone, so the owner has
 * to show the new text.
 */
#include "widget/tq/dropdown.h"

#include "util/coro.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>

PopupDropdown::PopupDropdown(QStringList items, const QString& text, Options options, QWidget* parent)
    : QPushButton(parent), _items(std::move(items)), _options(std::move(options))
{
    setObjectName(QStringLiteral("popupDropdown"));
    setFlat(true);
    // Enter and Space open the menu here, never the dialog's default.
    setAutoDefault(false);
    setFocusPolicy(_options.enabled ? Qt::StrongFocus : Qt::NoFocus);
    setStyleSheet(QStringLiteral("#popupDropdown { border: none; padding: 0px; background: transparent; }"));
    const QColor color = _options.enabled ? QColor(Qt::black) : QColor(Qt::gray);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 2, 0);
    row->setSpacing(2);
    _label = new QLabel(text);
    _label->setObjectName(QStringLiteral("popupDropdownText"));
    _label->setFont(Themes::defaultTextStyle());
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    row->addWidget(_label);
    row->addWidget(UtilWidgets::dropdownIcon(color));
    // QPushButton computes its own size hint from its own text, which is empty here, so the
    // layout's hint has to be set as the minimum.
    setMinimumSize(row->sizeHint());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_options.enabled) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QPushButton::clicked, this, &PopupDropdown::openMenu);
    }
}

void PopupDropdown::setShownText(const QString& text)
{
    _label->setText(text);
    setMinimumSize(layout()->sizeHint());
}

void PopupDropdown::choose(int index)
{
    if (_options.onSelectedIndex) {
        _options.onSelectedIndex(index);
    }
    if (index >= 0 && index < _items.size() && _options.onSelected) {
        _options.onSelected(_items.at(index));
    }
}

void PopupDropdown::keyPressEvent(QKeyEvent* event)
{
    if (!_options.enabled) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // The keypad's Enter arrives with KeypadModifier set and would otherwise fail the comparison
    // with NoModifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool opens = (modifiers == Qt::NoModifier
                        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F4))
                       || (modifiers == Qt::AltModifier && key == Qt::Key_Down);
    if (opens) {
        if (!_open) {
            openMenu();
        }
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // As a closed list does: the neighbouring entry becomes the choice.
        const int at = static_cast<int>(_items.indexOf(_label->text()));
        // With three entries and the last one shown, Down gives 3 and nothing happens. A text that
        // is not in the list gives -1: Down then chooses entry 0, while Up gives -2 and is
        // dropped.
        const int next = key == Qt::Key_Down ? at + 1 : at - 1;
        if (next >= 0 && next < _items.size()) {
            choose(next);
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PopupDropdown::keyReleaseEvent(QKeyEvent* event)
{
    // The button's own Space release would click it a second time.
    if (event->key() == Qt::Key_Space && _options.enabled) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void PopupDropdown::openMenu()
{
    if (_open) {
        // A second click closes the menu. _open stays set here; the coroutine below clears it once
        // the menu's task has finished.
        if (QMenu* shown = TQPopMenu::shownMenu()) {
            shown->close();
        }
        return;
    }
    auto menu = std::make_shared<TQPopMenu>();
    QPointer<PopupDropdown> self(this);
    for (int i = 0; i < _items.size(); ++i) {
        menu->addMenu(_items.at(i), [self, i] {
            if (self) {
                self->choose(i);
            }
        });
    }
    _open = true;
    QWidget* host = window();
    // The button's lower left corner in window coordinates: a button 24 px high at (100, 50) gives
    // (100, 74).
    const QPoint at = mapTo(host, QPoint(0, height()));
    // The values are parameters rather than captures: a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the first suspension.
    detach([](std::shared_ptr<TQPopMenu> shown, QPointer<PopupDropdown> button, QPoint position) -> QCoro::Task<> {
        // The task starts at once and is awaited only further down; awaiting it here would delay
        // the highlighting until the menu had finished.
        auto popped = shown->popUp(button->window(), position);
        // The current choice is where the arrows start.
        if (QMenu* menu = TQPopMenu::shownMenu(); menu && button) {
            const int at = static_cast<int>(button->_items.indexOf(button->_label->text()));
            if (at >= 0 && at < menu->actions().size()) {
                menu->setActiveAction(menu->actions().at(at));
            }
        }
        co_await std::move(popped);
        if (button) {
            button->_open = false;
        }
    }(menu, self, at));
}
