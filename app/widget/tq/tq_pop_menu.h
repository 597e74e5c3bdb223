#pragma once

#include "widget/dialog_route.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// One entry of a context menu; without a callback it is shown disabled.
struct TQMenuItem {
    QString text;
    QWidget* row = nullptr; // drawn instead of the text when given
    std::function<void()> callback;
};

// The application's context menu, built for one pop-up. It owns the row
// controls of its entries: they outlive each shown menu, so the same entries
// may be shown again.
class TQPopMenu {
public:
    TQPopMenu() = default;
    TQPopMenu(const TQPopMenu&) = delete;
    TQPopMenu& operator=(const TQPopMenu&) = delete;
    ~TQPopMenu();

    void addMenu(const QString& text, std::function<void()> callback);
    void addWidgetItem(QWidget* row, std::function<void()> callback);
    void addItems(const QList<TQMenuItem>& items);
    const QList<TQMenuItem>& items() const { return _items; }

    // Shows the entries at `position` (window coordinates of the context's
    // window) and completes when the menu closes: with the chosen entry's
    // index after its callback ran, or none (Escape, a click outside).
    QCoro::Task<std::optional<int>> popUp(QWidget* context, QPoint position);

    // The menu while it is shown (tests and screenshots), else none.
    static QMenu* shownMenu();

private:
    QList<TQMenuItem> _items;
};

// A whole control shown as a layer over the current screen without any
// transition and without a barrier; the page closes the layer itself
// (DialogRoute::pop) with its result, also for clicks outside its content.
class PopupPageRoute {
public:
    static QCoro::Task<QVariant> push(QWidget* context, std::function<QWidget*(DialogRoute*)> page);
};
