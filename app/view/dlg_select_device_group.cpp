/*
 * Lets the user tick device groups in a folder tree and returns the ids of the ticked groups. The
 * groups become tree nodes under one root; the tree controller holds the nodes, their expansion
 * and the selected node, while the check box controller holds the ticks by node key. A tick
 * spreads down to the children and is then worked out again for the parents. The handlers end in
 * rebuild(), which updates the count and gives the tree controller to the view again.
 */
#include "view/dlg_select_device_group.h"

#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <iostream>

namespace {

QIcon blueFolderIcon()
{
    return QIcon(assetImage(QStringLiteral("folder_blue.svg")));
}

// The group's id becomes the node key, which links a tick back to its group. The whole subtree
// goes into data, from which getSelectedDeviceGroupIds() reads the group again. Folders keep the
// parent mark even when they are empty.
TQNode groupNode(const DeviceGroupTree& tree)
{
    TQNode node;
    node.key = tree.group.ID;
    node.label = tree.group.Name;
    node.nodeIcon = tree.group.isFolder ? blueFolderIcon() : QIcon(assetImage(QStringLiteral("device_group.svg")));
    node.parent = tree.group.isFolder;
    node.expanded = false;
    node.data = QVariant::fromValue(tree);
    node.children.reserve(tree.children.size());
    for (const DeviceGroupTree& child : tree.children) {
        node.children.append(groupNode(child));
    }
    return node;
}

} // namespace

DlgSelectDeviceGroup::DlgSelectDeviceGroup(QList<DeviceGroupTree> groups, QWidget* parent)
    : QWidget(parent),
      _treeViewController(loadDeviceGroups(groups)),
      _checkBoxController([this](const QString& key, bool checked) { _onCheckboxChanged(key, checked); })
{
    setObjectName(QStringLiteral("dlgSelectDeviceGroup"));
    setFixedSize(420, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _count = new QLabel();
    _count->setObjectName(QStringLiteral("deviceGroupCount"));
    _count->setFont(WidgetSpec::textStyle(14));
    column->addWidget(_count);

    TQTreeViewOptions options;
    // Passed by address, so ticks changed here need no handing over. The tree controller, in
    // contrast, is replaced on changes and set again by rebuild().
    options.checkBoxController = &_checkBoxController;
    options.maxLabelLen = maxLabelLen;
    QPointer<DlgSelectDeviceGroup> self(this);
    _tree = new TQTreeView(
        _treeViewController,
        [self](const QString& key, bool expanded) {
            if (self) {
                self->_expandNode(key, expanded);
            }
        },
        [self](const QString& key) {
            if (self) {
                self->_onSelectNode(key);
            }
        },
        options);
    column->addWidget(_tree, 1);
    rebuild();
}

// Called from the constructor's initializer list, so it must not use members that are set up
// later. The root gets no data, and by that getSelectedDeviceGroupIds() leaves it out.
QList<TQNode> DlgSelectDeviceGroup::loadDeviceGroups(const QList<DeviceGroupTree>& groups)
{
    TQNode root;
    root.key = rootKey;
    root.label = QStringLiteral("All Device Groups");
    root.nodeIcon = blueFolderIcon();
    root.expanded = true;
    root.parent = true;
    root.children.reserve(groups.size());
    for (const DeviceGroupTree& group : groups) {
        root.children.append(groupNode(group));
    }
    return {root};
}

QCoro::Task<std::optional<QStringList>> DlgSelectDeviceGroup::show(QWidget* context, QList<DeviceGroupTree> groups)
{
    DialogBuilder builder = [groups](DialogRoute* route) -> QWidget* {
        auto* page = new DlgSelectDeviceGroup(groups);
        QPointer<DlgSelectDeviceGroup> pageGuard(page);
        QPointer<DialogRoute> routeGuard(route);
        auto onOk = [pageGuard, routeGuard] {
            if (pageGuard && routeGuard) {
                // OK with nothing ticked passes an empty list, while Cancel passes an invalid
                // QVariant. The type has to stay QStringList, as normalShowDialog() is asked for
                // that type.
                routeGuard->pop(QVariant::fromValue(pageGuard->getSelectedDeviceGroupIds()));
            }
        };
        return UtilWidgets::normalDialog(
            route, page, QStringLiteral("Device Group"),
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, QVariant()), std::move(onOk)));
    };
    auto shown = UtilWidgets::normalShowDialog<QStringList>(std::move(builder), context);
    std::optional<QStringList> ids = co_await std::move(shown);
    co_return ids;
}

