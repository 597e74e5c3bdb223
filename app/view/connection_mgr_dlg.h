#pragma once

#include "mgr/connection_db.h"
#include "widget/tq/tree_view.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class DialogRoute;
struct TQMenuItem;

// The "Connection Manager": the user's favourite connections from the
// connection database as a tree of folders under one "Connections" root,
// with New Connection, Connect, Copy, Paste, Delete, Edit, Rename and New
// Folder. It closes with the chosen connection's record (never a folder) or
// nothing. The root's record lives only in the tree and is never stored.
class ConnectionMgrDlg : public QWidget {
    Q_OBJECT
public:
    static inline const QString rootFolderId = QStringLiteral("ROOT_FOLDER_ID");
    static constexpr int maxLabelLen = 30;

    explicit ConnectionMgrDlg(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the manager over the context; reads the database afresh.
    static QCoro::Task<std::optional<ConnectionDbData>> show(QWidget* context);

    // The root node holding the tree of the records: folders before
    // connections at every level, names in code-point order; a record whose
    // folder is not among them is left out, and each record id is placed
    // once, so a damaged table (a repeated id, a folder inside itself)
    // cannot make the tree endless.
    static TQNode buildTree(const QList<ConnectionDbData>& records);
    static ConnectionDbData rootRecord();
    // The score of a sibling's name for a new `name`: 0 for the same name,
    // n for name + "(n)", -1 for anything else.
    static int cacuNameIndex(const QString& name, const QString& childName);
    // `name`, or name + "(n)" with n one above the highest score in the folder.
    QString reBuildConnectionName(const QString& name, const QString& folderId) const;
    // The same over the names of a folder's children (folders and connections alike).
    static QString uniqueName(const QString& name, const QStringList& siblings);
    // The unique name over the folder's shown children and every row stored
    // in it, those the tree does not show included (another domain's
    // devices, rows that cannot be read): a save replaces a row of its name.
    QCoro::Task<QString> uniqueStoredName(QString name, QString folderId);
    // "" with nothing selected; the selected folder's id; a connection's parent.
    QString _getSelectFolderId() const;

    // Reads the records again and rebuilds the tree; the selection stays.
    QCoro::Task<> loadTree();
    QCoro::Task<> addNewConnection(ConnectionData data);

    // Toolbar and menu actions. Failures of the database are shown in an
    // error box; the dialog stays open.
    QCoro::Task<> onNewConnection();
    QCoro::Task<> onConnect();
    QCoro::Task<> onCopy();
    QCoro::Task<> onPaste();
    QCoro::Task<> onDelete();
    QCoro::Task<> onEdit();
    QCoro::Task<> onRename();
    QCoro::Task<> onNewFolder();

    // The context menu entries of a node.
    QList<TQMenuItem> contextMenuItems(const QString& key);

    void _onNodeTap(const QString& key);
    void _onNodeDoubleTap(const QString& key);
    void _onExpansionChanged(const QString& key, bool expanded);
    void _onNodeRightTapUp(const QString& key, QPoint globalPos);

    const TreeController& treeController() const { return _treeController; }
    TQTreeView* treeView() const { return _tree; }
    const std::optional<ConnectionDbData>& copiedRecord() const { return _copied; }
    // Whether the first read of the database has ended.
    bool loaded() const { return _loaded; }

signals:
    // The tree was built again from the database.
    void treeLoaded();

private:
    const TQNode* selectedNode() const;
    // The labels of a folder's children in the tree ("" for the root).
    QStringList childLabels(const QString& folderId) const;
    std::optional<ConnectionDbData> recordOf(const TQNode* node) const;
    void setTree(TreeController controller);
    // Runs an action without waiting for it; a failure is logged and shown
    // with its text in an error box.
    void runAction(QCoro::Task<> action);
    QCoro::Task<> deleteNode(TQNode node);

    QPointer<DialogRoute> _route;
    TreeController _treeController;
    std::optional<ConnectionDbData> _copied;
    TQTreeView* _tree = nullptr;
    bool _loaded = false;
};
