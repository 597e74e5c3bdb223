// The batch command bar with real sessions through our plink to the
// simulated device: what each target's paste path receives, the targets, the
// history keys and the focus after a send.

#include "view/tab_test_env.h"

#include "mgr/command_mgrs.h"
#include "putty/putty_client.h"
#include "support/data_connection.h"
#include "view/batch_command_view.h"
#include "view/view_select_connection.h"
#include "widget/tq/tq_controls.h"
#include "widget/manual_timer.h"

#include <termweave/terminal/terminal.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

using tab_test::runSync;
using tab_test::waitUntil;

namespace {

// Forgets what earlier tests chose and sent: the manager lives for the run.
void resetBatchState()
{
    BatchCommandMgr& mgr = *app.batchCmdMgr;
    mgr.setAllConnection(true);
    // With no entries, index 0 is the place after the last one, so the list and the index are
    // reset together.
    mgr.historySent.clear();
    mgr.historyIndex = 0;
}

// The texts a session's paste path received, in order.
class PasteLog : public PuttyTerminalAddon {
public:
    // The list is shared with the test, so it can still be read after the terminal has dropped the
    // add-on.
    explicit PasteLog(std::shared_ptr<QStringList> out) : _out(std::move(out)) {}
    void onPaste(const QString& text) override { _out->append(text); }

private:
    std::shared_ptr<QStringList> _out;
};

// Hands the add-on to the session's terminal and returns the list it fills. One list entry stands
// for one paste call, so tests can tell no call from a call with other text.
std::shared_ptr<QStringList> logPastes(Connection* connection)
{
    auto out = std::make_shared<QStringList>();
    connection->terminal->use(std::make_unique<PasteLog>(out));
    return out;
}

// Makes control characters readable in failure messages. The text is taken by value because
// replace() changes the string in place.
QString visible(QString text)
{
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QChar(0x1b), QStringLiteral("ESC"));
}

// Uses logged-in sessions, so a test can check the pasted payload and also the device's answer on
// the screen.
class BatchCommandBarTest : public tab_test::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        resetBatchState();
    }
    void TearDown() override
    {
        // `bar` is a QPointer, so this does nothing when no bar was made or when its parent has
        // already deleted it.
        delete bar;
        resetBatchState();
        // The picker is set on the class and not on one bar, so it would outlast the test.
        BatchCommandView::setTargetPicker({});
        SessionTest::TearDown();
    }
    BatchCommandView* makeBar()
    {
        bar = new BatchCommandView(clock.factory(), tabs->window.get());
        tabs->window->layout()->addWidget(bar);
        bar->show();
        return bar;
    }
    // Sends as a user does, with Return in the field, so the handling of the field and the history
    // runs too.
    void type(const QString& text)
    {
        bar->field()->setText(text);
        QTest::keyClick(bar->field(), Qt::Key_Return);
    }

    kit_test::ManualClock clock;
    QPointer<BatchCommandView> bar;
};

