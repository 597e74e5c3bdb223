// The connection picker over real open sessions (connection, session
// terminal and add-ons; plink never started), driven with real mouse input.
#include "view/view_select_connection.h"

#include "mgr/conndb_env.h"
#include "support/data_connection.h"
#include "view/home_tab_view.h"
#include "widget/kit_test_support.h"
#include "widget/tq/tq_controls.h"
#include "widget/widget_look.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_support::DataConnections;
using testing_support::waitUntil;

// All sessions share one management address, so the tests tell them apart by unique id. Only a
// non-local session gets a hostname, tenant, domain and sub type.
ConnectionData sessionData(const QString& name, bool local = true)
{
    ConnectionData data;
    data.name = name;
    data.isLocal = local;
    data.setMgmtIp(QStringLiteral("10.0.0.1"));
    if (!local) {
        data.setHostname(QStringLiteral("core-1"));
        data.tenantName = QStringLiteral("Acme");
        data.domainName = QStringLiteral("Lab");
        data.subType = 7;
    }
    return data;
}

QString idOf(const Connection* connection)
{
    return connection->connectionData.uniqueId();
}

// A test opens its sessions first, then the picker through show(), acts on it with ticks and
// clicks, and reads either the live view->info() or, once the picker has closed, result().
class SelectConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        window = kit_test::shownWindow();
    }
    void TearDown() override
    {
        // Runs while picking and window still exist, because the fixture's members go only after
        // TearDown. A pick that ends here can therefore still write into picking. The sessions are
        // cleared after the layers that list them.
        EXPECT_TRUE(kit_test::closeOpenLayers());
        DataConnections::clear();
    }

    // Sessions are named R1, R2 and so on, and are returned in the order they were added, which
    // the tests compare with tab order.
    QList<Connection*> open(int count)
    {
        QList<Connection*> sessions;
        for (int i = 0; i < count; ++i) {
            sessions.append(DataConnections::add(sessionData(QStringLiteral("R%1").arg(i + 1))));
        }
        return sessions;
    }

    // Opens the picker and waits until it has risen to its place.
    SelectConnectionView* show(const SelectConnectionInfo& info, QPoint anchor = QPoint(100, 400))
    {
        // Built in place because the coroutine keeps the address of this Picking; a moved or
        // copied one would leave it writing to the old object.
        picking.emplace(SelectConnectionView::pick(window.get(), anchor, info));
        DialogRoute* route = kit_test::waitForRoutes(1);
        // Null when no layer came up or it holds no picker, so callers assert on the result before
        // using it.
        auto* view = route ? route->findChild<SelectConnectionView*>() : nullptr;
        if (view) {
            waitUntil([view] { return view->settled(); }, 10000);
        }
        return view;
    }

    // The first check box is "all connections" and the rest are one per session. With two sessions
    // open there are three boxes, and sessionBoxes(view)[1] is entry 2 of ticks().
    static TextCheckBox* allBox(SelectConnectionView* view) { return view->checkBoxes().value(0); }
    static QList<TextCheckBox*> sessionBoxes(SelectConnectionView* view) { return view->checkBoxes().mid(1); }
    static QList<bool> ticks(SelectConnectionView* view)
    {
        QList<bool> out;
        for (TextCheckBox* box : view->checkBoxes()) {
            out.append(box->value());
        }
        return out;
    }
    // Clicks the check box's label end, as a user would.
    static void tick(TextCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        // Lets events posted by the click run before the caller reads the ticks.
        QCoreApplication::processEvents();
    }
    // Needs an earlier show(), since picking is empty until then. On a timeout the expectation
    // fails and the default, empty choice is returned.
    SelectConnectionInfo result()
    {
        EXPECT_TRUE(waitUntil([this] { return picking->finished; }, 10000));
        return picking->value;
    }

    // The runner must stay the last member. A QCoro task starts running at once, and run() may
    // write value and finished through self; declared earlier, the runner could have those writes
    // overwritten by the members' own initialisation.
    struct Picking {
        explicit Picking(QCoro::Task<SelectConnectionInfo> task) : runner(run(std::move(task), this)) {}
        static QCoro::Task<> run(QCoro::Task<SelectConnectionInfo> task, Picking* self)
        {
            // The value is stored before finished is set, so whoever sees finished can read the
            // whole choice.
            self->value = co_await std::move(task);
            self->finished = true;
        }
        SelectConnectionInfo value;
        bool finished = false;
        QCoro::Task<> runner;
    };

    // Declared before picking so that it outlives it: members are destroyed in reverse order.
    std::unique_ptr<QWidget> window;
    std::optional<Picking> picking;
};

