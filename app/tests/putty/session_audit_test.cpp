// Live audit records of a session, checked in the fake server's request log:
// the login (first bare prompt, time-out, disconnection after a successful
// connect) and the commands entered or pasted. The scripted stand-in for
// plink makes the session live where that matters.

#include "mgr/conndb_env.h"
#include "net/web_client.h"
#include "putty/cli_record_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"
#include "net/fake_server_suite.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using testing_support::FakeServer;
using testing_support::waitUntil;

namespace {

const QString kLogin = QStringLiteral("Log in device R1 via SSH.");

class SessionAuditTest : public testing_support::FakeServerSuite {
protected:
    // The order matters: the base suite brings up the server, then the recording rules and the
    // server client are set on the shared app, and the terminal is built last, so it finds all of
    // that in place.
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        session_test::setUpRecording();
        session_test::useFakeServer(*server);
        // The switch lives in the shared app object rather than in this fixture, which is why
        // TearDown turns it off again for the tests that follow.
        app.config->auditLogEnabled = true;
        plink.emplace();
        ASSERT_TRUE(plink->isValid());
        term = std::make_unique<PuttyTerminal>(session_test::deviceData(2222), std::nullopt, 60);
        term->puttyClient().setTimings({std::chrono::milliseconds(10), std::chrono::milliseconds(5000)});
        term->terminal().resize(80, 24);
        // The terminal takes ownership of the add-on; recorder is a plain pointer into it and must
        // not be used once term is gone.
        recorder = term->use(std::make_unique<CliRecordAddon>());
        term->use(std::make_unique<CrlfFixupAddon>());
    }
    void TearDown() override
    {
        // SetUp can stop at its ASSERT on plink before term is made, so the pointer may still be
        // null here.
        if (term) {
            testing_support::runSync(term->disconnect());
        }
        app.config->auditLogEnabled = false;
    }

    // The messages of the uploaded records, in the order the server got them.
    static QStringList messages()
    {
        QStringList out;
        for (const QJsonValue& request : server->requests(QStringLiteral("UploadLiveAuditLog"))) {
            // The logged request keeps its body as text, so that text has to be parsed a second
            // time to reach the message field.
            const QJsonObject body =
                QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
            out << body.value("message").toString();
        }
        return out;
    }
    // Waits for at least n records, up to 10 seconds, because uploads arrive asynchronously.
    // Surplus records do not fail here, so the tests compare the full list or wait for an extra
    // record afterwards.
    static bool waitForMessages(int n) { return waitUntil([n] { return messages().size() >= n; }, 10000); }
    // The script has to be set before onResize, because the first resize is what starts the
    // connection. Returning only at emConnected means the tests begin with an established session
    // rather than a pending attempt.
    void live(const QStringList& lines)
    {
        plink->script(lines);
        term->onResize(80, 24);
        ASSERT_TRUE(waitUntil([&] { return term->puttyClient().status() == PuttyClientStatus::emConnected; }));
    }

    std::optional<putty_test::ScriptedPlink> plink;
    std::unique_ptr<PuttyTerminal> term;
    CliRecordAddon* recorder = nullptr;
};

