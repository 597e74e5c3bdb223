/*
 * Tests the tree's data and the widget that draws it. The tree controller is used as a value:
 * updateNode and removeNode return new node lists, copyWith builds a new controller from them, and
 * the old one stays as it was. Ticks live in a separate controller, by node key. The widget tests
 * click at the rectangles the view reports for labels, carets and check boxes, and compare the
 * callbacks recorded in events, including their order.
 */
#include "widget/kit_test_support.h"

#include "widget/tq/tree_view.h"

#include <gtest/gtest.h>

namespace {

// The label is derived from the key, so node "b" shows "Label b". parentFlag is separate from
// children: it can mark a node as a parent that has none.
TQNode node(const QString& key, QList<TQNode> children = {}, bool expanded = false, bool parentFlag = false)
{
    TQNode n;
    n.key = key;
    n.label = QStringLiteral("Label ") + key;
    n.children = std::move(children);
    n.expanded = expanded;
    n.parent = parentFlag;
    return n;
}

// a (open) > [a1, a2 > [a21]], b, c (parent flag, no children)
TreeController sample(QString selected = {})
{
    return TreeController({node(QStringLiteral("a"),
                                {node(QStringLiteral("a1")), node(QStringLiteral("a2"), {node(QStringLiteral("a21"))})},
                                true),
                           node(QStringLiteral("b")), node(QStringLiteral("c"), {}, false, true)},
                          std::move(selected));
}

// Writes each visible row as key plus depth without a separator, so the strings need care: "a21"
// is node a2 at depth 1, while node a21 at depth 2 reads "a212".
QStringList keys(const TreeController& tree)
{
    QStringList out;
    for (const TreeController::Row& row : tree.visibleRows()) {
        out.append(row.node->key + QString::number(row.depth));
    }
    return out;
}

TEST(TreeControllerTest, FindsNodesAndParents)
{
    const TreeController tree = sample();
    ASSERT_NE(tree.getNode(QStringLiteral("a21")), nullptr);
    EXPECT_EQ(tree.getNode(QStringLiteral("a21"))->label, QStringLiteral("Label a21"));
    EXPECT_EQ(tree.getNode(QStringLiteral("zz")), nullptr);
    EXPECT_EQ(tree.getParent(QStringLiteral("a21"))->key, QStringLiteral("a2"));
    EXPECT_EQ(tree.getParent(QStringLiteral("a1"))->key, QStringLiteral("a"));
    EXPECT_EQ(tree.getParent(QStringLiteral("b"))->key, QStringLiteral("b")); // top level gives itself
    EXPECT_EQ(tree.getParent(QStringLiteral("zz")), nullptr);
    // Neither node has children; the flag alone makes c a parent.
    EXPECT_TRUE(tree.getNode(QStringLiteral("c"))->isParent());
    EXPECT_FALSE(tree.getNode(QStringLiteral("b"))->isParent());
}

TEST(TreeControllerTest, ReplaceRemoveAndCopy)
{
    const TreeController tree = sample(QStringLiteral("a2"));
    // Node a21 is missing because a2 is closed, although its parent a is open.
    EXPECT_EQ(keys(tree), (QStringList{"a0", "a11", "a21", "b0", "c0"}));
    // An argument of std::nullopt keeps the node's value, so only the expanded state changes here.
    const TQNode opened = tree.getNode(QStringLiteral("a2"))->copyWith(std::nullopt, std::nullopt, true);
    const TreeController expanded = tree.copyWith(tree.updateNode(QStringLiteral("a2"), opened));
    EXPECT_EQ(keys(expanded), (QStringList{"a0", "a11", "a21", "a212", "b0", "c0"}));
    // No key was passed to copyWith, so the selection is carried over.
    EXPECT_EQ(expanded.selectedKey(), QStringLiteral("a2"));
    // Passing an empty key clears the selection, unlike leaving the argument out. Removing a2
    // takes its child a21 with it.
    const TreeController removed = expanded.copyWith(expanded.removeNode(QStringLiteral("a2")), QString());
    EXPECT_EQ(keys(removed), (QStringList{"a0", "a11", "b0", "c0"}));
    EXPECT_EQ(removed.getNode(QStringLiteral("a21")), nullptr);
    // After clearing, nothing counts as selected, not even the empty key itself.
    EXPECT_FALSE(removed.isSelected(QString()));
    // The first controller still has its selection after all the copies made from it.
    EXPECT_TRUE(tree.isSelected(QStringLiteral("a2")));
    EXPECT_FALSE(tree.copyWith(std::nullopt, QStringLiteral("gone")).isSelected(QStringLiteral("a2")));
}

TEST(TreeControllerTest, CopyWithKeepsKeyParentFlagAndIcon)
{
    TQNode n = node(QStringLiteral("k"), {}, false, true);
    n.data = 7;
    // Only the label is given; key, parent flag and data must come from the original.
    const TQNode copy = n.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("New"));
    EXPECT_EQ(copy.key, QStringLiteral("k"));
    EXPECT_TRUE(copy.parent);
    EXPECT_EQ(copy.data.toInt(), 7);
    EXPECT_EQ(copy.label, QStringLiteral("New"));
}