TEST_F(BatchCommandBarTest, PayloadsReachLiveAndDisconnectedTargets)
{
    // A fatal assertion inside a helper ends just that helper. The macro makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    Connection* gone = open(directData(QStringLiteral("R2")));
    ASSERT_NE(gone, nullptr);
    ASSERT_NO_FATAL_FAILURE(logIn(gone));
    // This session is logged in first and then dropped, so it has a working terminal but no live
    // connection.
    runSync(gone->disconnect(), 15000);
    // Waits until the status is neither connected nor connecting, so the session counts as
    // disconnected when the rows run.
    ASSERT_TRUE(waitUntil([gone] {
        const PuttyClientStatus s = gone->terminal->puttyClient().status();
        return s != PuttyClientStatus::emConnected && s != PuttyClientStatus::emConnecting;
    }, 15000));
    const QList<Connection*> sessions = app.connectionMgr->connections();
    QList<std::shared_ptr<QStringList>> pastes;
    // The lists are built in the order of `sessions`, and the index i stands for the same session
    // in both from here on.
    for (Connection* c : sessions) {
        pastes.append(logPastes(c));
    }
    makeBar();

    struct Row {
        const char* name;
        QString typed;
        QString live;         // what each live session receives; empty = nothing sent
        QString disconnected; // what the disconnected one receives
        QString fieldAfter;
        QStringList history;
    };
    // Semicolons become line feeds, and a live session gets one more at the end, which the
    // disconnected one does not. For "show run " the trailing space is sent, while the history
    // keeps the trimmed "show run". The history column adds up from row to row, so the order of
    // the rows matters.
    const QList<Row> rows{
        {"two commands joined", "show version;show terminal", "show version\nshow terminal\n",
         "show version\nshow terminal", "", {"show version;show terminal"}},
        {"only separators send nothing", ";;", "", "", ";;", {"show version;show terminal"}},
        {"one space has no line feed", " ", " ", " ", "", {"show version;show terminal"}},
        {"trailing space kept", "show run ", "show run \n", "show run ",
         "", {"show version;show terminal", "show run"}},
    };
    for (const Row& row : rows) {
        // The lists collect across sends, so they are emptied to leave the pastes of this row
        // alone.
        for (const auto& p : pastes) {
            p->clear();
        }
        type(row.typed);
        for (int i = 0; i < sessions.size(); ++i) {
            const QString expected = sessions.at(i) == gone ? row.disconnected : row.live;
            // An empty expectation means no paste call at all, which differs from one call with an
            // empty text.
            const QStringList want = expected.isEmpty() ? QStringList() : QStringList{expected};
            EXPECT_EQ(*pastes.at(i), want) << row.name << " session " << i << ": "
                                           << visible(pastes.at(i)->join(QStringLiteral("|"))).toStdString();
        }
        EXPECT_EQ(bar->field()->text(), row.fieldAfter) << row.name;
        EXPECT_EQ(app.batchCmdMgr->historySent, row.history) << row.name;
        // The device's version text on the screen proves that the live sessions ran the command
        // and did not just receive it.
        if (QString(row.name) == QLatin1String("two commands joined")) {
            for (Connection* c : sessions) {
                if (c != gone) {
                    EXPECT_TRUE(screenHas(c, QStringLiteral("Version 15.2(4)E10"))) << c->connectionData.name.toStdString();
                }
            }
        }
    }

    // The host switches bracketed paste on: that terminal wraps the text.
    gone->terminal->terminal().write(std::string_view("\x1b[?2004h"));
    for (const auto& p : pastes) {
        p->clear();
    }
    type(QStringLiteral("show clock"));
    for (int i = 0; i < sessions.size(); ++i) {
        // The markers ESC[200~ and ESC[201~ enclose the payload in the one terminal that was
        // switched. The live sessions still get the plain text with its line feed.
        const QString expected = sessions.at(i) == gone ? QStringLiteral("\x1b[200~show clock\x1b[201~")
                                                        : QStringLiteral("show clock\n");
        // The pieces are joined, so this checks the whole text and not how many calls brought it.
        EXPECT_EQ(pastes.at(i)->join(QString()), expected) << "session " << i;
    }

    // Last, since a return typed into a disconnected session logs it in again.
    for (const auto& p : pastes) {
        p->clear();
    }
    type(QString());
    for (int i = 0; i < sessions.size(); ++i) {
        // An empty field sends a bare carriage return, with no line feed added for live sessions.
        // The switched terminal wraps it like other text.
        const QString expected = sessions.at(i) == gone ? QStringLiteral("\x1b[200~\r\x1b[201~") : QStringLiteral("\r");
        EXPECT_EQ(pastes.at(i)->join(QString()), expected) << "empty text, session " << i;
    }
    EXPECT_EQ(bar->field()->text(), "");
    EXPECT_EQ(app.batchCmdMgr->historySent, (QStringList{"show version;show terminal", "show run", "show clock"}))
        << "an empty text adds nothing";
}

// Sessions made of connection data only: nothing is live, so every target
// receives the payload as typed.
class BatchTargetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        resetBatchState();
        window = kit_test::shownWindow();
        new QVBoxLayout(window.get());
        for (const char* name : {"A", "B", "C"}) {
            ConnectionData data;
            data.isLocal = true;
            data.name = QString::fromLatin1(name);
            Connection* c = testing_support::DataConnections::add(data);
            sessions.append(c);
            ids.append(c->connectionData.uniqueId());
            pastes.append(logPastes(c));
        }
        bar = new BatchCommandView(clock.factory(), window.get());
        window->layout()->addWidget(bar);
        bar->show();
    }
    void TearDown() override
    {
        // The bar is a child of the window, so it goes first, while the sessions it can refer to
        // still exist.
        window.reset();
        testing_support::DataConnections::clear();
        resetBatchState();
        BatchCommandView::setTargetPicker({});
    }
    void type(const QString& text)
    {
        bar->field()->setText(text);
        QTest::keyClick(bar->field(), Qt::Key_Return);
    }
    // Gives the indexes of sessions that received something, in index order and not in the order
    // of sending.
    QList<int> pastedSessions() const
    {
        QList<int> out;
        for (int i = 0; i < pastes.size(); ++i) {
            if (!pastes.at(i)->isEmpty()) {
                out.append(i);
            }
        }
        return out;
    }

    std::unique_ptr<QWidget> window;
    // The bar takes its timers from this clock. TearDown destroys the window, and the bar with it,
    // so the clock outlives the bar although it is declared after `window`.
    kit_test::ManualClock clock;
    BatchCommandView* bar = nullptr;
    QList<Connection*> sessions;
    QStringList ids;
    QList<std::shared_ptr<QStringList>> pastes;
};

