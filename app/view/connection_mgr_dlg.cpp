/*
 * Shows stored connections and folders as a tree under a made-up root and lets the user open, add,
 * copy, edit, rename or delete them. Toolbar, context menu and Connect button start coroutines
 * through runAction, which reports exceptions that escape them. Adding a record rereads the
 * database with loadTree, while editing and renaming patch the affected node once the write has
 * succeeded. The tree state, including the selected key, lives in _treeController and is replaced
 * through setTree so that the view follows. Since the dialog can be closed during any wait,
 * coroutines hold a QPointer to it and test it before touching members again.
 */
#include "view/connection_mgr_dlg.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "util/coro.h"
#include "view/connection_dialog.h"
#include "view/rename_dlg.h"
#include "widget/message_box.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStringView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace {

const QString folderIcon = QStringLiteral("folder.svg");
const QString unmanagedIcon = QStringLiteral("to_unmanaged_device.svg");
const QString managedIcon = QStringLiteral("to_managed_device.svg");

// The folder test comes first, so the choice between direct and managed is made for real
// connections alone.
QIcon iconOf(const ConnectionDbData& record)
{
    if (record.isFolder()) {
        return QIcon(assetImage(folderIcon));
    }
    return QIcon(assetImage(record.isDirectConnection() ? unmanagedIcon : managedIcon));
}

// Code-point order (as a byte-wise sort of UTF-8 does): upper case before
// lower case, no locale, characters beyond U+FFFF after every other one.
bool codePointLess(const QString& a, const QString& b)
{
    // Comparing the QStrings directly would compare UTF-16 units, and there U+1F600 starts with
    // the surrogate 0xD83D and would sort before U+FF5E. As whole code points, 0xFF5E is less than
    // 0x1F600.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// Folders come before connections, and each group is ordered by label. The sort is stable, so
// nodes of the same kind and label keep the order of the records they came from. It handles one
// level; childrenOf calls it for each list it builds.
void sortLevel(QList<TQNode>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const TQNode& a, const TQNode& b) {
        const bool aFolder = a.data.value<ConnectionDbData>().isFolder();
        const bool bFolder = b.data.value<ConnectionDbData>().isFolder();
        if (aFolder != bFolder) {
            return aFolder;
        }
        return codePointLess(a.label, b.label);
    });
}

// Working state shared by one buildTree call and its childrenOf recursion. The records are held by
// reference, so the list must outlive this object.
struct TreeInput {
    const QList<ConnectionDbData>& records;
    QHash<QString, QList<int>> byParent; // record positions by parent id, in record order
    QSet<QString> placed;                // ids already in the tree
};

// Builds the nodes below one parent id, recursing into each record's own id. Records are reached
// from the top down, so one whose parent id leads to no placed record does not appear in the tree.
// When two records share an id, the first one met gets the node and the other is skipped, which
// keeps node keys unique.
QList<TQNode> childrenOf(const QString& parentId, TreeInput& input)
{
    QList<TQNode> nodes;
    // Placed before descending, so a record below itself ends the walk.
    QList<int> mine;
    // value() gives an empty list for a parent without children, which is how the recursion ends
    // at leaves.
    for (const int index : input.byParent.value(parentId)) {
        const QString& id = input.records.at(index).id;
        if (!input.placed.contains(id)) {
            input.placed.insert(id);
            mine.append(index);
        }
    }
    for (const int index : mine) {
        const ConnectionDbData& record = input.records.at(index);
        TQNode node;
        node.key = record.id;
        node.label = record.name;
        node.nodeIcon = iconOf(record);
        node.parent = record.isFolder();
        node.expanded = true;
        // The whole record travels inside the node, so later actions can work from the tree
        // without asking the database again.
        node.data = QVariant::fromValue(record);
        node.children = childrenOf(record.id, input);
        nodes.append(std::move(node));
    }
    // Sorting has to wait until the nodes exist, because it reads their labels and the records
    // stored in them.
    sortLevel(nodes);
    return nodes;
}

