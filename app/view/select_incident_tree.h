#pragma once

#include "model/incident_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DialogRoute;
class QLabel;
class QVBoxLayout;
class TQNode;
class TQTreeView;

// "Select Incident Location": the folder of the server's incident tree in
// which a new incident is filed. Only folders an incident may be filed in
// (types 0, 1 and 4) are offered; nothing is preselected.
class SelectIncidentTree : public QWidget {
    Q_OBJECT
public:
    SelectIncidentTree(DialogRoute* route, std::shared_ptr<IncidentTreeInfo> root, QWidget* parent = nullptr);

    // The chosen folder id, or none when cancelled.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, std::shared_ptr<IncidentTreeInfo> root);

    // The root's node; below it only folders of a shown type, each with its
    // own shown subfolders, in the tree's order, all expanded.
    static TQNode buildNode(const IncidentTreeInfo& folder);
    static bool isShownType(int folderType);

    void onNodeTap(const QString& key);
    void onExpansionChanged(const QString& key, bool expanded);
    // Warns without a selection, else closes with the selected folder id.
    QCoro::Task<> onPressedOk();

    TQTreeView* treeView() const { return _tree; }
    std::optional<QString> selectedId() const { return _selected; }

private:
    DialogRoute* _route;
    std::shared_ptr<IncidentTreeInfo> _root; // the nodes' folders live as long as the dialog
    TQTreeView* _tree;
    std::optional<QString> _selected;
};

// "Select Interfaces for <device>": ticks interfaces of one device. Works on a
// copy of the caller's set, which reaches the caller only through OK.
class SelectIntfDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleNameLength = 20;

    SelectIntfDialog(QSet<QString> selectedIntfIds, QList<InterfaceInfo> interfaces, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QSet<QString>>> show(QWidget* context, QSet<QString> selectedIntfIds,
                                                          QList<InterfaceInfo> interfaces, QString deviceName);
    static QString titleFor(const QString& deviceName);

    // The interfaces whose names hold the filter, compared in upper case.
    QList<InterfaceInfo> shownInterfaces() const;
    void setFilter(const QString& filter);
    void setChecked(const QString& interfaceId, bool checked);

    QSet<QString> selectedIntfIds;

    QLabel* countLabel() const { return _count; }

private:
    void rebuildList();

    QList<InterfaceInfo> _interfaces;
    QString _filter;
    QLabel* _count;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
};