TEST_F(BatchTargetsTest, ChosenSessionsInOrderAndTheLabel)
{
    EXPECT_EQ(bar->targetLabel(), "All Connections");
    EXPECT_EQ(BatchCommandView::targets(), sessions);

    // Chosen in reverse, C before A, to show that targets() keeps the order of the choice and not
    // that of the open sessions.
    bar->applyChoice({ids[2], ids[0]});
    EXPECT_EQ(bar->targetLabel(), "2 Connections");
    EXPECT_EQ(BatchCommandView::targets(), (QList<Connection*>{sessions[2], sessions[0]}));
    type(QStringLiteral("x"));
    // The choice was C then A, but pastedSessions() counts upward, hence 0 before 2.
    EXPECT_EQ(pastedSessions(), (QList<int>{0, 2}));

    bar->applyChoice({ids[1]});
    EXPECT_EQ(bar->targetLabel(), "1 Connection");

    // A choice of all three sessions, in any order, turns back into the "all" state, and the id
    // list is emptied.
    bar->applyChoice({ids[1], ids[0], ids[2]});
    EXPECT_EQ(bar->targetLabel(), "All Connections");
    EXPECT_TRUE(app.batchCmdMgr->allConnection);
    EXPECT_TRUE(app.batchCmdMgr->selectedConnections.isEmpty());
}

TEST_F(BatchTargetsTest, NoTargetSendsNothingAndKeepsTheText)
{
    // An empty choice means no target and must not be taken for "all connections".
    bar->applyChoice({});
    EXPECT_EQ(bar->targetLabel(), "0 Connection");
    type(QStringLiteral("show clock"));
    EXPECT_TRUE(pastedSessions().isEmpty());
    EXPECT_EQ(bar->field()->text(), "show clock");
    EXPECT_TRUE(app.batchCmdMgr->historySent.isEmpty());
}

TEST_F(BatchTargetsTest, ClosedSessionIsCountedButSkipped)
{
    bar->applyChoice({ids[0], ids[1]});
    // Session B closes; its id stays chosen.
    testing_support::DataConnections::remove(sessions[1]);
    // The label counts the chosen ids, here 2, while targets() looks up which of them are still
    // open and finds A alone.
    EXPECT_EQ(bar->targetLabel(), "2 Connections");
    EXPECT_EQ(BatchCommandView::targets(), QList<Connection*>{sessions[0]});
    type(QStringLiteral("show clock"));
    EXPECT_EQ(*pastes[0], QStringList{"show clock"}) << "not live: no line feed";
    // Still readable after the session has gone, because the test holds its own share of the list.
    EXPECT_TRUE(pastes[1]->isEmpty());
}

// A picker that notes where it started and answers with a fixed choice.
QStringList pickerSaw;
QStringList pickerAnswer;
// Answers without suspending, so chooseTargets() goes straight on to apply the choice. A test sets
// `pickerAnswer` before the call and reads `pickerSaw` after it.
QCoro::Task<std::optional<QStringList>> fixedPicker(QWidget*, QPoint, QStringList initial)
{
    pickerSaw = initial;
    co_return pickerAnswer;
}

