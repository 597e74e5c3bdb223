// A session's log file with real files and a writer slowed on purpose.

#include "util/session_log_file.h"

#include "support/test_support.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

using testing_support::readFile;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Shared between a test and its slowed writer through a plain pointer, so it must outlive each
// pass that is still writing.
struct WriteLog {
    // One entry for each call of the writer, failed ones included, so the list also shows how
    // texts were batched.
    QList<QByteArray> writes;
    int failuresLeft = 0;
};

// Waits, then appends for real (or fails while failures are left).
QCoro::Task<> slowAppend(QString path, QByteArray bytes, int delayMs, WriteLog* log)
{
    // The pause keeps a pass open long enough for a test to append more text in the meantime. Path
    // and bytes are taken by value because they are needed after this suspension, when the
    // caller's own may be gone.
    co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    log->writes.append(bytes);
    if (log->failuresLeft > 0) {
        --log->failuresLeft;
        // Leaves through the task and is thrown again where the pass awaits the write.
        throw std::runtime_error("disk full");
    }
    auto append = SessionLogFile::appendToFile(path, bytes);
    co_await std::move(append);
}

SessionLogFile::Writer slowWriter(int delayMs, WriteLog* log)
{
    return [delayMs, log](QString path, QByteArray bytes) { return slowAppend(path, bytes, delayMs, log); };
}

class SessionLogFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from `dir`, which must therefore stay declared above it.
    QString path = dir.path() + QStringLiteral("/R1_exec.log");
    WriteLog log;

    // Returns a pointer, not a member, so that a test can destroy the file while a write is under
    // way.
    std::unique_ptr<SessionLogFile> makeFile(int delayMs = 40)
    {
        auto file = std::make_unique<SessionLogFile>();
        file->enabled = true;
        file->path = path;
        file->setWriter(slowWriter(delayMs, &log));
        return file;
    }
};

} // namespace

TEST_F(SessionLogFileTest, AppendsLandInOrderAndLaterOnesAreBatched)
{
    auto file = makeFile();
    // Runs at once up to the writer's pause, so the first text has already been taken and doesn't
    // appear in pending() below.
    auto first = file->appendExecutionLogs(QStringLiteral("one\n"));
    EXPECT_TRUE(file->writing());
    auto second = file->appendExecutionLogs(QStringLiteral("two\n"));
    auto third = file->appendExecutionLogs(QStringLiteral("thr\u00e9e\n"));
    // Handed to the running pass: done at once.
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(file->pending(), QStringLiteral("two\nthr\u00e9e\n"));

    // The first task drives the whole pass: it ends only after the text queued behind it has been
    // written too.
    runSync(std::move(first));
    EXPECT_FALSE(file->writing());
    EXPECT_TRUE(file->pending().isEmpty());
    // Three appends, two writes. The literal is split after \xa9 because the following "e" would
    // otherwise be read as another hex digit.
    EXPECT_EQ(log.writes, QList<QByteArray>({"one\n", "two\nthr\xc3\xa9" "e\n"}));
    EXPECT_EQ(readFile(path), QByteArray("one\ntwo\nthr\xc3\xa9" "e\n"));

    runSync(file->appendExecutionLogs(QStringLiteral("four\n")));
    EXPECT_EQ(readFile(path), QByteArray("one\ntwo\nthr\xc3\xa9" "e\nfour\n"));
}

TEST_F(SessionLogFileTest, NothingIsKeptWhileDisabledOrWithoutAPath)
{
    auto file = makeFile();
    // Text appended while disabled is dropped, not held back for later; the same goes for an empty
    // path below. Only "kept" reaches the writer.
    file->enabled = false;
    runSync(file->appendExecutionLogs(QStringLiteral("lost")));
    file->enabled = true;
    file->path.clear();
    runSync(file->appendExecutionLogs(QStringLiteral("lost too")));
    file->path = path;
    runSync(file->appendExecutionLogs(QStringLiteral("kept")));
    EXPECT_EQ(readFile(path), QByteArray("kept"));
    EXPECT_EQ(log.writes.size(), 1);
}

TEST_F(SessionLogFileTest, AFailedWriteEndsThePassAndClearsTheWritingFlag)
{
    auto file = makeFile();
    log.failuresLeft = 1;
    auto first = file->appendExecutionLogs(QStringLiteral("a"));
    // Joins the queue of the pass that is about to fail.
    auto during = file->appendExecutionLogs(QStringLiteral("b"));
    // The failure reaches the caller whose append started the pass. The text "a" is gone: it isn't
    // put back or tried again.
    EXPECT_THROW(runSync(std::move(first)), std::runtime_error);
    EXPECT_FALSE(file->writing());
    EXPECT_EQ(file->pending(), QStringLiteral("b")) << "text queued during the failed write waits for the next append";

    // Starts a new pass, which also takes the waiting "b" and puts it ahead of "c".
    runSync(file->appendExecutionLogs(QStringLiteral("c")));
    EXPECT_EQ(readFile(path), QByteArray("bc"));
    EXPECT_FALSE(file->writing());
}

TEST_F(SessionLogFileTest, APassFinishesWhenTheSessionDropsTheFile)
{
    auto file = makeFile();
    auto first = file->appendExecutionLogs(QStringLiteral("before close\n"));
    auto last = file->appendExecutionLogs(QStringLiteral("final flush\n"));
    // The first write is still in its pause and "final flush" is only queued, so the pass must
    // keep what it needs alive without the SessionLogFile object.
    file.reset();
    runSync(std::move(first));
    EXPECT_EQ(readFile(path), QByteArray("before close\nfinal flush\n"));
}

