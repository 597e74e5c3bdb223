// The session terminal's pipeline: add-on order, the line-ending fix-up on
// the way into the real emulator, input and paste paths, connection results,
// the start on the first size report, re-login and release; with the
// scripted stand-in for plink where a child process is involved.

#include "mgr/conndb_env.h"
#include "putty/small_addons.h"
#include "putty/session_test_env.h"

#include <gtest/gtest.h>


using session_test::RecordingAddon;
using session_test::lineText;
using testing_support::waitUntil;

namespace {

// Drives a PuttyTerminal from both ends, with text as if from the child process and with
// keystrokes, pastes and size reports as if from the user. The outcome is read from three places:
// the journal that RecordingAddon writes, the rows of the emulator, and the argument file of the
// scripted plink. SetUp makes a new plink folder and journal for each test and sets the shared
// configuration again; a test that needs another setting writes it before it calls terminal(). The
// child starts and ends through the event loop, so checks on it wait with waitUntil or runSync.
class PuttyTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        plink.emplace();
        ASSERT_TRUE(plink->isValid());
        app.config->pair()->setString("terminalView", "columns", "0");
        app.config->auditLogEnabled = false;
        journal = std::make_shared<QStringList>();
    }

    std::unique_ptr<PuttyTerminal> terminal()
    {
        auto term = std::make_unique<PuttyTerminal>(session_test::deviceData(2222), std::nullopt, 60);
        term->puttyClient().setTimings({std::chrono::milliseconds(10), std::chrono::milliseconds(5000)});
        return term;
    }
    // The journal entries of one add-on, without its name.
    QStringList of(const QString& name) const
    {
        // For the name "A" the entry "A.before:x" becomes "before:x". Matching the dot as well
        // keeps a longer name with the same beginning out.
        QStringList out;
        for (const QString& entry : *journal) {
            if (entry.startsWith(name + QLatin1Char('.'))) {
                out << entry.mid(name.size() + 1);
            }
        }
        return out;
    }

    std::optional<putty_test::ScriptedPlink> plink;
    // Shared, because the add-ons are handed over to the terminal while the test goes on reading
    // what they write.
    std::shared_ptr<QStringList> journal;
};

TEST_F(PuttyTerminalTest, HooksRunInListOrderAndTheFixupFeedsLaterHooksAndTheEmulator)
{
    auto term = terminal();
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("A"), journal));
    term->use(std::make_unique<CrlfFixupAddon>());
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("B"), journal));

    // A stands before the fix-up and sees the raw text with its bare LF and the trailing NUL. B
    // stands behind it and sees "a\r\nb\r\nc": one CR added, the existing CR LF not doubled, the
    // NUL gone.
    term->onMessage(1, QStringLiteral("a\nb\r\nc") + QChar(0));
    EXPECT_EQ(*journal, (QStringList{QStringLiteral("A.before:a\nb\r\nc") + QChar(0), "B.before:a\r\nb\r\nc",
                                     "A.after:a\r\nb\r\nc", "B.after:a\r\nb\r\nc"}));
    // The emulator got the CR too: each line starts at the left edge.
    EXPECT_EQ(lineText(*term, 0), QStringLiteral("a"));
    // After a bare LF the "b" would stand in column 1, below the end of "a".
    EXPECT_EQ(lineText(*term, 1), QStringLiteral("b"));
    EXPECT_EQ(lineText(*term, 2), QStringLiteral("c"));
    EXPECT_EQ(term->terminal().cursorX(), 1);

    // The memory of a CR does not reach into the next message.
    journal->clear();
    term->onMessage(1, QStringLiteral("x\r"));
    term->onMessage(1, QStringLiteral("\ny"));
    // The LF that opens the second message gets a CR of its own although the first message ended
    // with one. On the screen the doubled CR changes nothing, as the cursor is already at the left
    // edge.
    EXPECT_EQ(of("B"), (QStringList{"before:x\r", "after:x\r", "before:\r\ny", "after:\r\ny"}));

    // Input passes every add-on before and after; an empty keystroke none.
    journal->clear();
    term->onInputData(QString());
    EXPECT_TRUE(journal->isEmpty());
    term->onInputData(QStringLiteral("k"));
    // All the before hooks run ahead of the first after hook; the calls are not paired per add-on.
    EXPECT_EQ(*journal, (QStringList{"A.beforeInput:k", "B.beforeInput:k", "A.afterInput:k", "B.afterInput:k"}));

    // A paste is announced, then handled as input.
    journal->clear();
    term->terminal().paste("p\r");
    EXPECT_EQ(of("A"), (QStringList{"paste:p\r", "beforeInput:p\r", "afterInput:p\r"}));

    // An add-on cannot be attached from inside a hook.
    class Attacher : public PuttyTerminalAddon {
    public:
        void onAfterMessage(int, const QString&) override
        {
            EXPECT_THROW(_terminal->use(std::make_unique<PuttyDebugAddon>()), std::logic_error);
        }
    };
    term->use(std::make_unique<Attacher>());
    term->onMessage(1, QStringLiteral("z"));
    // A, the fix-up, B and the Attacher; the add-on refused inside the hook must not be in the
    // list.
    EXPECT_EQ(term->addons().size(), 4u);
}

