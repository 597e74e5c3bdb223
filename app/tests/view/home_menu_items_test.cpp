// The home menus' entries for every combination of login, session and
// session-log state, and the menu control that rebuilds them at each opening.

#include "view/home_menu_bar.h"
#include "view/home_toolbar.h"

#include "support/test_support.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Checks the entry lists that HomeMenuBar and HomeToolbar derive from small state structs,
// comparing them as text without opening a window. The first test crosses login, session and log
// into a Row, turns each Row into a HomeMenuState and compares the menus flattened by describe().
// Later tests pick single entries with byId(), then drive a HomeMenu through its drop-down, where
// the builder runs at each opening and a triggered action hands its id to the handler. The
// HomeMenu tests create the application first, because Qt widgets cannot exist without one.
// Enumerator order matters, since Row::name() uses the values as array indexes.
enum class Session { none, disconnected, live };
// offWithPath is a log that was turned off again but still has its file: the menu offers to turn
// it on, yet the file can still be viewed.
enum class Log { off, on, offWithPath };

// One combination of the three inputs. The loops below make 2 x 3 x 3 = 18 rows, but only 14
// distinct states, because without a session the log setting has no effect.
struct Row {
    bool loggedIn;
    Session session;
    Log log;
    // Text for the failure trace: a row of true, live, on reads "logged in, live, log on".
    std::string name() const
    {
        // Both arrays are indexed by the enumerator's integer value, so a new enumerator needs its
        // string at the same position or the lookup reads past the end.
        static const char* sessions[] = {"no session", "disconnected", "live"};
        static const char* logs[] = {"log off", "log on", "log off with a path"};
        // The first piece is made a std::string because two plain character pointers cannot be
        // joined with +.
        return std::string(loggedIn ? "logged in, " : "logged out, ") + sessions[int(session)] + ", "
               + logs[int(log)];
    }
    HomeMenuState state() const
    {
        HomeMenuState s;
        s.loggedIn = loggedIn;
        // A disconnected session still counts as open; only selectedLive tells it apart from a
        // live one.
        s.sessionOpen = session != Session::none;
        s.selectedLive = session == Session::live;
        // A session log exists only with a session.
        s.sessionLogOn = s.sessionOpen && log == Log::on;
        // Both on and offWithPath give a path, so a log that is on also has one. With no session,
        // Log::on leaves both log flags false.
        s.sessionLogHasPath = s.sessionOpen && log != Log::off;
        return s;
    }
};

// Returns a pointer into the given list, so the list must outlive it; callers keep the list in a
// local variable for that reason. An id that is not there gives nullptr.
const HomeMenuItem* byId(const QList<HomeMenuItem>& items, int id)
{
    for (const HomeMenuItem& item : items) {
        // Dividers carry id 0, so skipping them keeps a search for 0 from finding a separator.
        if (item.id == id && !item.divider) {
            return &item;
        }
    }
    return nullptr;
}

// "label/icon/enabled" of every entry, dividers as "-".
QStringList describe(const QList<HomeMenuItem>& items)
{
    QStringList out;
    for (const HomeMenuItem& item : items) {
        // The id fills %1 first, then the three strings go in with a single call, so a percent
        // sign inside a label is not taken for a placeholder. Entry 24 becomes "24
        // Font/edit_font/on".
        out.append(item.divider ? QStringLiteral("-")
                                : QStringLiteral("%1 %2/%3/%4").arg(item.id).arg(item.label, item.icon,
                                                                                 item.enabled ? "on" : "off"));
    }
    return out;
}