// The result is the state before the call, not the new one: ticking x returns false the first time
// and true the second. A key that was never set counts as not ticked.
TEST(CheckBoxControllerTest, SetReturnsPreviousState)
{
    CheckBoxController boxes;
    EXPECT_FALSE(boxes.setNodeSelected(QStringLiteral("x"), false));
    EXPECT_FALSE(boxes.setNodeSelected(QStringLiteral("x"), true));
    EXPECT_TRUE(boxes.setNodeSelected(QStringLiteral("x"), true));
    EXPECT_TRUE(boxes.setNodeSelected(QStringLiteral("y"), true) == false);
    EXPECT_EQ(boxes.checkedKeys(), (QStringList{"x", "y"}));
    EXPECT_TRUE(boxes.setNodeSelected(QStringLiteral("x"), false));
    EXPECT_FALSE(boxes.isNodeSelected(QStringLiteral("x")));
}

// The limit is where tooltips begin: with 20, a label of 19 characters has none and one of 20 has
// one. Without a limit even a single letter gets one.
TEST(TreeTooltipTest, MaxLabelLen)
{
    EXPECT_FALSE(TQTreeView::labelHasTooltip(QString(19, QLatin1Char('x')), 20));
    EXPECT_TRUE(TQTreeView::labelHasTooltip(QString(20, QLatin1Char('x')), 20));
    EXPECT_TRUE(TQTreeView::labelHasTooltip(QStringLiteral("x"), std::nullopt));
}

class TreeViewWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureAppCreated(); }

    // Both callbacks write into events, so tests can compare which calls came and in which order.
    // Opening a2 is written as "expand:a2:1", closing it would end in 0.
    void make(TQTreeViewOptions options = {})
    {
        view = std::make_unique<TQTreeView>(
            sample(), [this](const QString& k, bool e) { events << QStringLiteral("expand:%1:%2").arg(k).arg(e); },
            [this](const QString& k) { events << QStringLiteral("tap:") + k; }, std::move(options));
        view->resize(300, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The view's rectangles are in viewport coordinates, so the mouse event goes to the viewport
    // and not to the outer widget.
    void clickAt(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->viewport(), button, {}, pos);
    }

    std::unique_ptr<TQTreeView> view;
    QStringList events;
};

TEST_F(TreeViewWidgetTest, TapDoesNotExpandDoubleClickTogglesThenReports)
{
    TQTreeViewOptions options;
    options.onNodeDoubleTap = [this](const QString& k) { events << QStringLiteral("double:") + k; };
    make(options);
    const QPoint label = view->labelRect(QStringLiteral("a2")).center();
    clickAt(label);
    EXPECT_EQ(events, (QStringList{"tap:a2"}));
    EXPECT_FALSE(view->controller().getNode(QStringLiteral("a2"))->expanded);
    events.clear();
    // The toggle is reported before the double click, and no further tap is added.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, label);
    EXPECT_EQ(events, (QStringList{"expand:a2:1", "double:a2"}));
    // A row that is not visible has a null rectangle, so this shows that a2 really opened.
    EXPECT_FALSE(view->rowRect(QStringLiteral("a21")).isNull());
    events.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->labelRect(QStringLiteral("b")).center());
    EXPECT_EQ(events, (QStringList{"double:b"})); // a leaf: no expansion
}

TEST_F(TreeViewWidgetTest, CaretOfChildlessParentExpandsToNothing)
{
    make();
    clickAt(view->caretRect(QStringLiteral("c")).center());
    // A click on the caret reports the expansion only, without a tap on the node.
    EXPECT_EQ(events, (QStringList{"expand:c:1"}));
    EXPECT_TRUE(view->controller().getNode(QStringLiteral("c"))->expanded);
    // Still a, a1, a2, b and c: opening a node without children adds no row.
    EXPECT_EQ(view->controller().visibleRows().size(), 5);
}

TEST_F(TreeViewWidgetTest, CheckBoxesAndRightClick)
{
    QStringList changes;
    CheckBoxController boxes([&changes](const QString& k, bool v) { changes << k + QString::number(v); });
    TQTreeViewOptions options;
    options.checkBoxController = &boxes;
    options.maxLabelLen = 20;
    options.onNodeRightTabUp = [this](const QString& k, QPoint) { events << QStringLiteral("right:") + k; };
    make(options);
    // Two clicks on the same box tick and untick b, which gives "b1" and then "b0".
    clickAt(view->checkRect(QStringLiteral("b")).center());
    clickAt(view->checkRect(QStringLiteral("b")).center());
    clickAt(view->checkRect(QStringLiteral("a")).center());
    EXPECT_EQ(changes, (QStringList{"b1", "b0", "a1"}));
    EXPECT_FALSE(boxes.isNodeSelected(QStringLiteral("a1"))); // a parent's tick stays its own
    clickAt(view->labelRect(QStringLiteral("b")).center(), Qt::RightButton);
    // The clicks on check boxes left no tap here, and the right click adds only its own entry.
    EXPECT_EQ(events, (QStringList{"right:b"}));
    EXPECT_TRUE(view->tooltipOf(QStringLiteral("b")).isEmpty()); // "Label b" is shorter than 20
}

TEST_F(TreeViewWidgetTest, NoCheckBoxesOrRightClickWithoutTheirArguments)
{
    make();
    // Without a check-box controller no space is set aside for a box, so its rectangle is null.
    EXPECT_TRUE(view->checkRect(QStringLiteral("b")).isNull());
    clickAt(view->labelRect(QStringLiteral("b")).center(), Qt::RightButton);
    EXPECT_TRUE(events.isEmpty());
    // No maxLabelLen is set, so even this short label has its tooltip.
    EXPECT_EQ(view->tooltipOf(QStringLiteral("b")), QStringLiteral("Label b"));
}

} // namespace