TEST(SessionLogFileWriterTest, TheFileWriterAppendsPrivatelyAndReportsFailures)
{
    QTemporaryDir dir;
    // No writer is set here, so the built-in one is tested.
    SessionLogFile file;
    file.enabled = true;
    file.path = dir.path() + QStringLiteral("/session.log");
    runSync(file.appendExecutionLogs(QStringLiteral("line 1\n")));
    runSync(file.appendExecutionLogs(QStringLiteral("line 2 \u4e2d\n")));
    EXPECT_EQ(readFile(file.path), QByteArray("line 1\nline 2 \xe4\xb8\xad\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.path).constData(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The missing parent folder makes opening fail, and the exception has to carry the system's
    // own reason.
    file.path = dir.path() + QStringLiteral("/no/such/folder/x.log");
    try {
        runSync(file.appendExecutionLogs(QStringLiteral("x")));
        ADD_FAILURE() << "the write did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("No such file or directory"))) << e.what();
    }
    EXPECT_FALSE(file.writing());
}

TEST(SessionLogFileWriterTest, EveryFailedWriteIsReportedHoweverFastItFails)
{
    // The write can fail before its pass gets to wait for it.
    QTemporaryDir dir;
    SessionLogFile file;
    file.enabled = true;
    file.path = dir.path() + QStringLiteral("/no/such/folder/x.log");
    int reported = 0;
    // Whether the write fails before or after the pass starts waiting is a matter of timing, so
    // many rounds are run to meet both orders. A single lost failure makes the count fall short of
    // 500.
    for (int i = 0; i < 500; ++i) {
        try {
            runSync(file.appendExecutionLogs(QStringLiteral("x\n")));
        } catch (const std::runtime_error&) {
            ++reported;
        }
    }
    EXPECT_EQ(reported, 500);
    EXPECT_FALSE(file.writing());
}

// The session switches its log to a new file while a pass is writing: what was
// appended before the switch still belongs to the old file.
TEST_F(SessionLogFileTest, TextAppendedBeforeASwitchStaysWithTheOldFile)
{
    const QString newPath = dir.path() + QStringLiteral("/R1_exec_2.log");
    auto file = makeFile();
    auto first = file->appendExecutionLogs(QStringLiteral("old 1\n"));
    ASSERT_TRUE(file->writing());
    auto second = file->appendExecutionLogs(QStringLiteral("old 2\n"));
    // Changed during the first write, with "old 2" still queued: each queued text has to remember
    // the path that was valid when it was appended.
    file->path = newPath;
    auto third = file->appendExecutionLogs(QStringLiteral("new 1\n"));
    auto fourth = file->appendExecutionLogs(QStringLiteral("new 2\n"));
    // pending() joins the texts in order, whichever file they belong to.
    EXPECT_EQ(file->pending(), QStringLiteral("old 2\nnew 1\nnew 2\n"));
    runSync(std::move(first));

    // A batch ends where the path changes, so "old 2" is written alone and the two new texts go
    // out together.
    EXPECT_EQ(readFile(path), QByteArray("old 1\nold 2\n"));
    EXPECT_EQ(readFile(newPath), QByteArray("new 1\nnew 2\n"));
    // Texts for one file are still batched into one write.
    EXPECT_EQ(log.writes, QList<QByteArray>({"old 1\n", "old 2\n", "new 1\nnew 2\n"}));

    // Switching back continues the old file.
    file->path = path;
    runSync(file->appendExecutionLogs(QStringLiteral("old 3\n")));
    EXPECT_EQ(readFile(path), QByteArray("old 1\nold 2\nold 3\n"));
}

// A burst far larger than what is handed to the writer at once, made in
// place block by block without the event loop turning in between: every
// byte reaches the file, in order.
TEST(SessionLogFileWriterTest, ALongBurstReachesTheFileWholeAndInOrder)
{
    QTemporaryDir dir;
    SessionLogFile file;
    file.enabled = true;
    file.path = dir.path() + QStringLiteral("/burst.log");
    QByteArray expected;
    bool failed = false;
    for (int block = 0; block < 600; ++block) {
        QByteArray text;
        for (int line = 0; line < 100; ++line) {
            // The number of x runs from 0 to 39 with the block number, so block sizes vary and
            // don't line up with a fixed chunk size. Lines average about 40 bytes, and 60000 of
            // them make roughly 2.4 MB.
            text += QByteArray("block ") + QByteArray::number(block) + " line " + QByteArray::number(line)
                    + " \xc3\xa9" + QByteArray(block % 40, 'x') + "\n";
        }
        expected += text;
        // The room asked for is larger than what is written, as when lines are read from the emulator.
        file.appendInPlace(
            text.size() * 2,
            [&text](char* out) {
                std::memcpy(out, text.constData(), static_cast<size_t>(text.size()));
                // The returned end pointer tells how much of the room was used, here half of it;
                // the rest mustn't reach the file.
                return out + text.size();
            },
            [&failed](const QString&) { failed = true; });
    }
    EXPECT_GT(expected.size(), 2 * 1024 * 1024);
    // Waiting lets the event loop turn, which the writes need in order to finish.
    ASSERT_TRUE(waitUntil([&] { return !file.writing(); }));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(file.pending().isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of text.
    EXPECT_TRUE(readFile(file.path) == expected);
}