// The expected texts are worked out from the enum values, not from the HomeMenuState flags, so a
// mistake in Row::state() shows up as well.
TEST(HomeMenuItems, FollowLoginSessionsAndSessionLog)
{
    for (bool loggedIn : {false, true}) {
        for (Session session : {Session::none, Session::disconnected, Session::live}) {
            for (Log log : {Log::off, Log::on, Log::offWithPath}) {
                const Row row{loggedIn, session, log};
                SCOPED_TRACE(row.name());
                const HomeMenuState state = row.state();
                const bool open = session != Session::none;
                const bool logOn = open && log == Log::on;
                // Entry 12 names what choosing it will do, not the current state: a running log
                // reads "Turn Off Session Log".
                const QString onOff = logOn ? QStringLiteral("Turn Off Session Log")
                                            : QStringLiteral("Turn On Session Log");
                const QString onOffIcon = logOn ? QStringLiteral("file_turn_off") : QStringLiteral("file_turn_on");
                const char* openState = open ? "on" : "off";
                // Entry 12 needs an open session, live or not, and entry 13 needs a log path, so
                // it stays on for offWithPath. Log In and Log Out share id 14, which leaves the
                // handler to tell them apart by the login state.
                EXPECT_EQ(describe(HomeMenuBar::fileItems(state)),
                          (QStringList{
                              "11 Automatic Execution Log/file_automatic_execution_log/on",
                              QStringLiteral("12 %1/%2/%3").arg(onOff, onOffIcon, openState),
                              QStringLiteral("13 View Session Log/file_view_log_file/%1")
                                  .arg(open && log != Log::off ? "on" : "off"),
                              "-",
                              loggedIn ? "14 Log Out/file_logout/on" : "14 Log In/file_login/on",
                              "15 Exit/file_exit/on",
                          }));
                // Three entries follow the open session and Font does not. The spaces after Paste
                // belong to the label and must match.
                EXPECT_EQ(describe(HomeMenuBar::editItems(state)),
                          (QStringList{QStringLiteral("21 Copy/copy/%1").arg(openState),
                                       QStringLiteral("22 Paste    /paste/%1").arg(openState),
                                       QStringLiteral("23 Find/find/%1").arg(openState), "24 Font/edit_font/on"}));
                // Entry 35 has three outcomes: live gives Disconnect/on, disconnected gives
                // Reconnect/on, and no session gives Reconnect/off.
                const QString reconnect = session == Session::live ? QStringLiteral("35 Disconnect/disconnect/on")
                                                                   : QStringLiteral("35 Reconnect/reconnect/%1")
                                                                         .arg(openState);
                // Labels and icon names are compared character for character, including the
                // trailing spaces of entry 34 and the space inside the icon name of entry 36.
                EXPECT_EQ(describe(HomeMenuBar::connectItems(state)),
                          (QStringList{"31 New Connection/connect/on",
                                       QStringLiteral("32 Edit Connection/edit_connections/%1").arg(openState),
                                       QStringLiteral("33 Duplicate Connection/connect_duplicate_connection/%1")
                                           .arg(openState),
                                       "34 Manage Favorite Connections    /connections/on", "-", reconnect,
                                       QStringLiteral("36 Save as Favorite Connection/"
                                                      "connect_save as_favorite_conncetions/%1")
                                           .arg(openState)}));
                // Login alone decides entries 41 to 44; entry 45 stays on when logged out.
                const char* in = loggedIn ? "on" : "off";
                EXPECT_EQ(describe(HomeMenuBar::networkSettingItems(state)),
                          (QStringList{
                              QStringLiteral("41 Login Template Manager/network_setting_login_template_manager/%1")
                                  .arg(in),
                              QStringLiteral("42 Jumpbox Manager/network_setting_jumpbox_manager/%1").arg(in),
                              QStringLiteral("43 Private Key Manager/network_setting_private_key_manager/%1").arg(in),
                              QStringLiteral("44 Full Command Definition/network_setting_full_command_definition/%1")
                                  .arg(in),
                              "45 Define CLI Prompt Character/network_setting_define_cli_prompt_character/on",
                          }));
                EXPECT_EQ(describe(HomeMenuBar::helpItems(state)),
                          (QStringList{"61 Help/help/on", "62 About.../about/on"}));
            }
        }
    }
}

TEST(HomeMenuItems, ShortcutsTooltipAndBatchBar)
{
    HomeMenuState state;
    const QList<HomeMenuItem> edit = HomeMenuBar::editItems(state);
    EXPECT_EQ(byId(edit, 21)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_Insert));
    EXPECT_EQ(byId(edit, 22)->shortcut, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    EXPECT_EQ(byId(edit, 23)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_F));
    const QList<HomeMenuItem> connect = HomeMenuBar::connectItems(state);
    EXPECT_EQ(byId(connect, 31)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(byId(connect, 34)->shortcut, QKeySequence(Qt::CTRL | Qt::Key_M));
    // The tooltip has no trailing spaces, unlike the label of the same entry.
    EXPECT_EQ(byId(connect, 34)->tooltip, QStringLiteral("Manage Favorite Connections"));
    for (const HomeMenuItem& item : connect) {
        if (item.divider) {
            EXPECT_EQ(item.id, 0);
            EXPECT_TRUE(item.label.isEmpty());
        }
    }
    // The label names the action, so a hidden bar reads "Show" and setting batchBarVisible turns
    // it into "Hide".
    EXPECT_EQ(HomeMenuBar::viewItems(state).first().label, QStringLiteral("Show Batch Command Bar"));
    EXPECT_TRUE(HomeMenuBar::viewItems(state).first().icon.isEmpty());
    state.batchBarVisible = true;
    EXPECT_EQ(HomeMenuBar::viewItems(state).first().label, QStringLiteral("Hide Batch Command Bar"));
}

