// The find bar: what it hands its callbacks, "No more result." after a miss,
// and the text and toggles that outlive a closed bar.

#include "view/find_box.h"

#include "app.h"
#include "support/test_support.h"
#include "widget/text_editing_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FindBoxTest, SearchesWithTheTrimmedTextAndShowsAMiss)
{
    testing_support::ensureAppCreated();
    QList<FindBoxOption> asked;
    bool answer = true;
    // One callback serves both directions. It captures by reference, so changing answer later
    // turns the same bar's next search into a miss.
    auto search = [&](const FindBoxOption& option) {
        asked.append(option);
        return answer;
    };
    int closed = 0;
    auto bar = std::make_unique<FindBox>(search, search, [&closed] { ++closed; });
    bar->show();
    EXPECT_TRUE(bar->found());
    EXPECT_FALSE(bar->noMoreLabel()->isVisibleTo(bar.get()));
    EXPECT_EQ(bar->previousButton()->toolTip(), QStringLiteral("Find Previous"));
    EXPECT_EQ(bar->nextButton()->toolTip(), QStringLiteral("Find Next"));
    EXPECT_EQ(bar->closeButton()->toolTip(), QStringLiteral("Close"));

    // An empty (or blank) text asks nothing.
    bar->lineEdit()->setText(QStringLiteral("   "));
    // The three blanks stay in the field after this key press, and the typing below is added
    // behind them.
    QTest::keyClick(bar->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty());

    // The field now holds "   ip " while the callback gets "ip": trimming applies to what is
    // searched, not to what is kept.
    QTest::keyClicks(bar->lineEdit(), QStringLiteral("ip "));
    QTest::mouseClick(bar->matchCaseButton(), Qt::LeftButton);
    QTest::keyClick(bar->lineEdit(), Qt::Key_Return);
    // One entry also shows that clicking the match-case button did not start a search by itself.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).text, QStringLiteral("ip"));
    EXPECT_TRUE(asked.at(0).matchCase);
    EXPECT_FALSE(asked.at(0).wholeWord);

    answer = false;
    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->found());
    EXPECT_EQ(bar->noMoreLabel()->text(), QStringLiteral("No more result."));
    EXPECT_TRUE(bar->noMoreLabel()->isVisibleTo(bar.get()));
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    // Closing only calls the callback; the bar object lives on until the test replaces it.
    EXPECT_EQ(closed, 1);

    // A new bar starts found, with the run's text and toggles.
    bar = std::make_unique<FindBox>(search, search, [] {});
    // The earlier miss belongs to the old bar and is not carried over, unlike the untrimmed text
    // and the toggles.
    EXPECT_TRUE(bar->found());
    EXPECT_EQ(bar->lineEdit()->text(), QStringLiteral("   ip "));
    EXPECT_TRUE(bar->matchCaseButton()->isChecked());
    EXPECT_FALSE(bar->wholeWordButton()->isChecked());
    // The toggle outlives its bar, so it is switched off again to keep later tests from starting
    // with match case on.
    QTest::mouseClick(bar->matchCaseButton(), Qt::LeftButton);
    EXPECT_FALSE(FindBox::matchCase());
}

// Wires the bar to the application's own find manager, as opposed to a test callback. With text
// present, a search in either direction must come back as a miss.
TEST(FindBoxTest, WithoutASessionTheBarShowsNoMoreResult)
{
    testing_support::ensureAppCreated();
    FindMgr* find = app.findMgr;
    FindBox bar([find](const FindBoxOption& o) { return find->onFindPrevious(o); },
                [find](const FindBoxOption& o) { return find->onFindNext(o); }, [find] { find->onFindClose(); });
    bar.lineEdit()->setText(QStringLiteral("ip"));
    bar.findNext();
    EXPECT_FALSE(bar.found());
    bar.findPrevious();
    EXPECT_FALSE(bar.found());
}

TEST(FindBoxTest, EscapeInTheFieldClosesTheBar)
{
    testing_support::ensureAppCreated();
    int closed = 0;
    auto search = [](const FindBoxOption&) { return true; };
    auto bar = std::make_unique<FindBox>(search, search, [&closed] { ++closed; });
    bar->show();
    // An ordinary key goes first to show that Escape, not just any key press, runs the close
    // callback. The field's text is not checked, since it may hold what an earlier bar left.
    QTest::keyClick(bar->lineEdit(), Qt::Key_A);
    EXPECT_EQ(closed, 0);
    QTest::keyClick(bar->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

} // namespace