TEST_F(SelectConnectionTest, WithNoSessionOnlyAllConnectionsShowsAndStaysUnticked)
{
    SelectConnectionView* view = show({});
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->checkBoxes().size(), 1);
    EXPECT_FALSE(allBox(view)->value());
    tick(allBox(view));
    ASSERT_EQ(view->checkBoxes().size(), 1);
    EXPECT_FALSE(allBox(view)->value());
    EXPECT_TRUE(view->info().uniqueIds.isEmpty());
}

TEST_F(SelectConnectionTest, RowsFollowTheChoiceBothWays)
{
    const QList<Connection*> sessions = open(3);
    SelectConnectionInfo info{{idOf(sessions[0]), idOf(sessions[1]), idOf(sessions[2])}};
    SelectConnectionView* view = show(info);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ticks(view), (QList<bool>{true, true, true, true}));

    // Unticking one session also drops "all connections", while the other rows keep their state.
    tick(sessionBoxes(view)[1]);
    EXPECT_EQ(ticks(view), (QList<bool>{false, true, false, true}));
    EXPECT_EQ(view->info().uniqueIds, (QStringList{idOf(sessions[0]), idOf(sessions[2])}));

    tick(sessionBoxes(view)[1]);
    EXPECT_EQ(ticks(view), (QList<bool>{true, true, true, true}));
    // Added at the end: the order in which they were ticked.
    EXPECT_EQ(view->info().uniqueIds, (QStringList{idOf(sessions[0]), idOf(sessions[2]), idOf(sessions[1])}));

    // With everything ticked, this click empties the choice; the next one fills it again from the
    // open sessions, so the earlier order 0, 2, 1 is not kept.
    tick(allBox(view));
    EXPECT_EQ(ticks(view), (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(view->info().uniqueIds.isEmpty());

    tick(allBox(view));
    EXPECT_EQ(ticks(view), (QList<bool>{true, true, true, true}));
    // Every open session in tab order.
    EXPECT_EQ(view->info().uniqueIds, (QStringList{idOf(sessions[0]), idOf(sessions[1]), idOf(sessions[2])}));
}

TEST_F(SelectConnectionTest, AllConnectionsFromTheChoice)
{
    const QList<Connection*> sessions = open(2);
    // The id of a connection that was never opened stands for a session closed since the choice
    // was made.
    const QString closed = ConnectionData().uniqueId();
    // What counts is whether each open session is in the choice, not how many ids it has. With two
    // sessions open, three ids including the closed one give true, while two ids of which one is
    // closed give false. An empty choice is false.
    const struct {
        const char* name;
        QStringList ids;
        bool all;
    } rows[] = {
        {"every open one and a closed one", {closed, idOf(sessions[1]), idOf(sessions[0])}, true},
        {"every open one", {idOf(sessions[0]), idOf(sessions[1])}, true},
        {"one missing", {idOf(sessions[0]), closed}, false},
        {"empty", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SelectConnectionView::isAllChecked({row.ids}), row.all);
    }
    SelectConnectionView* view = show({rows[0].ids});
    ASSERT_NE(view, nullptr);
    // The closed id gets no row: three ticks for "all connections" and two sessions, though the
    // choice holds three ids.
    EXPECT_EQ(ticks(view), (QList<bool>{true, true, true}));
}

TEST_F(SelectConnectionTest, RowsShowNameIconAndTabTooltip)
{
    // One character over the limit: 31 letters must show as the first 30 followed by three dots.
    Connection* direct = DataConnections::add(sessionData(QString(31, QLatin1Char('n'))));
    Connection* device = DataConnections::add(sessionData(QStringLiteral("core"), false));
    SelectConnectionView* view = show({});
    ASSERT_NE(view, nullptr);
    const QList<TextCheckBox*> rows = sessionBoxes(view);
    ASSERT_EQ(rows.size(), 2);
    const struct {
        const char* name;
        const Connection* connection;
        QString label;
        QSize icon;
    } expected[] = {
        {"direct, 31 characters", direct, QString(30, QLatin1Char('n')) + QStringLiteral("..."), QSize(20, 20)},
        {"server device", device, QStringLiteral("core"), QSize(25, 25)},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        // The icon is a QLabel too, so the texts of all labels in the row are gathered and the
        // name is looked for among them.
        QStringList texts;
        for (QLabel* label : rows[i]->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        EXPECT_TRUE(texts.contains(expected[i].label)) << texts.join('|').toStdString();
        auto* icon = rows[i]->findChild<QLabel*>(QStringLiteral("sessionIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->size(), expected[i].icon);
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* tip = rows[i]->findChild<NormalTooltip*>();
        ASSERT_NE(tip, nullptr);
        // Compared with the home tab's own function, so the picker and the tabs must give the same
        // tooltip.
        EXPECT_EQ(tip->message(), HomeTabView::getTabTooltip(expected[i].connection));
    }
}

TEST_F(SelectConnectionTest, RisesToEndAtTheAnchorWithRowsAsWideAsTheBox)
{
    open(2);
    const QPoint anchor(120, 450);
    SelectConnectionView* view = show({}, anchor);
    ASSERT_NE(view, nullptr);
    QWidget* box = view->box();
    // QRect's bottom is top + height - 1, hence the extra pixel. A box 100 high ending at the
    // anchor's y of 450 has its top at 350 and its bottom at 449.
    EXPECT_EQ(box->geometry().bottomLeft() + QPoint(0, 1), anchor);
    EXPECT_EQ(view->rowWidth(), box->width() - 2 * SelectConnectionView::boxPadding);
    EXPECT_EQ(allBox(view)->width(), view->rowWidth());
}

TEST_F(SelectConnectionTest, OnlyAClickOutsideTheBoxClosesWithTheEditedChoice)
{
    const QList<Connection*> sessions = open(2);
    SelectConnectionView* view = show({});
    ASSERT_NE(view, nullptr);
    // Makes the choice differ from the empty one passed in, so the final check proves that the
    // edited choice comes back.
    tick(sessionBoxes(view)[1]);

    QWidget* box = view->box();
    QWidget* row = sessionBoxes(view)[0]->parentWidget();
    const struct {
        const char* name;
        QWidget* target;
        QPoint at;
    } inside[] = {
        {"the box's margin", box, QPoint(3, 3)},
        {"a row's free space", row, QPoint(row->width() - 3, row->height() / 2)},
    };
    for (const auto& click : inside) {
        SCOPED_TRACE(click.name);
        QTest::mouseClick(click.target, Qt::LeftButton, {}, click.at);
        QCoreApplication::processEvents();
        EXPECT_FALSE(picking->finished);
        EXPECT_EQ(kit_test::openRoutes().size(), 1);
    }
    // The clicks inside must not have toggled a row either: only the second session, ticked
    // earlier, is on.
    EXPECT_EQ(ticks(view), (QList<bool>{false, false, true}));

    // 40 pixels right of the box's top right corner and 20 above it, so outside the box in both
    // directions.
    QTest::mouseClick(view, Qt::LeftButton, {}, box->geometry().topRight() + QPoint(40, -20));
    EXPECT_EQ(result().uniqueIds, QStringList{idOf(sessions[1])});
}

TEST_F(SelectConnectionTest, ASessionClosedWhileOpenLeavesTheList)
{
    const QList<Connection*> sessions = open(2);
    SelectConnectionView* view = show({{idOf(sessions[0]), idOf(sessions[1])}});
    ASSERT_NE(view, nullptr);
    // Removes the first session, so sessions[0] must not be used from here on.
    app.connectionMgr->remove(0);
    // "All connections" and the one remaining session.
    EXPECT_TRUE(waitUntil([view] { return view->checkBoxes().size() == 2; }));
    EXPECT_EQ(ticks(view), (QList<bool>{true, true}));
}

// A picture for a person to look at: written only when PALLASTRO_SHOTS_DIR
// names a folder (under a real display server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb).
TEST_F(SelectConnectionTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
    }
    Themes::applyLightTheme();
    const QList<Connection*> sessions = open(3);
    DataConnections::add(sessionData(QStringLiteral("edge-router-with-a-very-long-name-01"), false));
    // Two of four sessions are chosen, so the picture shows ticked and unticked rows together,
    // with "all connections" off.
    SelectConnectionView* view = show({{idOf(sessions[0]), idOf(sessions[2])}});
    ASSERT_NE(view, nullptr);
    QTest::qWait(300);
    QPixmap picture;
    // Grabs what the display really shows. The offscreen platform is left out, and there, or when
    // the grab yields nothing, the window is rendered into a pixmap instead.
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        picture = screen->grabWindow(window->winId());
    }
    if (picture.isNull()) {
        picture = window->grab();
    }
    ASSERT_TRUE(picture.save(dir + QStringLiteral("/connection_picker.png")));
}

} // namespace
