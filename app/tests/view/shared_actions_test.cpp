// The shared actions that need no session: the log-in check, the size limit
// of a saved output, and what a paste sends through the real emulator.

#include "view/util_functions.h"

#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "widget/kit_test_support.h"

#include <termweave/terminal/terminal.h>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::textOf;
using kit_test::waitForRoutes;

namespace {

class SharedActionsTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        app.config->pair()->setString("localcmd", "savecmd.data.maxsize", "16");
        app.loginStatus->isLogin = false;
    }

    // Closes the one open box and gives its text.
    QString closeBox()
    {
        DialogRoute* box = waitForRoutes(1);
        if (!box) {
            return QStringLiteral("<no box>");
        }
        const QString text = textOf(box);
        click(buttonOf(box, QStringLiteral("OK")));
        testing_support::waitUntil([] { return kit_test::openRoutes().isEmpty(); }, 2000);
        return text;
    }
};

TEST_F(SharedActionsTest, SaveLimitNamesTheConfiguredMegabytes)
{
    app.config->pair()->setString("localcmd", "savecmd.data.maxsize", "1");
    EXPECT_TRUE(UtilFunctions::checkSaveCmdAvailable(QString(1048576, QLatin1Char('x')), window.get()));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    EXPECT_FALSE(UtilFunctions::checkSaveCmdAvailable(QString(1048577, QLatin1Char('x')), window.get()));
    EXPECT_EQ(closeBox(), QStringLiteral("The CLI Command Result text has exceeded the limit size (1M)"));
}

TEST_F(SharedActionsTest, LoginCheckStopsTheCallerOnlyWhenLoggedOut)
{
    app.loginStatus->isLogin = true;
    EXPECT_FALSE(UtilFunctions::showLoginMsgboxIfNeed(window.get()));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    app.loginStatus->isLogin = false;
    EXPECT_TRUE(UtilFunctions::showLoginMsgboxIfNeed(window.get()));
    EXPECT_EQ(closeBox(), QStringLiteral("Please log in to Kelvane first."));
}

TEST(PasteTest, WhatAPasteSendsThroughTheEmulator)
{
    struct Row {
        const char* name;
        QString clipboard;
        std::string sent;
    } const rows[] = {
        {"a word with blanks around it", QStringLiteral("  show  "), "show"},
        {"a single line with its line feed", QStringLiteral("show ip route\n"), "show ip route"},
        {"two lines ending with a line feed", QStringLiteral("show a\nshow b\n"), "show a\nshow b\n"},
        {"a line feed only in the middle", QStringLiteral("show a\nshow b"), "show a\nshow b\n"},
        {"blank lines around several lines", QStringLiteral("\n\nshow a\r\nshow b\n\n"), "show a\r\nshow b\n"},
    };
    for (bool bracketed : {false, true}) {
        for (const Row& row : rows) {
            std::string sent;
            termweave::TerminalOptions options;
            options.onPaste = [&sent](const std::string& text) { sent += text; };
            termweave::Terminal terminal([](int) {}, options);
            terminal.resize(80, 24);
            if (bracketed) {
                // The remote side switches bracketed paste on.
                terminal.write(std::string_view("\x1b[?2004h"));
            }
            terminal.paste(UtilFunctions::preparePaste(row.clipboard).toStdString());
            const std::string expected = bracketed ? "\x1b[200~" + row.sent + "\x1b[201~" : row.sent;
            EXPECT_EQ(sent, expected) << row.name << (bracketed ? " (bracketed)" : "");
        }
    }
}

} // namespace
