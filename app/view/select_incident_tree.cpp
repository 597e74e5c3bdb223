/*
 * Two dialogs of the incident views: one returns the id of a folder picked in a tree, the other an
 * edited set of interface ids. Each static show builds its widget inside a dialog route, gives the
 * OK button a guarded callback and awaits the value popped from that route. State changes go one
 * way: a tap or an expansion makes a new controller from the tree's current one, while a tick or a
 * filter change updates the stored set or text and rebuilds the interface rows from it.
 */
#include "view/select_incident_tree.h"

#include "util/coro.h"
#include "util/string_helper.h"
#include "view/incident_common.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/tq_text_field.h"
#include "widget/tq/tree_view.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using incident_view::consoleLine;

// ---- SelectIncidentTree ------------------------------------------------------

SelectIncidentTree::SelectIncidentTree(DialogRoute* route, std::shared_ptr<IncidentTreeInfo> root, QWidget* parent)
    : QWidget(parent), _route(route), _root(std::move(root))
{
    setObjectName(QStringLiteral("SelectIncidentTree"));
    setFixedSize(420, 300);
    QList<TQNode> nodes;
    // A null root gives an empty tree: nothing can be tapped, so OK keeps warning.
    if (_root) {
        nodes.append(buildNode(*_root));
    }
    // The tree view holds these callbacks; the QPointer turns null once this widget is destroyed,
    // so a late call does nothing.
    QPointer<SelectIncidentTree> guard(this);
    _tree = new TQTreeView(
        TreeController(nodes),
        [guard](const QString& key, bool expanded) {
            if (guard) {
                guard->onExpansionChanged(key, expanded);
            }
        },
        [guard](const QString& key) {
            if (guard) {
                guard->onNodeTap(key);
            }
        });
    _tree->setObjectName(QStringLiteral("incidentTreeView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_tree);
}

bool SelectIncidentTree::isShownType(int folderType)
{
    return folderType == 0 || folderType == 1 || folderType == 4;
}

// Recursive, and only children are tested, so the root is shown whatever its type. A root of type
// 3 with children of types 1 and 2 becomes a node with one child.
TQNode SelectIncidentTree::buildNode(const IncidentTreeInfo& folder)
{
    TQNode node;
    node.key = folder.id;
    node.label = folder.name;
    node.nodeIcon = QIcon(assetImage(QStringLiteral("folder.svg")));
    node.expanded = true;
    node.data = folder.id;
    for (const std::shared_ptr<IncidentTreeInfo>& child : folder.children) {
        // A folder of another type hides its whole subtree.
        if (child && isShownType(child->folderType)) {
            node.children.append(buildNode(*child));
        }
    }
    // Decided after the loop, from the shown children: a folder whose subfolders were all left out
    // counts as a leaf.
    node.parent = !node.children.isEmpty();
    return node;
}

void SelectIncidentTree::onNodeTap(const QString& key)
{
    consoleLine(QStringLiteral("Selected: ") + key);
    _selected = key;
    // Only the selected key is given; the nodes argument stays unset.
    _tree->setController(_tree->controller().copyWith(std::nullopt, key));
}

void SelectIncidentTree::onExpansionChanged(const QString& key, bool expanded)
{
    consoleLine((expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed")) + QStringLiteral(": ") + key);
    const TreeController& controller = _tree->controller();
    const TQNode* node = controller.getNode(key);
    // A key that the current nodes don't hold changes nothing.
    if (!node) {
        return;
    }
    const TQNode changed = node->copyWith(std::nullopt, std::nullopt, expanded);
    // The changed nodes are built completely before setController gets them, because controller
    // and node may still refer to what it replaces.
    _tree->setController(controller.copyWith(controller.updateNode(key, changed)));
}

QCoro::Task<> SelectIncidentTree::onPressedOk()
{
    if (!_selected) {
        auto warned = MessageBox::warn(QStringLiteral("Please select a location first"));
        co_await std::move(warned);
        // The route is not popped here, so the dialog stays open and the user can pick a folder
        // and press OK again.
        co_return;
    }
    _route->pop(*_selected);
}

QCoro::Task<std::optional<QString>> SelectIncidentTree::show(QWidget* context, std::shared_ptr<IncidentTreeInfo> root)
{
    // Captures the shared pointer by value, so the folders stay alive until the builder runs,
    // however the caller's copy fares.
    DialogBuilder builder = [root](DialogRoute* route) -> QWidget* {
        auto* page = new SelectIncidentTree(route, root);
        QPointer<SelectIncidentTree> guard(page);
        const QList<QWidget*> buttons =
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
                if (guard) {
                    // The button takes a plain callback, so the coroutine is started without being
                    // awaited.
                    detach(guard->onPressedOk());
                }
            });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Select Incident Location"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<QString>(std::move(builder), context);
    std::optional<QString> id = co_await std::move(shown);
    co_return id;
}

// ---- SelectIntfDialog ----------------------------------------------------------

SelectIntfDialog::SelectIntfDialog(QSet<QString> selected, QList<InterfaceInfo> interfaces, QWidget* parent)
    : QWidget(parent), selectedIntfIds(std::move(selected)), _interfaces(std::move(interfaces))
{
    setObjectName(QStringLiteral("SelectIntfDialog"));
    setFixedSize(420, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QPointer<SelectIntfDialog> guard(this);
    auto* search = new SearchTextField(
        QString(),
        [guard](const QString& text) {
            if (guard) {
                guard->setFilter(text);
            }
        },
        {},
        [guard] {
            // The callback without text resets the filter, which brings back the full list.
            if (guard) {
                guard->setFilter(QString());
            }
        },
        QString());
    search->setObjectName(QStringLiteral("intfFilter"));
    column->addWidget(search);

    _count = new QLabel;
    _count->setObjectName(QStringLiteral("intfSelectedCount"));
    column->addWidget(_count);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("intfList"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the width of the viewport, as there is no horizontal scroll bar to reach
    // anything beyond it.
    scroll->setWidgetResizable(true);
    _rows = new QWidget;
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(6, 4, 6, 4);
    _rowsLayout->setSpacing(2);
    scroll->setWidget(_rows);
    column->addWidget(UtilWidgets::normalBorder(scroll), 1);
    // Must come last: the rebuild writes to _count and _rowsLayout, which have to exist by then.
    rebuildList();
}

QString SelectIntfDialog::titleFor(const QString& deviceName)
{
    return QStringLiteral("Select Interfaces for ") + StringHelper::ellipses(deviceName, titleNameLength);
}

QList<InterfaceInfo> SelectIntfDialog::shownInterfaces() const
{
    if (_filter.isEmpty()) {
        return _interfaces;
    }
    // Both sides are upper-cased, so "gi0" finds "Gi0/1" and "TenGi0/2" but not "Eth1". The match
    // may start anywhere in the name, blanks in the filter count, and the original order is kept.
    const QString wanted = _filter.toUpper();
    QList<InterfaceInfo> shown;
    std::copy_if(_interfaces.cbegin(), _interfaces.cend(), std::back_inserter(shown),
                 [&](const InterfaceInfo& intf) { return intf.name.toUpper().contains(wanted); });
    return shown;
}

void SelectIntfDialog::setFilter(const QString& filter)
{
    _filter = filter;
    rebuildList();
}

void SelectIntfDialog::setChecked(const QString& interfaceId, bool checked)
{
    if (checked) {
        selectedIntfIds.insert(interfaceId);
    } else {
        selectedIntfIds.remove(interfaceId);
    }
    // The rebuild brings the count and the ticks back in line with the set.
    rebuildList();
}

void SelectIntfDialog::rebuildList()
{
    // Hidden choices are counted too: the filter only narrows the view.
    _count->setText(QStringLiteral("Selected: ") + QString::number(selectedIntfIds.size()));
    // takeAt hands over each item, so it is deleted here, including the final stretch, which has
    // no widget. Old rows are hidden at once because deleteLater frees them only when control
    // returns to the event loop.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<SelectIntfDialog> guard(this);
    for (const InterfaceInfo& intf : shownInterfaces()) {
        auto* box = new QCheckBox(intf.name);
        box->setObjectName(QStringLiteral("intfRow"));
        box->setProperty("intfId", intf.id);
        // Set before toggled is connected, so restoring a tick reports nothing. In the other order
        // each rebuild with a ticked row would queue the next one, without end.
        box->setChecked(selectedIntfIds.contains(intf.id));
        // A copy for the lambda, since intf refers into a temporary list that is gone after the
        // loop.
        const QString id = intf.id;
        // Queued: the row that reports the tick is replaced by the rebuild.
        connect(box, &QCheckBox::toggled, this, [guard, id](bool checked) {
            // The dialog is the context object, so Qt drops the queued call if the dialog is
            // destroyed first.
            QMetaObject::invokeMethod(guard.data(), [guard, id, checked] {
                if (guard) {
                    guard->setChecked(id, checked);
                }
            }, Qt::QueuedConnection);
        });
        _rowsLayout->addWidget(box);
    }
    // Takes the spare height, so that a few rows stay together at the top.
    _rowsLayout->addStretch(1);
}

QCoro::Task<std::optional<QSet<QString>>> SelectIntfDialog::show(QWidget* context, QSet<QString> selectedIntfIds,
                                                                 QList<InterfaceInfo> interfaces, QString deviceName)
{
    const QString title = titleFor(deviceName);
    // The dialog starts from the whole set, including ids that no listed interface has. With {a,
    // x} selected and interfaces a and b, ticking b shows "Selected: 3" and OK returns {a, b, x}.
    DialogBuilder builder = [selectedIntfIds, interfaces, title](DialogRoute* route) -> QWidget* {
        auto* page = new SelectIntfDialog(selectedIntfIds, interfaces);
        QPointer<SelectIntfDialog> guard(page);
        QPointer<DialogRoute> layer(route);
        const QList<QWidget*> buttons =
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard, layer] {
                if (guard && layer) {
                    // The wrapped type must match the one given to normalShowDialog below. OK
                    // without ticks passes an empty set, which differs from the missing value of
                    // Cancel.
                    layer->pop(QVariant::fromValue(guard->selectedIntfIds));
                }
            });
        return UtilWidgets::normalDialog(route, page, title, buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<QSet<QString>>(std::move(builder), context);
    std::optional<QSet<QString>> chosen = co_await std::move(shown);
    co_return chosen;
}
