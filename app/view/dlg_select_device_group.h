#pragma once

#include "model/device_group.h"
#include "widget/tq/tree_view.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class DialogRoute;
class QLabel;

// The "Device Group" dialog: a check-box tree of the server's device groups
// under one "All Device Groups" root. Ticks spread to every node below and
// up to a parent whose children are all ticked; the result is the ids of the
// ticked device groups (never a folder or the root), in ticking order.
class DlgSelectDeviceGroup : public QWidget {
    Q_OBJECT
public:
    static inline const QString rootKey = QStringLiteral("__AllDeviceGroupId");
    static constexpr int maxLabelLen = 20;

    explicit DlgSelectDeviceGroup(QList<DeviceGroupTree> groups, QWidget* parent = nullptr);

    // Opens the dialog over the context: the chosen ids (possibly empty) on
    // "OK", none on "Cancel" or the close button.
    static QCoro::Task<std::optional<QStringList>> show(QWidget* context, QList<DeviceGroupTree> groups);

    // What "OK" would return now.
    QStringList getSelectedDeviceGroupIds() const;

    // The tree's check-box callback: a key the tree does not hold is ignored.
    void _onCheckboxChanged(const QString& key, bool checked);
    void _onSelectNode(const QString& key);
    void _expandNode(const QString& key, bool expanded);

    const TreeController& treeController() const { return _treeViewController; }
    const CheckBoxController& checkBoxController() const { return _checkBoxController; }
    TQTreeView* treeView() const { return _tree; }
    QLabel* countLabel() const { return _count; }

private:
    static QList<TQNode> loadDeviceGroups(const QList<DeviceGroupTree>& groups);
    void _onGroupSelectChange(const QString& key, bool checked);
    void _setChildSelect(const TQNode& node, bool checked);
    void _checkParentSelect(const QString& key);
    void rebuild();

    TreeController _treeViewController;
    CheckBoxController _checkBoxController;
    TQTreeView* _tree = nullptr;
    QLabel* _count = nullptr;
};
