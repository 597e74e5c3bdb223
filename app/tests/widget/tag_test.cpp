/*
 * Tests single tag chips, the control that shows the last tag with a "more" chip beside it, and
 * the floating list with all tags. A manual clock is passed in as timer factory, so a wait ends
 * when a test calls fire(), whose result tells how many waits ended. This lets the tests check
 * hover and removal delays without real waiting. The controls of one test share a single floating
 * list, so opening it from one control closes what another had opened.
 */
#include "widget/kit_test_support.h"
#include "widget/manual_timer.h"

#include "widget/tag.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace {

// User and time are fixed. The hour 15 makes the tooltip prove its 12-hour form, "3:04:05 PM".
TagInfo tag(const QString& id, const QString& name, TagType type = TagType::manual, const QString& desc = {})
{
    TagInfo t;
    t.id = id;
    t.tagName = name;
    t.type = type;
    t.tagDesc = desc;
    t.opUser = QStringLiteral("admin");
    t.opTime = QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5));
    return t;
}

// A coroutine without any wait, so its task already holds the answer when onDelete returns it.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

TEST(TagTest, TooltipLines)
{
    EXPECT_EQ(Tag::tooltipText(tag(QStringLiteral("1"), QStringLiteral("core"), TagType::auto_)),
              QStringLiteral("Tag: core\nType: Automatic Tag\nDescription: No Description\nCreator: admin\n"
                             "Create Time: 2024-01-31 3:04:05 PM"));
    EXPECT_TRUE(Tag::tooltipText(tag(QStringLiteral("1"), QStringLiteral("x"), TagType::manual, QStringLiteral("d")))
                    .contains(QStringLiteral("Type: Manual Tag\nDescription: d\n")));
}

// The limit counts the name's own characters and the dots come on top: 16 letters at limit 5 give
// 5 letters plus "...", 8 characters in all. A name exactly as long as the limit stays whole.
TEST(TagTest, NamesCutAtTheirLength)
{
    struct Case {
        QString name;
        int max;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("abcdefghijklmnop"), 5, QStringLiteral("abcde...")},
        {QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {QStringLiteral("abcdefghijklmnop"), 15, QStringLiteral("abcdefghijklmno...")},
        {QStringLiteral("abcdefghijklmno"), 15, QStringLiteral("abcdefghijklmno")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tag::ellipses(tag(QStringLiteral("1"), c.name), c.max), c.shown) << c.name.toStdString();
    }
}

TEST(TagTest, BadgeOnlyForManualTagsAfterTheRest)
{
    testing_support::ensureAppCreated();
    kit_test::ManualClock clock;
    // This tag does have a delete callback, so the missing badge is due to its type alone.
    Tag automatic(tag(QStringLiteral("1"), QStringLiteral("a"), TagType::auto_), 5, [] {}, clock.factory());
    automatic.pointerEntered();
    clock.fire();
    EXPECT_FALSE(automatic.badgeShown());
    EXPECT_EQ(automatic.badge(), nullptr);

    int deleted = 0;
    Tag manual(tag(QStringLiteral("2"), QStringLiteral("m")), 5, [&] { ++deleted; }, clock.factory());
    manual.show();
    manual.pointerEntered();
    EXPECT_FALSE(manual.badgeShown());
    // Entering only starts the wait; the badge appears when it ends. The result 1 means that one
    // such wait was running.
    EXPECT_EQ(clock.fire(Tag::badgeDelay), 1);
    EXPECT_TRUE(manual.badgeShown());
    QTest::mouseClick(manual.badge(), Qt::LeftButton);
    EXPECT_EQ(deleted, 1);
    manual.pointerLeft();
    EXPECT_FALSE(manual.badgeShown());
    // Left before the wait ended: nothing shows.
    manual.pointerEntered();
    manual.pointerLeft();
    // Leaving has cancelled the wait, so no timer is left to fire.
    EXPECT_EQ(clock.fire(), 0);
    EXPECT_FALSE(manual.badgeShown());

    // The opposite case: a manual tag, but with an empty callback, gets no badge either.
    Tag noDelete(tag(QStringLiteral("3"), QStringLiteral("n")), 5, {}, clock.factory());
    EXPECT_EQ(noDelete.badge(), nullptr);
}

class MultiTagTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureAppCreated();
        window = kit_test::shownWindow();
        row = new QHBoxLayout(window.get());
        floating = std::make_unique<FloatingTagList>(clock.factory());
    }

    // The control works on the caller's list through the pointer, so a confirmed delete changes
    // that list, and the list must live as long as the control uses it. The layout gives the
    // control to the window, which deletes it.
    MultiTag* make(QList<TagInfo>* tags, bool answerYes)
    {
        MultiTagOptions options;
        options.floatingList = floating.get();
        options.timerFactory = clock.factory();
        // The flag is captured by value because the callback runs after make() has returned.
        options.onDelete = [this, answerYes](QString id) {
            asked << id;
            return answer(answerYes);
        };
        auto* multi = new MultiTag(tags, options);
        row->addWidget(multi);
        multi->show();
        return multi;
    }

    QStringList names(const QList<Tag*>& chips)
    {
        QStringList out;
        for (Tag* t : chips) {
            out << t->nameLabel()->text();
        }
        return out;
    }

    // The order of these members matters: they are destroyed from last to first. The window goes
    // with its controls before the floating list they point to, and the clock that made the timers
    // goes after both.
    kit_test::ManualClock clock;
    std::unique_ptr<FloatingTagList> floating;
    std::unique_ptr<QWidget> window;
    QHBoxLayout* row = nullptr;
    QStringList asked;
};

