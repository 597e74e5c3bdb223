/*
 * Checks start-up, argument handling, error reporting, quitting and the event channel against one
 * real application that the fixture's tests share. Log records and method-channel calls are
 * captured in two static lists, which the tests read instead of watching a real console or
 * platform window. Those lists are emptied before each fixture test, but the application's own
 * state carries over, so the order of the tests matters. The last test needs a process that dies
 * and therefore builds its own application there.
 */
#include "app.h"
#include "main.h"

#include "net/login_status.h"
#include "support/test_support.h"
#include "util/channel.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/main_channel.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// One started application for the whole suite, in a private data folder.
class AppFixture : public ::testing::Test {
protected:
    // The data folder is set before the application exists, and the console is hooked before init,
    // so the records of start-up are captured too.
    static void SetUpTestSuite()
    {
        qputenv("PALLASTRO_DATA_DIR", testing_support::programDir().toUtf8());
        app.create();
        app.log->setConsole([](const QByteArray& line) { consoleLines().append(line); });
        runSync(app.init());
        // Stands in for the platform side: each call is noted by name and answered with success
        // and true, so code that awaits a reply carries on.
        MethodChannel::setMethodCallHandler(QLatin1String(MainChannel::methodChannelName),
                                            [](const QString& method, const QVariant&) {
                                                calls().append(method);
                                                pallastro::MethodReply reply;
                                                reply.status = pallastro::MethodReply::Status::Success;
                                                reply.value = true;
                                                return reply;
                                            });
    }

    void SetUp() override
    {
        // Without this, a record or call left by an earlier test could satisfy a check here, or
        // break one that expects none.
        consoleLines().clear();
        calls().clear();
    }

    static QList<QByteArray>& consoleLines()
    {
        static QList<QByteArray> lines;
        return lines;
    }
    static QStringList& calls()
    {
        static QStringList list;
        return list;
    }
    // Level and text must occur in the same record: an INFO record with the wanted text does not
    // count when ERROR is asked for.
    static bool logged(const QByteArray& level, const QByteArray& text)
    {
        for (const QByteArray& line : consoleLines()) {
            if (line.contains("[" + level + "]") && line.contains(text)) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

TEST(AppStart, LaunchLinksAreMaskedInTheStartRecord)
{
    EXPECT_EQ(appStartText({}), QStringLiteral("app start"));
    EXPECT_EQ(appStartText({QStringLiteral("a"), QStringLiteral("b c")}), QStringLiteral("app start\n[a, b c]"));
    // Both payloads begin with "eyJ0", so one search for that prefix covers the two links. The
    // second differs in the case of its scheme and in its trailing slash, and must be masked all
    // the same.
    const QString link = QStringLiteral("tqlaunchpallastro://eyJ0aWNrZXQiOiJTRUNSRVQifQ==");
    const QString text = appStartText({link, QStringLiteral("TQLaunchPallastro://eyJ0aWNrZXQiOiJTRUNSRVQifQ==/")});
    EXPECT_FALSE(text.contains(QStringLiteral("eyJ0"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("app start\n[tqlaunchpallastro://")));
}

TEST_F(AppFixture, StartUpFailureBeforeTheViewTellsTheUser)
{
    // Holds only while no earlier test has opened the main view. A later one does so through
    // runWindows, so this test has to stay ahead of it.
    ASSERT_EQ(rootView(), nullptr);
    reportStartUpFailure(QStringLiteral("cannot create folder /x: Permission denied\nstd::runtime_error"));
    QMessageBox* box = nullptr;
    // The box is looked up by object name among the top-level widgets, and the event loop gets
    // time to show it. The assertion stops the test before a null box could be used.
    ASSERT_TRUE(waitUntil([&box] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("startUpFailure") && w->isVisible()) {
                box = qobject_cast<QMessageBox*>(w);
            }
        }
        return box != nullptr;
    }));
    EXPECT_TRUE(box->text().contains(QStringLiteral("cannot create folder /x: Permission denied")));
    // The text after the line break, here the exception type, is kept from the user.
    EXPECT_FALSE(box->text().contains(QStringLiteral("std::runtime_error")));
    box->close();
}

TEST_F(AppFixture, InitLaidOutFoldersConfigAndLog)
{
    const QString user = testing_support::programDir() + QLatin1Char('/');
    EXPECT_EQ(app.fileSys->getUserDataDir(), user);
    EXPECT_TRUE(app.log->isInited());
    EXPECT_EQ(app.config->getTerminalMaxRow(), 4096);
    EXPECT_EQ(app.config->getPromptSpliters().first(), QStringLiteral("#")) << "read from the shipped defaults";
    EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("log/pallastro.log")));
    // Starting up reads the defaults but does not write a configuration file.
    EXPECT_FALSE(QFileInfo::exists(app.fileSys->getConfigFile()));
}

