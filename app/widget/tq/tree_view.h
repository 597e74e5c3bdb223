#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// One node of a tree. Nodes are values: an owner records a change by
// replacing the node (copyWith) in a new copy of the tree's controller.
class TQNode {
public:
    QString key;   // unique in the tree; every callback names nodes by it
    QString label;
    QList<TQNode> children;
    bool expanded = false;
    bool parent = false; // shown as a parent (with a caret) even without children
    QVariant data;       // the owner's record behind the node
    QIcon nodeIcon;      // drawn before the label; none when null

    bool isParent() const { return parent || !children.isEmpty(); }
    // The same key, parent flag and icon, with the given fields replaced.
    TQNode copyWith(std::optional<QList<TQNode>> children = std::nullopt, std::optional<QVariant> data = std::nullopt,
                    std::optional<bool> expanded = std::nullopt,
                    std::optional<QString> label = std::nullopt) const;
};

// The nodes of a tree and the key of its selected node, as a value.
class TreeController {
public:
    TreeController() = default;
    explicit TreeController(QList<TQNode> roots, QString selectedKey = {})
        : _roots(std::move(roots)), _selectedKey(std::move(selectedKey))
    {
    }

    const QList<TQNode>& roots() const { return _roots; }
    QString selectedKey() const { return _selectedKey; }

    // The node with the key anywhere in the tree, or none.
    const TQNode* getNode(const QString& key) const;
    // The node that holds the key's node among its children; a top-level
    // node gives itself; none for an unknown key.
    const TQNode* getParent(const QString& key) const;
    // A new root list with the node of that key replaced.
    QList<TQNode> updateNode(const QString& key, const TQNode& node) const;
    // A new root list without the node of that key and its subtree.
    QList<TQNode> removeNode(const QString& key) const;
    // A copy with another root list and/or another selected key.
    TreeController copyWith(std::optional<QList<TQNode>> roots = std::nullopt,
                            std::optional<QString> selectedKey = std::nullopt) const;
    // Whether the key is the selected node's (never for an empty key or a key no node has).
    bool isSelected(const QString& key) const;

    // One drawn row: a node whose ancestors are all expanded, and its depth.
    struct Row {
        const TQNode* node;
        int depth;
    };
    QList<Row> visibleRows() const;

private:
    QList<TQNode> _roots;
    QString _selectedKey;
};

// The ticked nodes of a tree, independent of its selection.
class CheckBoxController {
public:
    explicit CheckBoxController(std::function<void(const QString& key, bool checked)> onChange = {})
        : onChange(std::move(onChange))
    {
    }

    bool isNodeSelected(const QString& key) const { return _checked.contains(key); }
    // Adds or removes the key; returns the previous state.
    bool setNodeSelected(const QString& key, bool checked);
    // The ticked keys in ticking order.
    QStringList checkedKeys() const { return _order; }

    std::function<void(const QString& key, bool checked)> onChange;

private:
    QSet<QString> _checked;
    QStringList _order;
};

struct TQTreeViewOptions {
    CheckBoxController* checkBoxController = nullptr; // the owner's; a check box on each row
    // Labels shorter than this get no tooltip; none = every label has one.
    std::optional<int> maxLabelLen;
    std::function<void(const QString& key)> onNodeDoubleTap;
    // The secondary button released over a node's icon, label or the gap after it.
    std::function<void(const QString& key, QPoint globalPos)> onNodeRightTabUp;
    bool shrinkWrap = false; // as high as its rows instead of filling its parent
};

// A bordered tree with a permanent scroll bar, drawn from a TreeController:
// caret, optional check box, icon cell and one elided label per row. A tap
// reports the node and never expands it; the caret, or a double click on a
// parent, toggles it and reports the new state. No keyboard, no sorting.
class TQTreeView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int iconSize = 18;
    static constexpr int caretWidth = 20;
    static constexpr int checkWidth = 22;
    static constexpr int iconCell = iconSize + 8;
    static constexpr int rowHeight = iconSize + 10;

    TQTreeView(TreeController controller, std::function<void(const QString& key, bool expanded)> onExpansionChanged,
               std::function<void(const QString& key)> onNodeTap, TQTreeViewOptions options = {},
               QWidget* parent = nullptr);

    const TreeController& controller() const { return _controller; }
    // The owner's updated tree; redraws.
    void setController(TreeController controller);

    // Whether a label shows its full text as a tooltip.
    static bool labelHasTooltip(const QString& label, std::optional<int> maxLabelLen);

    // Geometry of the visible row of a key in viewport coordinates (tests,
    // context menus); empty when the node is not drawn.
    QRect rowRect(const QString& key) const;
    QRect caretRect(const QString& key) const;
    QRect checkRect(const QString& key) const;
    QRect labelRect(const QString& key) const;
    // The tooltip shown over the key's label, empty for none.
    QString tooltipOf(const QString& key) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowAt(QPoint viewportPos) const;
    int indexOf(const QString& key) const;
    int contentLeft(int row) const;
    void toggle(const TQNode& node);
    void refresh();

    TreeController _controller;
    std::function<void(const QString&, bool)> _onExpansionChanged;
    std::function<void(const QString&)> _onNodeTap;
    TQTreeViewOptions _options;
    QList<TreeController::Row> _rows;
};