TEST_F(BatchTargetsTest, PickerStartsFromEveryOpenSessionAndItsAnswerApplies)
{
    BatchCommandView::setTargetPicker(fixedPicker);
    pickerAnswer = {ids[1]};
    runSync(bar->chooseTargets());
    // In the "all" state the stored id list is empty, so the picker is given the ids of the open
    // sessions instead.
    EXPECT_EQ(pickerSaw, ids);
    EXPECT_EQ(bar->targetLabel(), "1 Connection");
    EXPECT_EQ(app.batchCmdMgr->selectedConnections, QStringList{ids[1]});
    pickerAnswer = {ids[2], ids[0]};
    runSync(bar->chooseTargets());
    EXPECT_EQ(pickerSaw, QStringList{ids[1]}) << "then from the chosen ids";
    // The answer C, A is stored in the order it was given.
    EXPECT_EQ(app.batchCmdMgr->selectedConnections, (QStringList{ids[2], ids[0]}));
}

TEST_F(BatchTargetsTest, TheTargetControlOpensTheSessionPicker)
{
    QTest::mouseClick(bar->targetButton(), Qt::LeftButton);
    SelectConnectionView* picker = nullptr;
    ASSERT_TRUE(waitUntil([&picker] {
        // The click hands back no pointer to the picker, so the test searches the application's
        // widgets until a visible one turns up.
        for (QWidget* w : QApplication::allWidgets()) {
            if ((picker = qobject_cast<SelectConnectionView*>(w)) && picker->isVisible()) {
                return true;
            }
        }
        return false;
    }));
    const QList<TextCheckBox*> boxes = picker->checkBoxes();
    // Box 0 stands for all sessions, so session i has box i + 1 and boxes[2] is B.
    ASSERT_EQ(boxes.size(), 4) << "All Connections and the three sessions";
    EXPECT_TRUE(boxes[0]->value()) << "all sessions chosen at first";
    // The user unticks B, then clicks outside the list.
    QTest::mouseClick(boxes[2], Qt::LeftButton, {}, QPoint(5, boxes[2]->height() / 2));
    // Lets queued work from the tick run before the next click closes the picker.
    QCoreApplication::processEvents();
    // The point (2, 2) lies on the picker itself but outside its list. Clicking there closes it
    // and applies the ticks, so A and C remain.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(waitUntil([this] { return bar->targetLabel() == QLatin1String("2 Connections"); }))
        << bar->targetLabel().toStdString();
    EXPECT_EQ(app.batchCmdMgr->selectedConnections, (QStringList{ids[0], ids[2]}));
}

TEST_F(BatchTargetsTest, HistoryKeysActOnReleaseAndKeepOneCopy)
{
    type(QStringLiteral("show clock"));
    type(QStringLiteral("show clock"));
    type(QStringLiteral("  show ip  "));
    // Three sends leave two entries: the repeated command is kept once, and the spaces around
    // "show ip" are trimmed.
    EXPECT_EQ(app.batchCmdMgr->historySent, (QStringList{"show clock", "show ip"}));
    // Index 2 is the place after the last of two entries, from where the first Up goes to entry 1.
    EXPECT_EQ(app.batchCmdMgr->historyIndex, 2);

    QLineEdit* field = bar->field();
    // Press and release are sent apart, where keyClick() would send both and hide which of them
    // moves the history.
    QTest::keyPress(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "") << "a press alone does nothing";
    EXPECT_EQ(app.batchCmdMgr->historyIndex, 2);
    QTest::keyRelease(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "show ip");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "show clock");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "show clock") << "at the first entry Up stays";
    EXPECT_EQ(app.batchCmdMgr->historyIndex, 0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "show ip");
    QTest::keyClick(field, Qt::Key_Down);
    // Down from the last entry leads to the empty place after it, so the field is cleared.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(app.batchCmdMgr->historyIndex, 2);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(app.batchCmdMgr->historyIndex, 2) << "never past the place after the last entry";
}

TEST_F(BatchTargetsTest, FocusReturnsToTheFieldAfterTheDelay)
{
    auto* other = new QLineEdit(window.get());
    window->layout()->addWidget(other);
    other->show();
    type(QStringLiteral("show clock"));
    // Moves the focus away after the send, so the later check cannot pass just because the field
    // had kept it.
    other->setFocus();
    // Asks the window for its focus widget, which does not depend on the window being the active
    // one on the screen.
    EXPECT_EQ(window->focusWidget(), other);
    EXPECT_EQ(clock.active(BatchCommandView::focusDelayMs), 1);
    // Firing the one pending timer stands in for the delay and gives the focus back to the field.
    EXPECT_EQ(clock.fire(BatchCommandView::focusDelayMs), 1);
    EXPECT_EQ(window->focusWidget(), bar->field());
}

} // namespace