// Every record of the subtree, children before their parent.
void collectDeepestFirst(const TQNode& node, QList<ConnectionDbData>& out)
{
    for (const TQNode& child : node.children) {
        collectDeepestFirst(child, out);
    }
    out.append(node.data.value<ConnectionDbData>());
}

// Drops the last line of a description: "Disk full\nDbException" becomes "Disk full". A text
// without a line break is returned unchanged.
QString failureText(const QString& described)
{
    // The description ends with a line naming the exception's type.
    const qsizetype cut = described.lastIndexOf(QLatin1Char('\n'));
    return cut < 0 ? described : described.left(cut);
}

// The button is created without a parent. It gets one, and with it an owner, when the layout it is
// put in belongs to a widget.
QToolButton* toolButton(const QString& tooltip, const QString& image, const QString& name)
{
    auto* button = new QToolButton();
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setIcon(QIcon(assetImage(image)));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    return button;
}

// The layout is installed on the line widget from the start, so each label added to it becomes
// that widget's child and is deleted with it.
QWidget* legendLine()
{
    auto* line = new QWidget();
    line->setObjectName(QStringLiteral("connectionMgrLegend"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QFont font = WidgetSpec::textStyle(12);
    // The font is captured by reference, which holds because the lambda is used only inside this
    // function.
    auto text = [&font](const QString& value) {
        auto* label = new QLabel(value);
        label->setFont(font);
        return label;
    };
    auto icon = [](const QString& image) {
        auto* label = new QLabel();
        label->setPixmap(QIcon(assetImage(image)).pixmap(20, 20));
        return label;
    };
    row->addWidget(text(QStringLiteral("Legend: ")));
    row->addWidget(icon(unmanagedIcon));
    row->addWidget(text(QStringLiteral(" To Unmanaged Devices  ")));
    row->addSpacing(12);
    row->addWidget(icon(managedIcon));
    row->addWidget(text(QStringLiteral(" To Managed Devices")));
    row->addStretch(1);
    return line;
}

} // namespace

// The controller starts with a tree that has just the root, so the view has something valid to
// show until the stored records arrive.
ConnectionMgrDlg::ConnectionMgrDlg(DialogRoute* route, QWidget* parent)
    : QWidget(parent), _route(route), _treeController(QList<TQNode>{buildTree({})})
{
    setObjectName(QStringLiteral("connectionMgrDlg"));
    setMinimumSize(560, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The callbacks below test this guarded pointer because they may be called by objects whose
    // lifetime is not tied to the dialog's.
    QPointer<ConnectionMgrDlg> self(this);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(4);
    // Pairs the look of a button with the member coroutine it starts, so a new tool needs one more
    // table row and no further wiring.
    struct Tool {
        QString tooltip;
        QString image;
        QString name;
        QCoro::Task<> (ConnectionMgrDlg::*action)();
    };
    const Tool tools[] = {
        {QStringLiteral("New Connection"), QStringLiteral("connect.svg"), QStringLiteral("newConnection"),
         &ConnectionMgrDlg::onNewConnection},
        {QStringLiteral("Connect"), QStringLiteral("reconnect.svg"), QStringLiteral("connect"), &ConnectionMgrDlg::onConnect},
        {QStringLiteral("Copy"), QStringLiteral("copy.svg"), QStringLiteral("copy"), &ConnectionMgrDlg::onCopy},
        {QStringLiteral("Paste"), QStringLiteral("paste.svg"), QStringLiteral("paste"), &ConnectionMgrDlg::onPaste},
        {QStringLiteral("Delete"), QStringLiteral("delete.svg"), QStringLiteral("delete"), &ConnectionMgrDlg::onDelete},
        {QStringLiteral("Edit"), QStringLiteral("edit_connections.svg"), QStringLiteral("edit"), &ConnectionMgrDlg::onEdit},
    };
    for (const Tool& tool : tools) {
        QToolButton* button = toolButton(tool.tooltip, tool.image, tool.name);
        // Copied out of the table because the click handler runs long after this local array is
        // gone.
        const auto action = tool.action;
        connect(button, &QToolButton::clicked, this, [self, action] {
            if (self) {
                self->runAction((self.data()->*action)());
            }
        });
        bar->addWidget(button);
    }
    bar->addStretch(1);
    column->addLayout(bar);

    TQTreeViewOptions options;
    options.maxLabelLen = maxLabelLen;
    options.shrinkWrap = false;
    options.onNodeDoubleTap = [self](const QString& key) {
        if (self) {
            self->_onNodeDoubleTap(key);
        }
    };
    options.onNodeRightTabUp = [self](const QString& key, QPoint pos) {
        if (self) {
            self->_onNodeRightTapUp(key, pos);
        }
    };
    _tree = new TQTreeView(
        _treeController,
        [self](const QString& key, bool expanded) {
            if (self) {
                self->_onExpansionChanged(key, expanded);
            }
        },
        [self](const QString& key) {
            if (self) {
                self->_onNodeTap(key);
            }
        },
        options);
    column->addWidget(_tree, 1);
    column->addWidget(legendLine());

    // Has to come after _tree is created: a QCoro task starts running at once, and if the read
    // finishes without suspending, loadTree reaches setTree, which uses _tree, before the
    // constructor returns.
    runAction(loadTree());
}

// Opens the dialog and waits for its result. The record passed to the route's pop by onConnect or
// _onNodeDoubleTap is the choice; the other button closes with an empty QVariant instead.
QCoro::Task<std::optional<ConnectionDbData>> ConnectionMgrDlg::show(QWidget* context)
{
    DialogBuilder builder = [](DialogRoute* route) -> QWidget* {
        auto* page = new ConnectionMgrDlg(route);
        QPointer<ConnectionMgrDlg> guard(page);
        QList<QWidget*> actions;
        actions.append(UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, QVariant())));
        // Runs the same onConnect as the toolbar, so pressing it with a folder or nothing selected
        // gives a warning and leaves the dialog open.
        actions.append(UtilWidgets::defaultButton(
            [guard] {
                if (guard) {
                    guard->runAction(guard->onConnect());
                }
            },
            QStringLiteral("Connect")));
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Connection Manager"), actions);
    };
    auto shown = UtilWidgets::normalShowDialog<ConnectionDbData>(std::move(builder), context);
    std::optional<ConnectionDbData> chosen = co_await std::move(shown);
    co_return chosen;
}

