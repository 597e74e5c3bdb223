// The entries of the six home menus for a given state: pure tables, so that
// every label, icon and enabled state can be checked without a window.

#include "view/home_menu_bar.h"

// Label, icon and id keep their defaults, so a divider carries id 0, below the lowest real id, 11.
HomeMenuItem HomeMenuItem::makeDivider()
{
    HomeMenuItem item;
    item.divider = true;
    item.enabled = false;
    return item;
}

namespace {

// The id is taken as given, so each table must keep to menu number x 10 + position by hand: Copy,
// first in menu 2, is 21. A menu has room for nine entries, since a tenth in File would get 20.
// The tooltip stays empty unless the caller sets it later.
HomeMenuItem entry(int id, const QString& label, const QString& icon, bool enabled, QKeySequence shortcut = {})
{
    HomeMenuItem item;
    item.id = id;
    item.label = label;
    item.icon = icon;
    item.enabled = enabled;
    item.shortcut = std::move(shortcut);
    return item;
}

} // namespace

QList<HomeMenuItem> HomeMenuBar::fileItems(const HomeMenuState& state)
{
    const bool on = state.sessionLogOn;
    // With no session and the log off, entry 12 reads "Turn On Session Log" and is greyed; with
    // the log on it can be turned off even when no session is open. Log In and Log Out share id
    // 14, so the id alone does not tell which label was chosen.
    return {
        entry(11, QStringLiteral("Automatic Execution Log"), QStringLiteral("file_automatic_execution_log"), true),
        entry(12, on ? QStringLiteral("Turn Off Session Log") : QStringLiteral("Turn On Session Log"),
              on ? QStringLiteral("file_turn_off") : QStringLiteral("file_turn_on"), on || state.sessionOpen),
        entry(13, QStringLiteral("View Session Log"), QStringLiteral("file_view_log_file"),
              state.sessionOpen && state.sessionLogHasPath),
        HomeMenuItem::makeDivider(),
        entry(14, state.loggedIn ? QStringLiteral("Log Out") : QStringLiteral("Log In"),
              state.loggedIn ? QStringLiteral("file_logout") : QStringLiteral("file_login"), true),
        entry(15, QStringLiteral("Exit"), QStringLiteral("file_exit"), true),
    };
}

QList<HomeMenuItem> HomeMenuBar::editItems(const HomeMenuState& state)
{
    const bool open = state.sessionOpen;
    // These keys must match HomeTabPage::onTerminalViewKey, which handles them; a change here
    // alters only the text shown.
    return {
        entry(21, QStringLiteral("Copy"), QStringLiteral("copy"), open, QKeySequence(Qt::CTRL | Qt::Key_Insert)),
        entry(22, QStringLiteral("Paste    "), QStringLiteral("paste"), open, QKeySequence(Qt::SHIFT | Qt::Key_Insert)),
        entry(23, QStringLiteral("Find"), QStringLiteral("find"), open, QKeySequence(Qt::CTRL | Qt::Key_F)),
        entry(24, QStringLiteral("Font"), QStringLiteral("edit_font"), true),
    };
}

QList<HomeMenuItem> HomeMenuBar::connectItems(const HomeMenuState& state)
{
    const bool open = state.sessionOpen;
    // Built ahead of the list because entry() takes no tooltip; the tooltip repeats the label
    // without its trailing spaces.
    HomeMenuItem manage = entry(34, QStringLiteral("Manage Favorite Connections    "), QStringLiteral("connections"),
                                true, QKeySequence(Qt::CTRL | Qt::Key_M));
    manage.tooltip = QStringLiteral("Manage Favorite Connections");
    // selectedLive counts only with a session open: without one the entry reads "Reconnect" and is
    // greyed, whatever selectedLive says.
    const bool live = open && state.selectedLive;
    return {
        entry(31, QStringLiteral("New Connection"), QStringLiteral("connect"), true, QKeySequence(Qt::CTRL | Qt::Key_N)),
        entry(32, QStringLiteral("Edit Connection"), QStringLiteral("edit_connections"), open),
        entry(33, QStringLiteral("Duplicate Connection"), QStringLiteral("connect_duplicate_connection"), open),
        manage,
        HomeMenuItem::makeDivider(),
        entry(35, live ? QStringLiteral("Disconnect") : QStringLiteral("Reconnect"),
              live ? QStringLiteral("disconnect") : QStringLiteral("reconnect"), open),
        entry(36, QStringLiteral("Save as Favorite Connection"), QStringLiteral("connect_save as_favorite_conncetions"),
              open),
    };
}

// The first four entries need a login; the prompt character can be defined without one.
QList<HomeMenuItem> HomeMenuBar::networkSettingItems(const HomeMenuState& state)
{
    const bool in = state.loggedIn;
    return {
        entry(41, QStringLiteral("Login Template Manager"), QStringLiteral("network_setting_login_template_manager"),
              in),
        entry(42, QStringLiteral("Jumpbox Manager"), QStringLiteral("network_setting_jumpbox_manager"), in),
        entry(43, QStringLiteral("Private Key Manager"), QStringLiteral("network_setting_private_key_manager"), in),
        entry(44, QStringLiteral("Full Command Definition"), QStringLiteral("network_setting_full_command_definition"),
              in),
        entry(45, QStringLiteral("Define CLI Prompt Character"),
              QStringLiteral("network_setting_define_cli_prompt_character"), true),
    };
}

QList<HomeMenuItem> HomeMenuBar::viewItems(const HomeMenuState& state)
{
    // The label names what a click will do, so a visible bar gives "Hide"; the empty icon name
    // means no image.
    return {
        entry(51, state.batchBarVisible ? QStringLiteral("Hide Batch Command Bar")
                                        : QStringLiteral("Show Batch Command Bar"),
              QString(), true),
    };
}

// The state is ignored, but the parameter keeps the signature the same as that of the other five
// tables.
QList<HomeMenuItem> HomeMenuBar::helpItems(const HomeMenuState&)
{
    return {
        entry(61, QStringLiteral("Help"), QStringLiteral("help"), true),
        entry(62, QStringLiteral("About..."), QStringLiteral("about"), true),
    };
}