TEST_F(SessionAuditTest, FirstBarePromptIsTheLoginAndEveryEnterACommand)
{
    live({QStringLiteral("out R1#")});
    // Output comes from another process, so the prompt must be on the screen before onReceiveEnd
    // is called to look for it. "R1#" counts as a prompt because setUpRecording names "#" as a
    // splitter.
    ASSERT_TRUE(waitUntil([&] { return session_test::screenText(*term).contains(QStringLiteral("R1#")); }));
    recorder->onReceiveEnd();
    ASSERT_TRUE(waitForMessages(1));
    // The command is fed as the device's echo, and the input that follows is a bare Enter. The
    // recorded text "show version" can therefore come only from the output, not from the keys
    // typed.
    term->onMessage(1, QStringLiteral("show version"));
    term->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(waitForMessages(2));
    recorder->onReceiveEnd();
    // This wait is meant to run out: 300 ms without a third message shows that the second prompt
    // made no new login record.
    EXPECT_FALSE(waitUntil([] { return messages().size() > 2; }, 300)) << "one login per connection";
    EXPECT_EQ(messages(), (QStringList{kLogin, "Execute command \"show version\" on device R1."}));
    // Index 1 is the second upload, the command record. The values checked below are those
    // deviceData put into the connection.
    const QJsonObject body = QJsonDocument::fromJson(
        server->requests(QStringLiteral("UploadLiveAuditLog")).at(1).toObject().value("body").toString().toUtf8())
                                 .object();
    EXPECT_EQ(body.value("command").toString(), QStringLiteral("show version"));
    EXPECT_EQ(body.value("deviceIp").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(body.value("deviceUser").toString(), QStringLiteral("admin"));
    EXPECT_EQ(body.value("tenantName").toString(), QStringLiteral("Tenant"));
}

TEST_F(SessionAuditTest, TimeoutRecordsTheLoginAndALaterPromptOnceMore)
{
    live({QStringLiteral("out Banner\\r\\n")});
    // "Banner" ends in no prompt sign, so the login is still unrecognized when the timer is fired
    // by hand.
    term->loginAuditTimer().fire();
    EXPECT_TRUE(term->isLoginTimeout);
    ASSERT_TRUE(waitForMessages(1));
    // The time-out has recorded the login but does not stand for a recognized prompt, so the first
    // real prompt records it again: two equal messages in all.
    term->onMessage(1, QStringLiteral("R1>"));
    recorder->onReceiveEnd();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(messages(), (QStringList{kLogin, kLogin}));
    // Disconnecting clears isLoggedIn and must not add a third record, since the prompt has
    // already been seen.
    testing_support::runSync(term->disconnect());
    EXPECT_FALSE(term->isLoggedIn);
    EXPECT_FALSE(waitUntil([] { return messages().size() > 2; }, 300));
}

TEST_F(SessionAuditTest, TheLoginEndsTheTimeoutSoAnIdleSessionIsNotWoken)
{
    live({QStringLiteral("out Banner\\r\\n")});
    EXPECT_TRUE(term->loginAuditTimer().isActive());
    // The prompt is handed in directly instead of being scripted, which lets the test see the
    // timer running before the login and stopped after it.
    term->onMessage(1, QStringLiteral("R1>"));
    recorder->onReceiveEnd();
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_TRUE(term->isLoggedIn);
    EXPECT_FALSE(term->loginAuditTimer().isActive());
}

TEST_F(SessionAuditTest, DisconnectionRecordsTheLoginOnlyAfterASuccessfulConnect)
{
    // Never connected: the attempt times out.
    plink->script({QStringLiteral("pause 60000")});
    term->onResize(80, 24);
    // isConnected() is already true while the attempt is pending, whereas the status emConnected
    // is reached later. Firing the connect timer in between gives a failed attempt.
    ASSERT_TRUE(waitUntil([&] { return term->isConnected(); }));
    term->puttyClient().connectTimer().fire();
    EXPECT_FALSE(term->isConnected());
    EXPECT_FALSE(waitUntil([] { return !messages().isEmpty(); }, 300));
    // An earlier connection's time-out does not reach a later one.
    EXPECT_FALSE(term->loginAuditTimer().isActive());

    plink->script({QStringLiteral("out Banner\\r\\n"), QStringLiteral("wait q"), QStringLiteral("exit 0")});
    testing_support::runSync(term->reconnect());
    ASSERT_TRUE(waitUntil([&] { return term->puttyClient().status() == PuttyClientStatus::emConnected; }));
    EXPECT_TRUE(term->loginAuditTimer().isActive());
    term->puttyClient().send(QStringLiteral("q"));
    ASSERT_TRUE(waitUntil([&] { return !term->isConnected(); }));
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), QStringList{kLogin});
}

TEST_F(SessionAuditTest, PasteGivesOneRecordPerNonEmptyLineInOrder)
{
    live({QStringLiteral("out R1#")});
    // Set by hand so that no login record mixes with the commands. The paste splits into "show a",
    // an empty line and "  show b": the empty one gives no record, the leading blanks are cut, and
    // the last line counts without a line end.
    term->isLoggedIn = true;
    term->onPaste(QStringLiteral("show a\n\n  show b"));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_FALSE(waitUntil([] { return messages().size() > 2; }, 300));
    EXPECT_EQ(messages(), (QStringList{"Execute command \"show a\" on device R1.",
                                       "Execute command \"show b\" on device R1."}));
}

TEST_F(SessionAuditTest, NothingIsSentWhileTheLiveAuditIsOff)
{
    // Switched off before the connection starts, then each trigger used in this suite is pulled in
    // turn: prompt, Enter, paste, login time-out and disconnection.
    app.config->auditLogEnabled = false;
    live({QStringLiteral("out R1#")});
    recorder->onReceiveEnd();
    term->onMessage(1, QStringLiteral("show version"));
    term->onInputData(QStringLiteral("\r"));
    term->onPaste(QStringLiteral("a\nb\n"));
    term->loginAuditTimer().fire();
    testing_support::runSync(term->disconnect());
    EXPECT_FALSE(waitUntil([] { return !messages().isEmpty(); }, 500));
    EXPECT_TRUE(term->cliRecorder->count() >= 1) << "recording goes on";
}

} // namespace