// Describes the root as an ordinary folder record, so code that reads a node's record needs no
// special case for it. It exists in memory only, which is why callers swap its id for an empty
// parent id before writing.
ConnectionDbData ConnectionMgrDlg::rootRecord()
{
    ConnectionDbData root;
    root.id = rootFolderId;
    root.name = QStringLiteral("Connections");
    root.type = ConnectionDbData::folderType;
    return root;
}

// Groups the record positions by parent id in one pass, so that childrenOf can look up each level
// instead of scanning the full list again. Records with an empty parent id become the root's
// children. Folders come out expanded, so a reload reopens those the user had collapsed.
TQNode ConnectionMgrDlg::buildTree(const QList<ConnectionDbData>& records)
{
    TreeInput input{records, {}, {}};
    for (int i = 0; i < records.size(); ++i) {
        input.byParent[records.at(i).parentId].append(i);
    }
    // The root's id is never a stored row's parent.
    input.placed.insert(rootFolderId);
    const ConnectionDbData rootData = rootRecord();
    TQNode root;
    root.key = rootFolderId;
    root.label = rootData.name;
    root.nodeIcon = QIcon(assetImage(folderIcon));
    root.parent = true;
    root.expanded = true;
    root.data = QVariant::fromValue(rootData);
    root.children = childrenOf(QString(), input);
    return root;
}