TEST_F(PuttyTerminalTest, LinesDroppedFromTheTopAreCountedAndAnnounced)
{
    // The terminal takes its row limit when it is made, so 40 is in force just for that call. The
    // shared setting goes back to 4096 at once and this terminal still keeps 40 rows.
    app.config->pair()->setString("terminalView", "maxrow", "40");
    auto term = terminal();
    app.config->pair()->setString("terminalView", "maxrow", "4096");
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("A"), journal));
    term->terminal().resize(80, 24);
    QString lines;
    for (int i = 0; i < 50; ++i) {
        lines += QStringLiteral("line %1\r\n").arg(i);
    }
    term->onMessage(1, lines);
    EXPECT_EQ(term->getLineCount(), 40);
    // 50 lines, each ending in CR LF, fill 51 rows, as the cursor ends on an empty one. With 40
    // kept, 51 - 40 = 11 have been dropped.
    EXPECT_EQ(term->removedLines, 11);
    int announced = 0;
    for (const QString& entry : of("A")) {
        if (entry.startsWith(QLatin1String("bufferChange:"))) {
            // 13 is the length of "bufferChange:", and the rest is the number of rows dropped. The
            // numbers are added up because the loss may be announced in several steps.
            announced += entry.mid(13).toInt();
        }
    }
    EXPECT_EQ(announced, 11);
}

TEST_F(PuttyTerminalTest, ConfiguredColumnsAreKept)
{
    const struct {
        const char* name;
        const char* columns;
        // Expected width after the view reports 80 columns: a positive setting wins over the view,
        // zero and negative ones follow it.
        int width;
    } rows[] = {{"fixed", "132", 132}, {"follows the view", "0", 80}, {"negative", "-5", 80}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app.config->pair()->setString("terminalView", "columns", row.columns);
        auto term = terminal();
        term->terminal().resize(80, 24);
        EXPECT_EQ(term->terminal().viewWidth(), row.width);
    }
}

TEST_F(PuttyTerminalTest, FailedConnectIsShownAfterTheAddonsHeardIt)
{
    // The child stays silent for a minute, so no connection result can come from it before the
    // test fires the timer by hand.
    plink->script({QStringLiteral("pause 60000")});
    auto term = terminal();
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("A"), journal));
    int changes = 0;
    QObject::connect(term.get(), &PuttyTerminal::changed, [&] { ++changes; });
    term->onResize(100, 30);
    // isConnected() is already true while the attempt is still pending; the failure below turns it
    // false.
    ASSERT_TRUE(waitUntil([&] { return term->isStarted && term->isConnected(); }));
    term->puttyClient().connectTimer().fire();
    EXPECT_FALSE(term->isConnected());
    const QStringList seen = of("A");
    const qsizetype connected = seen.indexOf(QStringLiteral("connected:failed connection timeout"));
    ASSERT_GE(connected, 0) << seen.join('|').toStdString();
    // The notice goes through the message hooks like any other output, directly after the
    // connection result was reported.
    EXPECT_EQ(seen.at(connected + 1), QStringLiteral("before:CONNECT FAILED:connection timeout"));
    EXPECT_TRUE(session_test::screenText(*term).contains(QStringLiteral("\nCONNECT FAILED:connection timeout")))
        << session_test::screenText(*term).toStdString();
    EXPECT_GT(changes, 0);

    // A failure without a message shows nothing.
    journal->clear();
    term->onConnected(false, QString());
    // The list must hold this one entry: a before or after entry would mean that some text went to
    // the emulator. The blank at the end is followed by the empty message.
    EXPECT_EQ(of("A"), QStringList{"connected:failed "});
}