TEST(HomeMenuControl, RebuildsItsEntriesAtEveryOpening)
{
    testing_support::ensureAppCreated();
    HomeMenuState state;
    int builds = 0;
    QList<int> chosen;
    // The builder captures state by reference, so a change made between two openings is seen by
    // the next one.
    HomeMenu menu(
        QStringLiteral("File"),
        [&] {
            ++builds;
            return HomeMenuBar::fileItems(state);
        },
        [&](int id) { chosen.append(id); });
    // Emitting the signal by hand rebuilds the menu without showing a popup. A count of 1
    // afterwards also proves that the constructor did not call the builder.
    emit menu.dropDown()->aboutToShow();
    EXPECT_EQ(builds, 1);
    QList<QAction*> actions = menu.dropDown()->actions();
    // Five entries and one separator, which puts the separator at index 3 and Log In at index 4.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions.at(1)->property("label").toString(), QStringLiteral("Turn On Session Log"));
    EXPECT_FALSE(actions.at(1)->isEnabled());
    EXPECT_TRUE(actions.at(3)->isSeparator());
    EXPECT_EQ(actions.at(4)->text(), QStringLiteral("Log In"));

    state.sessionOpen = true;
    state.sessionLogOn = true;
    state.sessionLogHasPath = true;
    state.loggedIn = true;
    emit menu.dropDown()->aboutToShow();
    EXPECT_EQ(builds, 2);
    // The actions are fetched again because the opening rebuilt them. The size is still 6, so the
    // old entries were replaced and not added to.
    actions = menu.dropDown()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions.at(1)->property("label").toString(), QStringLiteral("Turn Off Session Log"));
    EXPECT_TRUE(actions.at(1)->isEnabled());
    EXPECT_TRUE(actions.at(2)->isEnabled());
    EXPECT_EQ(actions.at(4)->text(), QStringLiteral("Log Out"));
    // Index 5 is Exit, and its id 15 must reach the handler exactly once.
    actions.at(5)->trigger();
    EXPECT_EQ(chosen, QList<int>{15});
}

TEST(HomeMenuControl, ShortcutsAreShownButNeverRegistered)
{
    testing_support::ensureAppCreated();
    HomeMenu menu(QStringLiteral("Edit"), [] { return HomeMenuBar::editItems(HomeMenuState{}); }, {});
    // rebuild() fills the drop-down directly, with no opening signal; the empty handler is enough
    // because nothing is triggered.
    menu.rebuild();
    const QList<QAction*> actions = menu.dropDown()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions.at(1)->property("label").toString(), QStringLiteral("Paste    "));
    // QMenu draws whatever follows a tab as the shortcut column, so the keys are shown through the
    // text alone.
    EXPECT_TRUE(actions.at(1)->text().startsWith(QStringLiteral("Paste    \t")));
    for (QAction* action : actions) {
        // An empty shortcut property means Qt does not react to the key combination on behalf of
        // the menu action.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
}

// ---- Toolbar -------------------------------------------------------------

TEST(HomeToolbarButtons, FollowTheSessions)
{
    // The first flag is an open session and the second a live one. Only the live row swaps
    // Reconnect for Disconnect, while Connection and Connections stay on throughout.
    const struct {
        const char* name;
        HomeToolbarState state;
        QStringList expected;
    } rows[] = {
        {"no session",
         {false, false},
         {"Connection/on", "Reconnect/off", "Connections/on", "Copy/off", "Paste/off", "Find/off", "Automation/off"}},
        {"disconnected session",
         {true, false},
         {"Connection/on", "Reconnect/on", "Connections/on", "Copy/on", "Paste/on", "Find/on", "Automation/on"}},
        {"live session",
         {true, true},
         {"Connection/on", "Disconnect/on", "Connections/on", "Copy/on", "Paste/on", "Find/on", "Automation/on"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList got;
        for (const HomeToolButtonInfo& info : HomeToolbar::buttonInfos(row.state)) {
            got.append(info.label + (info.enabled ? "/on" : "/off"));
        }
        EXPECT_EQ(got, row.expected);
    }
    // Index 1 is the Reconnect/Disconnect button; 3 and 6 are Copy and Automation, each of which
    // starts a new group after a gap.
    const QList<HomeToolButtonInfo> infos = HomeToolbar::buttonInfos({true, true});
    EXPECT_EQ(infos.at(1).icon, QStringLiteral("disconnect.svg"));
    EXPECT_EQ(infos.at(3).spaceBefore, 15);
    EXPECT_EQ(infos.at(6).spaceBefore, 10);
}

TEST(HomeToolbarButtons, RecordedCommandsKeepTheirFirstPlaceOnce)
{
    EXPECT_EQ(HomeToolbar::uniqueCommands({"A", "B", "A"}), (QStringList{"A", "B"}));
    EXPECT_EQ(HomeToolbar::uniqueCommands({}), QStringList{});
    // The repeats at positions 2 and 3 are dropped, and x moves up to third place.
    EXPECT_EQ(HomeToolbar::uniqueCommands({"show run", "show ver", "show run", "show ver", "x"}),
              (QStringList{"show run", "show ver", "x"}));
}

} // namespace