// Tells which copy number childName has relative to name, or -1 if it is not of that family. For
// the name "Srv", "Srv" gives 0 and "Srv(2)" gives 2, while "Srv()", "Srv (2)" and "Server" give
// -1.
int ConnectionMgrDlg::cacuNameIndex(const QString& name, const QString& childName)
{
    if (childName == name) {
        return 0;
    }
    if (!childName.startsWith(name)) {
        return -1;
    }
    const QStringView rest = QStringView(childName).mid(name.size());
    // The size test demands at least one character between the parentheses; without it "()" would
    // pass as an empty number.
    if (rest.size() <= 2 || !rest.startsWith(QLatin1Char('(')) || !rest.endsWith(QLatin1Char(')'))) {
        return -1;
    }
    const QStringView digits = rest.mid(1, rest.size() - 2);
    // Checked by hand because toInt would also accept a sign, and "Srv(-1)" must not count as a
    // copy.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
    }
    // The characters are digits by now, so the conversion can fail only when the number does not
    // fit an int. Such a name is treated as unrelated.
    bool ok = false;
    const int index = digits.toInt(&ok);
    return ok ? index : -1;
}

// An empty id stands for the top level, whose nodes hang below the root. An id that is not in the
// tree gives an empty list.
QStringList ConnectionMgrDlg::childLabels(const QString& folderId) const
{
    QStringList labels;
    if (const TQNode* folder = _treeController.getNode(folderId.isEmpty() ? rootFolderId : folderId)) {
        for (const TQNode& child : folder->children) {
            labels.append(child.label);
        }
    }
    return labels;
}

QString ConnectionMgrDlg::reBuildConnectionName(const QString& name, const QString& folderId) const
{
    return uniqueName(name, childLabels(folderId));
}

// Adds one to the highest copy number in use and does not fill gaps: "Srv" beside "Srv" and
// "Srv(3)" becomes "Srv(4)". A single sibling "Srv(2)" is enough to turn "Srv" into "Srv(3)", even
// though the plain name is free. With no related sibling the name is returned as it is.
QString ConnectionMgrDlg::uniqueName(const QString& name, const QStringList& siblings)
{
    int highest = -1;
    for (const QString& sibling : siblings) {
        highest = std::max(highest, cacuNameIndex(name, sibling));
    }
    if (highest == -1) {
        return name;
    }
    // Widened before adding, since a sibling numbered 2147483647 would overflow an int.
    return name + QLatin1Char('(') + QString::number(qint64(highest) + 1) + QLatin1Char(')');
}

// Checks the name against both the labels in the tree and the names read from the database, since
// either may hold one that the other lacks. The labels are taken before the wait, and no member is
// used after it, so the dialog may close meanwhile.
QCoro::Task<QString> ConnectionMgrDlg::uniqueStoredName(QString name, QString folderId)
{
    const QStringList siblings = childLabels(folderId);
    const QString parentId = folderId == rootFolderId ? QString() : folderId;
    auto reading = app.connectionDb->getFolderNames(parentId);
    const QStringList stored = co_await std::move(reading);
    co_return uniqueName(name, siblings + stored);
}

// The pointer leads into the current tree. Do not keep it across a co_await, because another
// action may replace the tree in the meantime; copy the node or its record first.
const TQNode* ConnectionMgrDlg::selectedNode() const
{
    const QString key = _treeController.selectedKey();
    return key.isEmpty() ? nullptr : _treeController.getNode(key);
}

std::optional<ConnectionDbData> ConnectionMgrDlg::recordOf(const TQNode* node) const
{
    if (!node) {
        return std::nullopt;
    }
    return node->data.value<ConnectionDbData>();
}

// Finds where a new item belongs: in the selected folder, or beside the selected connection. The
// result is empty when nothing is selected or the connection is at the top level, and it is
// rootFolderId when the root is selected. Callers must therefore treat both values as the top
// level.
QString ConnectionMgrDlg::_getSelectFolderId() const
{
    const std::optional<ConnectionDbData> record = recordOf(selectedNode());
    if (!record) {
        return QString();
    }
    return record->isFolder() ? record->id : record->parentId;
}