TEST_F(MultiTagTest, LastTagAndFloatingListOfAll)
{
    QList<TagInfo> tags{tag("1", "first-tag-name"), tag("2", "second"), tag("3", "third-of-three")};
    MultiTag* multi = make(&tags, true);
    ASSERT_NE(multi->lastChip(), nullptr);
    // The control shows the last tag, not the first, and cuts its name after 5 characters. The
    // floating list below shows the same 14-character name whole.
    EXPECT_EQ(multi->lastChip()->nameLabel()->text(), QStringLiteral("third..."));
    ASSERT_NE(multi->moreChip(), nullptr);
    multi->moreEntered(QPoint(100, 200));
    EXPECT_EQ(floating->shown(), nullptr);
    EXPECT_EQ(clock.fire(Tag::badgeDelay), 1);
    ASSERT_NE(floating->shown(), nullptr);
    EXPECT_EQ(floating->shown()->pos(), QPoint(120, 150)); // 20 right, half of 100 up
    EXPECT_EQ(names(multi->floatingTags()),
              (QStringList{"first-tag-name", "second", "third-of-three"}));
    // Onto the list within 500 ms: it stays; off it: removed 500 ms later.
    multi->moreLeft();
    // Leaving the chip only starts the removal wait, and the list is still there. cancelRemoval()
    // ends that wait, so the next fire() finds none.
    EXPECT_EQ(clock.active(FloatingTagList::removalDelay), 1);
    floating->cancelRemoval();
    EXPECT_EQ(clock.fire(FloatingTagList::removalDelay), 0);
    EXPECT_NE(floating->shown(), nullptr);
    floating->scheduleRemoval();
    EXPECT_EQ(clock.fire(FloatingTagList::removalDelay), 1);
    EXPECT_EQ(floating->shown(), nullptr);
}

TEST_F(MultiTagTest, OneFloatingListForAllControls)
{
    QList<TagInfo> first{tag("1", "a"), tag("2", "b")};
    QList<TagInfo> second{tag("3", "c"), tag("4", "d")};
    MultiTag* a = make(&first, true);
    MultiTag* b = make(&second, true);
    a->moreEntered(QPoint(10, 10));
    clock.fire(Tag::badgeDelay);
    QWidget* firstList = floating->shown();
    ASSERT_NE(firstList, nullptr);
    b->moreEntered(QPoint(50, 10));
    clock.fire(Tag::badgeDelay);
    EXPECT_NE(floating->shown(), firstList);
    EXPECT_EQ(names(b->floatingTags()), (QStringList{"c", "d"}));
    // The old list is still read here, after its replacement, so replacing it must hide it and not
    // delete it on the spot.
    EXPECT_FALSE(firstList->isVisible());
}

TEST_F(MultiTagTest, DeleteKeepsTheTagOnNoAndRemovesItOnYes)
{
    for (bool yes : {false, true}) {
        QList<TagInfo> tags{tag("1", "a"), tag("2", "b"), tag("3", "c")};
        MultiTag* multi = make(&tags, yes);
        multi->moreEntered(QPoint(10, 10));
        clock.fire(Tag::badgeDelay);
        ASSERT_NE(floating->shown(), nullptr);
        // The fixture keeps asked across both passes of the loop, so the first pass's entry has to
        // go.
        asked.clear();
        multi->deleteAt(1);
        // The list closes as soon as the delete is asked for, whatever the answer.
        EXPECT_EQ(floating->shown(), nullptr) << "yes " << yes;
        EXPECT_EQ(asked, QStringList{QStringLiteral("2")});
        // On yes this waits up to 2 seconds for the removal. On no the condition should not come
        // true, and the 50 ms give a wrong removal time to show.
        testing_support::waitUntil([&] { return tags.size() == 2; }, yes ? 2000 : 50);
        EXPECT_EQ(tags.size(), yes ? 2 : 3) << "yes " << yes;
        EXPECT_EQ(floating->shown(), nullptr);
    }
}

// The "more" chip needs at least two tags: none gives no chip at all, and one gives just the last
// chip.
TEST_F(MultiTagTest, NoTagsDrawNothing)
{
    QList<TagInfo> none;
    MultiTag* multi = make(&none, true);
    EXPECT_EQ(multi->lastChip(), nullptr);
    EXPECT_EQ(multi->moreChip(), nullptr);
    QList<TagInfo> one{tag("1", "only")};
    MultiTag* single = make(&one, true);
    EXPECT_NE(single->lastChip(), nullptr);
    EXPECT_EQ(single->moreChip(), nullptr);
}

} // namespace