TEST_F(AppFixture, ArgumentThatIsNoLinkAsksForTheForeground)
{
    runSync(runWindows({QStringLiteral("notes.txt")}));
    EXPECT_TRUE(logged("ERROR", "parser arg fail"));
    // Compares the whole list, so a second request or any other platform call would fail too.
    EXPECT_EQ(calls(), QStringList{QStringLiteral("foregroundWindow")});
    EXPECT_TRUE(logged("INFO", "foreground window"));
    ASSERT_NE(rootView(), nullptr);
    EXPECT_EQ(rootView()->window()->windowTitle(), QStringLiteral("Tessaro Pallastro"));
    EXPECT_EQ(app.launchInfo, nullptr);

    // Emptied so that the request of the first run cannot be mistaken for one made by the second.
    calls().clear();
    runSync(runWindows({}));
    EXPECT_TRUE(calls().isEmpty()) << "no arguments: no foreground request";
}

TEST_F(AppFixture, ExceptionHooksLogOnTheMainChannel)
{
    reportUncaughtError(QStringLiteral("bad thing"), QStringLiteral("std::logic_error"), QStringLiteral("ctx"));
    ASSERT_FALSE(consoleLines().isEmpty());
    EXPECT_TRUE(logged("ERROR", "uncaught exception: bad thing"));
    // The file is read without waiting, so the record must have reached the disk by the time the
    // report returns. The message is expected twice: in the heading, then on a line of its own
    // before source, type and context.
    EXPECT_TRUE(QString::fromUtf8(testing_support::readFile(app.fileSys->getUserDataDir()
                                                            + QStringLiteral("log/pallastro.log")))
                    .contains(QStringLiteral("uncaught exception: bad thing\nbad thing\nQt event loop\nstd::logic_error\nctx")));
}

TEST_F(AppFixture, QuitLogsOutOnlyWhenLoggedIn)
{
    runSync(app.onQuit());
    EXPECT_TRUE(logged("INFO", "app on quit"));
    // The bracket ties the match to a message that starts with "logout" right after a bracketed
    // tag, not to the word somewhere inside another record.
    EXPECT_FALSE(logged("INFO", "] logout"));

    consoleLines().clear();
    app.loginStatus->isLogin = true;
    app.loginStatus->userId = QStringLiteral("u1");
    runSync(app.onQuit());
    EXPECT_TRUE(logged("INFO", "] logout"));
    // Quitting also clears the login, which leaves the shared application logged out for the tests
    // that follow.
    EXPECT_FALSE(app.loginStatus->isLogin);
    EXPECT_TRUE(app.loginStatus->userId.isEmpty());
}

TEST_F(AppFixture, ReleaseInfoOfTheBuild)
{
    const ReleaseInfo info = runSync(app.config->getReleaseInfo());
    EXPECT_FALSE(info.softwareVersion.isEmpty());
    EXPECT_FALSE(info.gitVersion.isEmpty());
    // Checks the shape only: four, two and two digits, as in 2024-01-31; a month of 13 would pass.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(info.date).hasMatch())
        << info.date.toStdString();
    // A version text that is merely not empty is not enough: the lookup must not have logged a
    // failure either.
    EXPECT_FALSE(logged("WARN", "get git version fail"));
}

TEST_F(AppFixture, EventChannelTakesOnlyANewUrlPair)
{
    const QString channel = QLatin1String(MainChannel::eventChannelName);
    // Four near misses: three elements instead of two, another event name, an empty list, and the
    // bare name outside a list. None may be taken for a new link.
    EventChannel::send(channel, QVariantList{QStringLiteral("onGotNewUrl"), QStringLiteral("a"), QStringLiteral("b")});
    EventChannel::send(channel, QVariantList{QStringLiteral("other"), QStringLiteral("x")});
    EventChannel::send(channel, QVariantList{});
    EventChannel::send(channel, QStringLiteral("onGotNewUrl"));
    EXPECT_FALSE(logged("INFO", "event channel got new url"));

    EventChannel::send(channel, QVariantList{QStringLiteral("onGotNewUrl"), QStringLiteral("not a link")});
    // The pair is accepted first and its link parsed afterwards, so the failure is waited for; the
    // record of the arrival must be there by then.
    ASSERT_TRUE(waitUntil([] { return logged("ERROR", "parser launch info fail"); }));
    EXPECT_TRUE(logged("INFO", "event channel got new url"));
}

namespace {
void failIf(bool really)
{
    if (really) {
        throw std::runtime_error("escaped everything");
    }
}
} // namespace

TEST(IsolateHook, AnErrorThatEscapesEverythingIsLoggedBeforeTheEnd)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, so threads started by earlier tests cannot leave it with locks held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, hence the console that writes
    // there. An exception leaving the noexcept lambda ends in std::terminate, so the record has to
    // be written on that path, before the process dies.
    EXPECT_DEATH(
        {
            testing_support::ensureAppCreated();
            app.log->setConsole([](const QByteArray& line) { std::fwrite(line.constData(), 1, line.size(), stderr); });
            QTemporaryDir dir;
            app.log->init(dir.path(), 2);
            appMain(nullptr, {});
            [](bool really) noexcept { failIf(really); }(true);
        },
        "isolate exception: escaped everything");
}
