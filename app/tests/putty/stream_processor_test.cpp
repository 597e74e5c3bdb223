// Reassembly and classification of plink's standard error, with the hold
// timer fired by hand.
#include "putty/putty_test_env.h"
#include "putty/stream_processor.h"

#include <gtest/gtest.h>

using putty_test::Event;

namespace {

struct ReassemblyRow {
    const char* name;
    QStringList pieces;
    QStringList atOnce;    // delivered while the pieces were fed
    QStringList afterHold; // delivered when the hold ended
};

TEST(StreamProcessorTest, ReassemblesPiecesAcrossReads)
{
    // In the split size notice, "abc " goes out at once and the text from COMMAND on is held. The
    // second piece completes the notice, which is removed: the empty text before it and the line
    // end after it are delivered separately. "x FATAL" is held because it may begin a fatal error,
    // and " ok" settles that, so both pieces leave as one. "THE" is held for its last letter
    // alone.
    const ReassemblyRow rows[] = {
        {"plain text passes at once", {QStringLiteral("hello\r\n")}, {QStringLiteral("hello\r\n")}, {}},
        {"a marker cut between two reads is held whole",
         {QStringLiteral("FATAL ER"), QStringLiteral("ROR: x\n")},
         {},
         {QStringLiteral("FATAL ERROR: x\n")}},
        {"a size notice split over two reads vanishes; the line end follows at once",
         {QStringLiteral("abc COMMAND NOTIFY:reset ter"), QStringLiteral("minal size to(80,24)\r\n")},
         {QStringLiteral("abc "), QString(), QStringLiteral("\r\n")},
         {}},
        {"text before COMMAND is released at once",
         {QStringLiteral("abc COMMAND NOTIFY:other")},
         {QStringLiteral("abc ")},
         {QStringLiteral("COMMAND NOTIFY:other")}},
        {"an error line waits for the hold", {QStringLiteral("ERROR: bad\n")}, {}, {QStringLiteral("ERROR: bad\n")}},
        {"a possible cut start turns out plain",
         {QStringLiteral("x FATAL"), QStringLiteral(" ok")},
         {QStringLiteral("x FATAL ok")},
         {}},
        {"a lone size notice leaves only the empty text before it",
         {QStringLiteral("COMMAND NOTIFY:reset terminal size to(132,50)")},
         {QString()},
         {}},
        {"a trailing capital E may start ERROR", {QStringLiteral("THE")}, {}, {QStringLiteral("THE")}},
    };
    for (const ReassemblyRow& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList delivered;
        // The callback refers to delivered, which is declared first and so outlives the processor.
        StreamProcessor processor([&](const QString& piece) { delivered.append(piece); });
        for (const QString& piece : row.pieces) {
            processor.processMessage(piece);
        }
        EXPECT_EQ(delivered, row.atOnce);
        // The timer runs exactly when text is left waiting; a row with nothing after the hold must
        // leave it stopped.
        EXPECT_EQ(processor.holdTimer().isActive(), !row.afterHold.isEmpty());
        delivered.clear();
        // Fired for rows without held text too, where it must deliver nothing. Clearing the list
        // beforehand separates the two stages.
        processor.holdTimer().fire();
        EXPECT_EQ(delivered, row.afterHold);
        EXPECT_TRUE(processor.pending().isEmpty());
    }
}

TEST(StreamProcessorTest, HoldRestartsWithEveryPieceAndEndsOnItsOwn)
{
    QStringList delivered;
    StreamProcessor processor([&](const QString& piece) { delivered.append(piece); });
    // The short interval lets the real timer end the hold instead of a call to fire(). Both pieces
    // are fed before the wait begins, and they must come out as one joined text, not as two
    // deliveries.
    processor.setHoldInterval(std::chrono::milliseconds(1));
    processor.processMessage(QStringLiteral("ERROR: one"));
    processor.processMessage(QStringLiteral(" two\n"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered, QStringList{QStringLiteral("ERROR: one two\n")});
}

// One piece of error output with the events it should cause and the state of the two prompt flags
// afterwards. An empty event list means that the piece is swallowed.
struct StderrRow {
    const char* name;
    QString piece;
    std::vector<Event> expected;
    bool usernamePrompt;
    bool passwordPrompt;
};

// The client's classification of a reassembled piece, outside a connection
// attempt: errors go to onError, everything else is level-1 output.
TEST(StreamProcessorTest, ClientClassifiesErrorStreamPieces)
{
    putty_test::Recorder rec;
    conndb_test::setUpApp();
    // The marker is cut off and the rest kept as it is: "ERROR: x\n" reports " x\n" with its
    // blank, at level -1. With both markers present the first is removed and the second stays in
    // the text as plain output. The third value of an expected event is not compared below.
    const StderrRow rows[] = {
        {"an error keeps the blank after its colon",
         QStringLiteral("ERROR: x\n"),
         {{Event::error, -1, false, QStringLiteral(" x\n")}},
         false,
         false},
        {"a fatal error after leading blanks",
         QStringLiteral("  FATAL ERROR: boom"),
         {{Event::error, -1, false, QStringLiteral(" boom")}},
         false,
         false},
        {"the user-name marker sets its flag",
         QStringLiteral("NOTIFY USERNAME:login as: "),
         {{Event::message, 1, false, QStringLiteral("login as: ")}},
         true,
         false},
        {"both markers set only the user-name flag",
         QStringLiteral("NOTIFY USERNAME:a NOTIFY PASSWORD:b"),
         {{Event::message, 1, false, QStringLiteral("a NOTIFY PASSWORD:b")}},
         true,
         false},
        {"the password marker", QStringLiteral("NOTIFY PASSWORD:pw: "),
         {{Event::message, 1, false, QStringLiteral("pw: ")}}, false, true},
        {"the not-cached warning is dropped",
         QStringLiteral("The server's host key is not cached. You have no guarantee that..."),
         {},
         false,
         false},
        {"the host-key question shows nothing", QStringLiteral("Store key in cache? (y/n) "), {}, false, false},
        {"a notice at the start is dropped", QStringLiteral("COMMAND NOTIFY:anything"), {}, false, false},
        {"text before a notice remains",
         QStringLiteral("abc COMMAND NOTIFY:x"),
         {{Event::message, 1, false, QStringLiteral("abc ")}},
         false,
         false},
    };
    for (const StderrRow& row : rows) {
        SCOPED_TRACE(row.name);
        rec.events.clear();
        // A new client for each row, so that a prompt flag set by one row cannot show up in the
        // next.
        auto client = putty_test::makeClient(rec, ConnProtocol::emSsh);
        client->stderrProcessor().processMessage(row.piece);
        // Sends whatever is still held without waiting for the timer. For "abc COMMAND NOTIFY:x"
        // the "abc " has already been passed on, and the held notice is now dropped, which leaves
        // one event.
        client->stderrProcessor()._sendMessage();
        // Checked with ASSERT because the loop below indexes both lists. For the dropped pieces
        // this size check is the whole test of the events.
        ASSERT_EQ(rec.events.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(rec.events[i].kind, row.expected[i].kind);
            EXPECT_EQ(rec.events[i].level, row.expected[i].level);
            EXPECT_EQ(rec.events[i].text, row.expected[i].text);
        }
        EXPECT_EQ(client->isUsernamePrompt(), row.usernamePrompt);
        EXPECT_EQ(client->isPasswordPrompt(), row.passwordPrompt);
    }
}

} // namespace