// Folders and the root can be ticked but are not groups: with the root, a folder and its groups a
// and b ticked, the result is a, b. Keys without a node are skipped.
QStringList DlgSelectDeviceGroup::getSelectedDeviceGroupIds() const
{
    QStringList ids;
    for (const QString& key : _checkBoxController.checkedKeys()) {
        const TQNode* node = _treeViewController.getNode(key);
        if (!node || !node->data.isValid()) {
            continue;
        }
        const DeviceGroup group = node->data.value<DeviceGroupTree>().group;
        if (!group.isFolder) {
            ids.append(group.ID);
        }
    }
    return ids;
}

void DlgSelectDeviceGroup::_onCheckboxChanged(const QString& key, bool checked)
{
    if (!_treeViewController.getNode(key)) {
        return;
    }
    _onGroupSelectChange(key, checked);
}

// The order matters: the children are set before the parents are worked out, and the count is
// drawn last from the final ticks.
void DlgSelectDeviceGroup::_onGroupSelectChange(const QString& key, bool checked)
{
    _checkBoxController.setNodeSelected(key, checked);
    if (const TQNode* node = _treeViewController.getNode(key)) {
        _setChildSelect(*node, checked);
    }
    _checkParentSelect(key);
    rebuild();
}

// Walks the nodes and not the visible rows, so groups in collapsed folders are ticked as well.
void DlgSelectDeviceGroup::_setChildSelect(const TQNode& node, bool checked)
{
    // In tree order, so that a ticked folder lists its groups from the top.
    for (const TQNode& child : node.children) {
        _checkBoxController.setNodeSelected(child.key, checked);
        _setChildSelect(child, checked);
    }
}

// Keeps a parent ticked exactly when all its direct children are. With groups a and b in a folder,
// ticking a leaves the folder unticked, and ticking b then ticks it; unticking a clears the folder
// and the levels above. Going upwards, each level can rely on the one below being settled.
void DlgSelectDeviceGroup::_checkParentSelect(const QString& key)
{
    QString current = key;
    for (;;) {
        const TQNode* parent = _treeViewController.getParent(current);
        // A top-level node is its own parent: the walk ends there.
        if (!parent || parent->key == current) {
            return;
        }
        bool allTicked = true;
        for (const TQNode& child : parent->children) {
            if (!_checkBoxController.isNodeSelected(child.key)) {
                allTicked = false;
                break;
            }
        }
        _checkBoxController.setNodeSelected(parent->key, allTicked);
        current = parent->key;
    }
}

// Selecting a node only marks it in the tree; the ticks and the count stay as they are.
void DlgSelectDeviceGroup::_onSelectNode(const QString& key)
{
    std::cout << "Selected: " << key.toStdString() << std::endl;
    _treeViewController = _treeViewController.copyWith(std::nullopt, key);
    rebuild();
}

void DlgSelectDeviceGroup::_expandNode(const QString& key, bool expanded)
{
    std::cout << (expanded ? "Expanded" : "Collapsed") << ": " << key.toStdString() << std::endl;
    const TQNode* node = _treeViewController.getNode(key);
    if (!node) {
        return;
    }
    // A changed copy is made first, because node may point into the controller that the next
    // statement replaces; do not use node after that.
    const TQNode changed = node->copyWith(std::nullopt, std::nullopt, expanded);
    _treeViewController = _treeViewController.copyWith(_treeViewController.updateNode(key, changed));
    rebuild();
}

void DlgSelectDeviceGroup::rebuild()
{
    // Counts groups, not ticks: a ticked folder with 2 groups adds 2, not 3.
    _count->setText(QString::number(getSelectedDeviceGroupIds().size()) + QStringLiteral(" Selected"));
    _tree->setController(_treeViewController);
}
