#include "view/home_menu_bar.h"

#include "widget/widget_look.h"

#include <QAction>
#include <QCursor>
#include <QPainter>
#include <QIcon>
#include <QMenu>

#include <algorithm>

HomeMenu::HomeMenu(const QString& title, std::function<QList<HomeMenuItem>()> itemBuilder,
                   std::function<void(int)> onSelected, QWidget* parent)
    : QPushButton(title, parent), _itemBuilder(std::move(itemBuilder)), _onSelected(std::move(onSelected)),
      _menu(new QMenu(this))
{
    setObjectName(QStringLiteral("homeMenu"));
    setFlat(true);
    setFont(WidgetSpec::textStyle(14));
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 8px; background: transparent; }"
                                 " QPushButton:hover, QPushButton:pressed { background: %1; border-radius: 4px; }"
                                 " QPushButton::menu-indicator { image: none; width: 0; }")
                      .arg(WidgetSpec::menuItemHovercolor().name()));
    _menu->setObjectName(QStringLiteral("homeMenuDropDown"));
    _menu->setFont(WidgetSpec::textStyle(14));
    // Only an entry that carries a tooltip of its own shows one.
    _menu->setToolTipsVisible(true);
    setMenu(_menu);
    // Made afresh at every opening: labels and states follow the moment.
    connect(_menu, &QMenu::aboutToShow, this, &HomeMenu::rebuild);
    // The title shows no hover tint of a pointer that left while the menu,
    // or a dialog one of its entries opened, covered it.
    connect(_menu, &QMenu::aboutToHide, this, [this] {
        setDown(false);
        setAttribute(Qt::WA_UnderMouse, rect().contains(mapFromGlobal(QCursor::pos())));
        update();
    });
}

void HomeMenu::popUpFromKeyboard()
{
    setDown(true);
    _menu->popup(mapToGlobal(QPoint(0, height())));
    for (QAction* action : _menu->actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            _menu->setActiveAction(action);
            break;
        }
    }
}

void HomeMenu::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // The letter that opens the menu with Alt, underlined as desktop menus do.
    if (text().isEmpty()) {
        return;
    }
    QPainter p(this);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int left = (width() - textWidth) / 2;
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    const int underline = baseline + std::max(1, metrics.underlinePos());
    p.setPen(QPen(QColor(Qt::black), std::max(1, metrics.lineWidth())));
    p.drawLine(left, underline, left + metrics.horizontalAdvance(text().at(0)) - 1, underline);
}

void HomeMenu::rebuild()
{
    _menu->clear();
    _items = _itemBuilder ? _itemBuilder() : QList<HomeMenuItem>{};
    for (const HomeMenuItem& item : _items) {
        if (item.divider) {
            _menu->addSeparator();
            continue;
        }
        QString text = item.label;
        if (!item.shortcut.isEmpty()) {
            // Shown at the right of the entry, never registered: the home and
            // tab pages handle these keys themselves.
            text += QLatin1Char('\t') + item.shortcut.toString(QKeySequence::NativeText);
        }
        auto* action = new QAction(text, _menu);
        action->setProperty("label", item.label);
        action->setData(item.id);
        action->setEnabled(item.enabled);
        if (!item.icon.isEmpty()) {
            action->setIcon(QIcon(assetImage(item.icon + QStringLiteral(".svg"))));
        }
        if (!item.tooltip.isEmpty()) {
            action->setToolTip(item.tooltip);
        }
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (_onSelected) {
                _onSelected(id);
            }
        });
        _menu->addAction(action);
    }
}