// The member and the view have to change together, or actions would work on a different tree than
// the one on screen.
void ConnectionMgrDlg::setTree(TreeController controller)
{
    _treeController = std::move(controller);
    _tree->setController(_treeController);
}

// Lets the action run on its own, since button and menu handlers cannot wait for it. An exception
// that leaves the action ends up here as a message, unless the dialog has gone by then.
void ConnectionMgrDlg::runAction(QCoro::Task<> action)
{
    QPointer<ConnectionMgrDlg> self(this);
    detach(std::move(action), [self](const QString& error) {
        if (self) {
            detach(MessageBox::error(failureText(error)));
        }
    });
}

QCoro::Task<> ConnectionMgrDlg::loadTree()
{
    QPointer<ConnectionMgrDlg> self(this);
    // Without a login status or a domain manager the query still runs, with an empty user id or no
    // domains.
    const QString userId = app.loginStatus ? app.loginStatus->userId : QString();
    const QStringList domainIds = app.domainMgr ? app.domainMgr->getAllDomainIds() : QStringList();
    auto reading = app.connectionDb->getAllConnections(userId, domainIds);
    const QList<ConnectionDbData> records = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    const TQNode root = buildTree(records);
    // Going through copyWith hands over new nodes without naming a selected key, unlike
    // deleteNode, which starts a new controller.
    self->setTree(self->_treeController.copyWith(QList<TQNode>{root}));
    self->_loaded = true;
    emit self->treeLoaded();
}

// Gives the data a free name in the target folder, saves it there and reloads the tree. The data
// is taken by value because the coroutine may still be running after the caller's own object is
// gone.
QCoro::Task<> ConnectionMgrDlg::addNewConnection(ConnectionData data)
{
    QPointer<ConnectionMgrDlg> self(this);
    // Read once before the first wait, so a click elsewhere during the save does not change the
    // target folder between naming and saving.
    const QString folderId = _getSelectFolderId();
    auto naming = uniqueStoredName(data.name, folderId);
    data.name = co_await std::move(naming);
    if (!self) {
        co_return;
    }
    const QString parentId = folderId == rootFolderId ? QString() : folderId;
    auto saving = app.connectionDb->saveConnection(data, nullptr, parentId);
    co_await std::move(saving);
    if (!self) {
        co_return;
    }
    auto loading = self->loadTree();
    co_await std::move(loading);
}

// The session goes to connectionDataMgr before it is added to the tree's storage; if that first
// step throws, no entry is added. A cancelled dialog returns no data and ends the action.
QCoro::Task<> ConnectionMgrDlg::onNewConnection()
{
    QPointer<ConnectionMgrDlg> self(this);
    auto asking = ConnectionDialog::showFor(this, std::nullopt, ConnectionDlgType::NEW_SAVE_TYPE);
    std::optional<ConnectionData> data = co_await std::move(asking);
    if (!data || !self) {
        co_return;
    }
    auto updating = app.connectionDataMgr->updateSession(*data);
    co_await std::move(updating);
    if (!self) {
        co_return;
    }
    auto adding = self->addNewConnection(*data);
    co_await std::move(adding);
}

// Closes the dialog with the selected connection as its result. A folder counts as no selection
// here.
QCoro::Task<> ConnectionMgrDlg::onConnect()
{
    const std::optional<ConnectionDbData> record = recordOf(selectedNode());
    if (record && !record->isFolder()) {
        if (_route) {
            _route->pop(QVariant::fromValue(*record));
        }
        co_return;
    }
    auto warned = MessageBox::warn(QStringLiteral("Please select a connection."));
    co_await std::move(warned);
}

