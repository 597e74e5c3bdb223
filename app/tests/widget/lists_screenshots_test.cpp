// Pictures of the kit's lists for a person to look at: written only when
// PALLASTRO_SHOTS_DIR names a folder (run under a real display server, e.g.
// xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
#include "widget/kit_test_support.h"

#include "widget/scrollable_view.h"
#include "widget/search_dropdown.h"
#include "widget/tag.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tree_view.h"
#include "widget/widget_look.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Already complete when it is called, so the dropdown gets the task it awaits and its rows stay as
// the test built them. The co_return is what makes this function a coroutine.
QCoro::Task<> noSearch()
{
    co_return;
}

// Each test fills the unshown window through its layout, shows it and then calls shoot(), which
// waits before it takes the picture.
class ListsScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kit_test::shotsFolder();
        // GTEST_SKIP() returns from SetUp(), and a test skipped there does not run its body. So no
        // test sees the window and layout that are still null at this point.
        if (dir.isEmpty()) {
            GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
        }
        // This call also creates the application, which must exist before any widget, so nothing
        // may build a widget above it.
        window = kit_test::shotWindow(QSize(640, 420));
        // The window owns its layout, and the plain pointer is valid only as long as the window
        // is.
        layout = new QVBoxLayout(window.get());
    }

    // Past the colour animations.
    void shoot(const QString& name) { kit_test::saveWindowShot(window.get(), dir, name, 400); }

    QString dir;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(ListsScreenshots, Table)
{
    TableViewController controller({{QStringLiteral("Device"), QStringLiteral("device"), 50},
                                    {QStringLiteral("Interface"), QStringLiteral("interface"), 50}});
    QList<TableRow> rows;
    for (int i = 0; i < 30; ++i) {
        rows.append({{QStringLiteral("device"), QStringLiteral("core-sw%1").arg(i + 1)},
                     {QStringLiteral("interface"), QStringLiteral("GigabitEthernet0/%1").arg(i)}});
    }
    controller.updateRows(rows);
    // Two selections with an unselected row between them. They are set after the rows are in the
    // controller and before the view is built on it.
    controller.setSelected(1, true);
    controller.setSelected(3, true);
    TableViewOptions options;
    options.enableMultiSelect = true;
    layout->addWidget(new TableView(&controller, options));
    window->show();
    shoot(QStringLiteral("table"));
}

TEST_F(ListsScreenshots, Tree)
{
    // Key and label are the same text, so the keys used further down are also the names to look
    // for in the picture.
    auto leaf = [](const QString& key) {
        TQNode n;
        n.key = key;
        n.label = key;
        return n;
    };
    TQNode folder = leaf(QStringLiteral("Data centre"));
    folder.children = {leaf(QStringLiteral("core-sw1")), leaf(QStringLiteral("core-sw2")),
                       leaf(QStringLiteral("edge-router-with-a-very-long-name-that-is-cut"))};
    folder.expanded = true;
    // Marked as a parent although it has no children, so the picture also has a folder with
    // nothing in it.
    TQNode empty = leaf(QStringLiteral("Branch offices"));
    empty.parent = true;
    CheckBoxController boxes;
    // The box is ticked by key before the tree exists. It is on core-sw2 while the tree controller
    // is given core-sw1, so the two marks fall on different rows.
    boxes.setNodeSelected(QStringLiteral("core-sw2"), true);
    TQTreeViewOptions options;
    options.checkBoxController = &boxes;
    layout->addWidget(new TQTreeView(TreeController({folder, empty, leaf(QStringLiteral("lab-fw"))},
                                                    QStringLiteral("core-sw1")),
                                     {}, {}, options));
    window->show();
    shoot(QStringLiteral("tree"));
}

TEST_F(ListsScreenshots, SearchDropdown)
{
    // One model is shared by the list, the dropdown's options and the test, so the selectNext()
    // calls below move the highlight in the list on screen.
    SearchDropdownModel model;
    TextEditingController text(QStringLiteral("show"));
    auto* dropdown = new SearchDropdown(
        [&model] {
            QList<QWidget*> rows;
            // A row without onTap is a caption: it cannot be highlighted and gets no index.
            SearchDropdownItemOptions caption;
            caption.content = new QLabel(QStringLiteral("Full commands"));
            caption.content->setStyleSheet(QStringLiteral("color: gray;"));
            rows.append(new SearchDropdownItem(caption));
            for (const char* c : {"show version", "show running-config", "show interfaces", "show ip route"}) {
                SearchDropdownItemOptions o;
                o.content = new QLabel(QString::fromLatin1(c));
                o.onTap = [] {};
                rows.append(new SearchDropdownItem(o));
            }
            return new SearchDropdownListView(rows, &model);
        },
        &text, {}, [] { return noSearch(); }, QStringLiteral("Enter Command..."), SearchDropdownOptions{true, {}, &model, {}, {}});
    layout->addWidget(dropdown);
    layout->addStretch(1);
    window->show();
    // The floating list is there only while the field has the focus, so the window is made active
    // and the field focused before the picture.
    window->activateWindow();
    dropdown->editor()->setFocus();
    QTest::qWait(700); // past the first search, which clears the highlight
    // From no highlight (-1) to 0 and then 1. The caption is not counted, so the highlight is on
    // "show running-config".
    model.selectNext();
    model.selectNext();
    shoot(QStringLiteral("search_dropdown"));
}

TEST_F(ListsScreenshots, TagList)
{
    QList<TagInfo> tags;
    for (const char* name : {"baseline", "after-upgrade-2024", "core"}) {
        TagInfo t;
        t.id = QString::fromLatin1(name);
        t.tagName = QString::fromLatin1(name);
        t.opUser = QStringLiteral("admin");
        tags.append(t);
    }
    auto* multi = new MultiTag(&tags);
    layout->addWidget(multi, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    window->show();
    // Gives the layout time to place the chips, since the position of one is read next.
    QTest::qWait(100);
    // Calls the handler directly, so the picture does not depend on where the real pointer is. The
    // point is in window coordinates: (10, 10) inside the chip, then 120 pixels further down.
    multi->moreEntered(multi->moreChip()->mapTo(window.get(), QPoint(10, 10)) + QPoint(0, 120));
    QTest::qWait(400);
    shoot(QStringLiteral("tags"));
}

TEST_F(ListsScreenshots, Viewer)
{
    QString text;
    // 200 lines are far more than a window 420 pixels high can show, and they need line numbers of
    // three digits. The tab in each line is turned into blanks by the view.
    for (int i = 0; i < 200; ++i) {
        text += QStringLiteral("GigabitEthernet0/%1 is up, line protocol is up\tMTU 1500 bytes, BW 1000000 Kbit/sec\n")
                    .arg(i);
    }
    TextEditingController controller(text);
    layout->addWidget(new CliDataView(&controller));
    window->show();
    shoot(QStringLiteral("viewer"));
}

} // namespace