TEST_F(PuttyTerminalTest, SizeReportsStartPlinkOnceWithTheSize)
{
    plink->script({QStringLiteral("out R1>")});
    auto term = terminal();
    term->onResize(80, 24);
    term->onResize(100, 30);
    // All three reports arrive before the event loop runs again, so the start that is put off uses
    // the last size, 120 by 40.
    term->onResize(120, 40);
    EXPECT_FALSE(term->isStarted) << "started after the current pass only";
    ASSERT_TRUE(waitUntil([&] { return session_test::screenText(*term).contains(QStringLiteral("R1>")); }));
    const QStringList started = plink->args();
    EXPECT_EQ(started.count(QStringLiteral("-W")), 1) << started.join(' ').toStdString();
    const qsizetype w = started.indexOf(QStringLiteral("-W"));
    const qsizetype h = started.indexOf(QStringLiteral("-H"));
    ASSERT_GE(w, 0);
    ASSERT_GE(h, 0);
    // value() gives an empty string past the end of the list, so a missing argument fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(started.value(w + 1), QStringLiteral("120"));
    EXPECT_EQ(started.value(h + 1), QStringLiteral("40"));
    // A report during a running session must not start a second child. The session is ended first,
    // then the starts are counted again.
    term->onResize(90, 20);
    testing_support::runSync(term->disconnect());
    EXPECT_EQ(plink->args().count(QStringLiteral("-W")), 1);
}

TEST_F(PuttyTerminalTest, EnterInADisconnectedSessionReconnects)
{
    // The child prints its prompt and ends by itself, which brings about the disconnected state
    // that the test needs.
    plink->script({QStringLiteral("out R1>"), QStringLiteral("exit 0")});
    auto term = terminal();
    term->use(std::make_unique<ReloginAddon>());
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("A"), journal));
    term->onResize(80, 24);
    ASSERT_TRUE(waitUntil([&] { return of("A").contains(QStringLiteral("disconnected:")); }));
    const auto starts = [&] { return plink->args().count(QStringLiteral("-W")); };
    ASSERT_EQ(starts(), 1);

    term->onInputData(QStringLiteral("x"));
    term->onInputData(QStringLiteral("\r\n"));
    EXPECT_FALSE(term->isConnected()) << "only a lone Enter reconnects";
    term->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return starts() == 2; }));
    EXPECT_TRUE(session_test::screenText(*term).contains(QStringLiteral("Reconnecting to 127.0.0.1...")));

    // Enter while live is just input.
    ASSERT_TRUE(waitUntil([&] { return of("A").count(QStringLiteral("disconnected:")) == 2; }));
    plink->script({QStringLiteral("out R1>"), QStringLiteral("wait \\r"), QStringLiteral("out \\r\\nR1>")});
    term->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return starts() == 3 && term->isConnected(); }));
    term->onInputData(QStringLiteral("\r"));
    // Here the time-out is the expected outcome: for 300 ms no fourth start may appear.
    EXPECT_FALSE(waitUntil([&] { return starts() == 4; }, 300));
    testing_support::runSync(term->disconnect());
}

TEST_F(PuttyTerminalTest, LateCallbacksAfterReleaseLandInAnEmptyEmulator)
{
    auto term = terminal();
    term->use(std::make_unique<RecordingAddon>(QStringLiteral("A"), journal));
    term->onMessage(1, QStringLiteral("old output\r\nR1>"));
    // Kept only to compare addresses; release() replaces the emulator, so it must not be used
    // through this pointer afterwards.
    termweave::Terminal* before = &term->terminal();
    term->release();
    EXPECT_NE(&term->terminal(), before);
    EXPECT_TRUE(of("A").contains(QStringLiteral("release:")));
    term->onMessage(1, QStringLiteral("late"));
    // The text stands in row 0, although the old emulator had already moved on to its second row.
    EXPECT_EQ(lineText(*term, 0), QStringLiteral("late"));
    EXPECT_FALSE(session_test::screenText(*term).contains(QStringLiteral("old output")));
    // Keystrokes of the fresh emulator still reach the add-ons.
    journal->clear();
    // Input typed into the new emulator takes the same path as before, so release() has to connect
    // it to the pipeline again and keep the add-ons attached.
    term->terminal().sendInput("q");
    EXPECT_EQ(of("A"), (QStringList{"beforeInput:q", "afterInput:q"}));
}

} // namespace