QCoro::Task<> ConnectionMgrDlg::onCopy()
{
    const std::optional<ConnectionDbData> record = recordOf(selectedNode());
    if (!record) {
        auto warned = MessageBox::warn(QStringLiteral("Please select one connection to be copyed."));
        co_await std::move(warned);
        co_return;
    }
    if (record->isFolder()) {
        auto warned = MessageBox::warn(QStringLiteral("Cannot copy a folder."));
        co_await std::move(warned);
        co_return;
    }
    // Holds a copy of the record rather than its key, so pasting still works after the original
    // was changed or deleted, and can be repeated.
    _copied = record;
}

// Does nothing unless something was copied and a node is selected, because the selection decides
// the target folder. addNewConnection resolves name clashes there.
QCoro::Task<> ConnectionMgrDlg::onPaste()
{
    if (!_copied || !selectedNode()) {
        co_return;
    }
    ConnectionData data;
    _copied->saveToConnection(data);
    auto adding = addNewConnection(std::move(data));
    co_await std::move(adding);
}

QCoro::Task<> ConnectionMgrDlg::onDelete()
{
    const TQNode* selected = selectedNode();
    if (!selected) {
        auto warned = MessageBox::warn(QStringLiteral("Please select one connection or folder to be deleted."));
        co_await std::move(warned);
        co_return;
    }
    if (selected->key == rootFolderId) {
        auto told = MessageBox::info(QStringLiteral("Operation failed:the root folder cannot be deleted."));
        co_await std::move(told);
        co_return;
    }
    // A copy, because the tree that the pointer leads into may be replaced while the question is
    // open.
    const TQNode node = *selected;
    QPointer<ConnectionMgrDlg> self(this);
    const bool folder = node.data.value<ConnectionDbData>().isFolder();
    auto asking = MessageBox::confirm(
        folder ? QStringLiteral("Are you sure you want to delete this folder? All subfolders and items included in it "
                                "will be deleted.")
               : QStringLiteral("Are you sure you want to delete the selected connection?"));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) {
        co_return;
    }
    auto deleting = self->deleteNode(node);
    co_await std::move(deleting);
}

// Deletes the records one at a time, children first. If a deletion fails halfway, what remains
// still has its parent folders and can be shown after a reload; deleting a folder first could
// leave its contents unreachable in the tree.
QCoro::Task<> ConnectionMgrDlg::deleteNode(TQNode node)
{
    QPointer<ConnectionMgrDlg> self(this);
    QList<ConnectionDbData> records;
    collectDeepestFirst(node, records);
    std::optional<QString> failure;
    try {
        for (const ConnectionDbData& record : std::as_const(records)) {
            auto deleting = app.connectionDb->deleteSession(record);
            co_await std::move(deleting);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Every deletion succeeded, so removing the node is enough and no reload is needed. The
        // new controller is built from the remaining nodes alone, without passing on a selected
        // key.
        self->setTree(TreeController(self->_treeController.removeNode(node.key)));
        co_return;
    }
    // Part of the subtree may be gone already: the tree shows what is stored.
    auto told = MessageBox::error(*failure);
    // The message box is already started at this point, so the reload goes on behind it instead of
    // waiting for the user to close it.
    auto loading = self->loadTree();
    co_await std::move(loading);
    co_await std::move(told);
}

QCoro::Task<> ConnectionMgrDlg::onEdit()
{
    const std::optional<ConnectionDbData> edited = recordOf(selectedNode());
    if (!edited || edited->isFolder()) {
        auto warned = MessageBox::warn(QStringLiteral("Please select a connection."));
        co_await std::move(warned);
        co_return;
    }
    QPointer<ConnectionMgrDlg> self(this);
    ConnectionData data;
    edited->saveToConnection(data);
    auto asking = ConnectionDialog::showFor(this, data, ConnectionDlgType::EDIT_TYPE);
    std::optional<ConnectionData> result = co_await std::move(asking);
    if (!result || !self) {
        co_return;
    }
    // Built afresh from the dialog's result, so the id, name and parent have to be put back below.
    // The id decides which node is looked up afterwards.
    ConnectionDbData record;
    record.loadFromConnection(*result);
    // The favourite keeps its own identity and name whatever the dialog returned.
    record.id = edited->id;
    record.name = edited->name;
    record.parentId = edited->parentId;
    std::optional<QString> failure;
    try {
        auto updatingData = app.connectionDataMgr->updateSession(*result);
        co_await std::move(updatingData);
        auto updating = app.connectionDb->updateSession(record);
        co_await std::move(updating);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Both updates share one try block, so a failure in the first skips the second. Either way the
    // node keeps its old record.
    if (failure) {
        auto told = MessageBox::error(*failure);
        co_await std::move(told);
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Looked up again by id, as the node may have been removed during the waits. Patching one node
    // also avoids the reload that would expand every folder.
    if (const TQNode* node = self->_treeController.getNode(record.id)) {
        const TQNode changed = node->copyWith(std::nullopt, QVariant::fromValue(record));
        self->setTree(self->_treeController.copyWith(self->_treeController.updateNode(record.id, changed)));
    }
}

// Stores the new name first and changes the node only after that succeeded. No number is added to
// avoid a clash, unlike with new items. A DbException is shown here, while other exceptions pass
// on to runAction.
QCoro::Task<> ConnectionMgrDlg::onRename()
{
    const TQNode* selected = selectedNode();
    // The root lives only in the tree: it has no name to store.
    if (!selected || selected->key == rootFolderId) {
        co_return;
    }
    QPointer<ConnectionMgrDlg> self(this);
    const ConnectionDbData record = selected->data.value<ConnectionDbData>();
    RenameDlgOptions options;
    if (record.isFolder()) {
        options.label = QStringLiteral("Folder Name:");
        options.warningMsg = QStringLiteral("The folder name can't be empty.");
    }
    auto asking = RenameDlg::show(this, record.name, options);
    const std::optional<QString> name = co_await std::move(asking);
    // A cancelled dialog, an empty name and an unchanged name all end here without a write.
    if (!name || name->isEmpty() || *name == record.name || !self) {
        co_return;
    }
    ConnectionDbData renamed = record;
    renamed.name = *name;
    std::optional<QString> refused;
    try {
        auto updating = app.connectionDb->updateSession(renamed);
        co_await std::move(updating);
    } catch (const DbException& e) {
        refused = e.message;
    }
    if (refused) {
        // Nothing was stored: the node and its record keep the old name.
        auto told = MessageBox::error(*refused);
        co_await std::move(told);
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (const TQNode* node = self->_treeController.getNode(renamed.id)) {
        // Label and record change together: the label feeds childLabels, and the record's name is
        // what the next rename starts from.
        const TQNode changed = node->copyWith(std::nullopt, QVariant::fromValue(renamed), std::nullopt, renamed.name);
        self->setTree(self->_treeController.copyWith(self->_treeController.updateNode(renamed.id, changed)));
    }
}

// Works like addNewConnection, with a fixed base name: the first folder is "New Folder" and the
// next one beside it "New Folder(1)".
QCoro::Task<> ConnectionMgrDlg::onNewFolder()
{
    QPointer<ConnectionMgrDlg> self(this);
    const QString folderId = _getSelectFolderId();
    auto naming = uniqueStoredName(QStringLiteral("New Folder"), folderId);
    const QString name = co_await std::move(naming);
    if (!self) {
        co_return;
    }
    const QString parentId = folderId == rootFolderId ? QString() : folderId;
    auto adding = app.connectionDb->addFolder(name, parentId);
    co_await std::move(adding);
    if (!self) {
        co_return;
    }
    auto loading = self->loadTree();
    co_await std::move(loading);
}

// Offers the actions that suit the node's kind. The key decides only which items appear; the
// actions themselves work on the selected node, so the caller must select this node first.
QList<TQMenuItem> ConnectionMgrDlg::contextMenuItems(const QString& key)
{
    const TQNode* node = _treeController.getNode(key);
    if (!node) {
        return {};
    }
    QPointer<ConnectionMgrDlg> self(this);
    auto item = [self](const QString& text, QCoro::Task<> (ConnectionMgrDlg::*action)()) {
        return TQMenuItem{text, nullptr, [self, action] {
                              if (self) {
                                  self->runAction((self.data()->*action)());
                              }
                          }};
    };
    QList<TQMenuItem> items;
    if (key == rootFolderId) {
        items.append(item(QStringLiteral("New Folder"), &ConnectionMgrDlg::onNewFolder));
        // onDelete answers this one with a message, as the root cannot be deleted.
        items.append(item(QStringLiteral("Delete"), &ConnectionMgrDlg::onDelete));
    } else if (node->data.value<ConnectionDbData>().isFolder()) {
        items.append(item(QStringLiteral("Rename"), &ConnectionMgrDlg::onRename));
        items.append(item(QStringLiteral("New Folder"), &ConnectionMgrDlg::onNewFolder));
        items.append(item(QStringLiteral("Delete"), &ConnectionMgrDlg::onDelete));
    } else {
        items.append(item(QStringLiteral("Connect"), &ConnectionMgrDlg::onConnect));
        items.append(item(QStringLiteral("Property"), &ConnectionMgrDlg::onEdit));
        items.append(item(QStringLiteral("Rename"), &ConnectionMgrDlg::onRename));
        items.append(item(QStringLiteral("Delete"), &ConnectionMgrDlg::onDelete));
    }
    return items;
}

void ConnectionMgrDlg::_onNodeTap(const QString& key)
{
    std::cout << "Selected: " << key.toStdString() << std::endl;
    setTree(_treeController.copyWith(std::nullopt, key));
}

void ConnectionMgrDlg::_onNodeDoubleTap(const QString& key)
{
    const TQNode* node = _treeController.getNode(key);
    if (!node) {
        return;
    }
    // A copy, so the result does not depend on the tree once the route is popped.
    const ConnectionDbData record = node->data.value<ConnectionDbData>();
    if (!record.isFolder() && _route) {
        _route->pop(QVariant::fromValue(record));
    }
}

// Writes the new state back into the controller; otherwise the next setTree would hand the view
// the old one.
void ConnectionMgrDlg::_onExpansionChanged(const QString& key, bool expanded)
{
    std::cout << (expanded ? "Expanded" : "Collapsed") << ": " << key.toStdString() << std::endl;
    const TQNode* node = _treeController.getNode(key);
    if (!node) {
        return;
    }
    const TQNode changed = node->copyWith(std::nullopt, std::nullopt, expanded);
    setTree(_treeController.copyWith(_treeController.updateNode(key, changed)));
}

void ConnectionMgrDlg::_onNodeRightTapUp(const QString& key, QPoint globalPos)
{
    const TQNode* node = _treeController.getNode(key);
    if (!node) {
        return;
    }
    // Selects the node before the menu is built, since the menu's actions act on the selection.
    _onNodeTap(key);
    const QString label = node->label;
    auto menu = std::make_shared<TQPopMenu>();
    menu->addItems(contextMenuItems(key));
    QWidget* host = window();
    const QPoint position = host->mapFromGlobal(globalPos);
    // The lambda captures nothing and gets its values as parameters, because a coroutine keeps its
    // parameters but not the captures of a temporary lambda. The shared pointer thereby keeps the
    // menu alive until popUp has finished.
    detach([](std::shared_ptr<TQPopMenu> shown, QPointer<QWidget> context, QPoint at, QString text) -> QCoro::Task<> {
        if (!context) {
            co_return;
        }
        auto popping = shown->popUp(context.data(), at);
        co_await std::move(popping);
        std::cout << "right up " << text.toStdString() << std::endl;
    }(menu, host, position, label));
}
