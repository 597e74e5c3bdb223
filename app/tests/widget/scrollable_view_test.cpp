/*
 * Checks the text viewer from its arithmetic up to the widget. ScrollThumbs, which turns scroll
 * offsets into thumb positions and back, and CliDataLayout, which counts lines and measures the
 * gutter and the content, are tested with plain numbers and need no application. CliDataView joins
 * both over a TextEditingController, so its tests create the application first. There a change of
 * the controller's text or a drag of a thumb must show in the one text area and in the thumbs.
 */
#include "widget/kit_test_support.h"

#include "widget/scrollable_view.h"
#include "widget/text_editing_controller.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

TEST(ScrollThumbsTest, ThumbLengthsAndDragTable)
{
    ScrollThumbs thumbs;
    // Visible 100 of 200 px wide; 100 of 100 px high (everything fits).
    thumbs.setExtents(100, 100, 0, 100, 0, 0);
    // The thumb has the same share of the view as the view has of the content: 100 * 100 / 200 =
    // 50.
    EXPECT_DOUBLE_EQ(thumbs.scrollbarWidth(), 50);
    EXPECT_TRUE(thumbs.horizontalShown());
    EXPECT_FALSE(thumbs.verticalShown());
    struct Drag {
        const char* name;
        double from; // thumb offset
        double delta;
        std::optional<double> offset;
    };
    // A drag adds delta to the thumb's offset and scales by content over view, here 200 / 100: 0 +
    // 25 gives 50. Below the start it is held at 0. At the other end, 50 plus the thumb's 50 just
    // reaches the edge at 100, while 51 would pass it and gives no offset at all.
    const Drag drags[] = {
        {"to the start", 10, -20, 0.0},
        {"half-way", 0, 25, 50.0},
        {"right end meets the edge: scrolled to the end", 0, 50, 100.0},
        {"past the end: nothing", 0, 51, std::nullopt},
        {"further past: nothing", 40, 30, std::nullopt},
    };
    for (const Drag& d : drags) {
        // Set by hand for each case, so that no case depends on the drag before it.
        thumbs.horizontal = d.from;
        EXPECT_EQ(thumbs.dragHorizontal(d.delta), d.offset) << d.name;
    }
    // The way back: the content's offset 100 puts the thumb at 100 * 100 / 200 = 50.
    thumbs.horizontalScrolled(100);
    EXPECT_DOUBLE_EQ(thumbs.horizontal, 50);
}

TEST(ScrollThumbsTest, VerticalKeepsItsReserve)
{
    ScrollThumbs thumbs;
    EXPECT_TRUE(thumbs.setExtents(100, 0, 0, 130, 390, 0)); // 520 px of content
    // The share of the view is 130 * 130 / 520 = 32.5, and the reserve of 30 makes it 62.5.
    EXPECT_DOUBLE_EQ(thumbs.scrollbarHeight(), 130.0 * 130 / 520 + 30);
    EXPECT_TRUE(thumbs.verticalShown());
    EXPECT_FALSE(thumbs.horizontalShown());
    thumbs.verticalScrolled(390);
    // Offsets scale by 100 / 520, not by 130 / 520: 390 gives 75. The drag below uses the same
    // scale the other way, so 10 gives 52.
    EXPECT_DOUBLE_EQ(thumbs.vertical, 390.0 * 100 / 520);
    thumbs.vertical = 0;
    EXPECT_EQ(thumbs.dragVertical(10), std::optional<double>(10.0 * 520 / 100));
    EXPECT_EQ(thumbs.dragVertical(1000), std::nullopt);
    // Only the last argument differs from the first call, and the result is false where that call
    // gave true.
    EXPECT_FALSE(thumbs.setExtents(100, 0, 0, 130, 390, 100));
}

TEST(CliDataLayoutTest, LinesGutterAndContent)
{
    struct Case {
        const char* name;
        QString text;
        int lines;
        int digits;
    };
    // CR LF counts as one break, so "a\r\nb\rc" has three lines. The gutter has room for at least
    // two digits, even for no lines, and grows to three for 120.
    const Case cases[] = {
        {"empty", QString(), 0, 2},
        {"one line", QStringLiteral("abc"), 1, 2},
        {"final break starts no line", QStringLiteral("a\nb\n"), 2, 2},
        {"CR LF and CR", QStringLiteral("a\r\nb\rc"), 3, 2},
        {"7 lines", QStringLiteral("l\n").repeated(7), 7, 2},
        {"120 lines", QStringLiteral("l\n").repeated(120), 120, 3},
    };
    for (const Case& c : cases) {
        CliDataLayout layout(QSizeF(8, 17));
        layout.setText(c.text);
        EXPECT_EQ(layout.lineCount(), c.lines) << c.name;
        EXPECT_EQ(CliDataLayout::gutterDigits(layout.lineCount()), c.digits) << c.name;
        // With characters 8 wide, two digits give 10 + 16 + 4 = 30 and three give 38. The height
        // keeps its extra 30 even without lines.
        EXPECT_DOUBLE_EQ(layout.gutterWidth(), 10 + c.digits * 8 + 4) << c.name;
        EXPECT_DOUBLE_EQ(layout.contentHeight(), c.lines * 17 + 30) << c.name;
    }
    EXPECT_EQ(CliDataLayout::lineNumbers(3), QStringLiteral("1 \n2 \n3"));
    EXPECT_EQ(CliDataLayout::lineNumbers(0), QString());
}

TEST(CliDataLayoutTest, LongestLineNeverShrinks)
{
    CliDataLayout layout(QSizeF(8, 17));
    layout.setText(QString());
    EXPECT_EQ(layout.longestLine(), 1);
    layout.setText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(layout.longestLine(), 200);
    layout.setText(QStringLiteral("ab\ncd"));
    // The longest line is kept from the earlier text, so the width stays at 30 + 1600 + 20 = 1650
    // although no line is now longer than two characters.
    EXPECT_EQ(layout.longestLine(), 200);
    EXPECT_DOUBLE_EQ(layout.contentWidth(), layout.gutterWidth() + 200 * 8 + 20);
}

TEST(CliDataViewTest, TabsBecomeBlanksInTheCallersText)
{
    testing_support::ensureAppCreated();
    // Building the view is enough to rewrite the controller's text, so a caller who needs the tabs
    // must keep a copy.
    TextEditingController controller(QStringLiteral("a\tb"));
    CliDataView view(&controller);
    EXPECT_EQ(controller.text(), QStringLiteral("a    b"));
    EXPECT_EQ(view.textArea()->toPlainText(), QStringLiteral("a    b"));
}

TEST(CliDataViewTest, ThumbsFollowTheOneTextView)
{
    testing_support::ensureAppCreated();
    TextEditingController controller(QStringLiteral("a\n").repeated(40000));
    CliDataView view(&controller);
    view.resize(400, 300);
    view.show();
    // The visibility checks and the scroll range below need a view that is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.layoutInfo().lineCount(), 40000);
    EXPECT_TRUE(view.verticalThumb()->isVisible());
    EXPECT_FALSE(view.horizontalThumb()->isVisible());
    EXPECT_LT(view.textArea()->height(), 400); // the text scrolls inside one view
    const int before = view.textArea()->verticalScrollBar()->value();
    view.dragVerticalThumb(50);
    EXPECT_GT(view.textArea()->verticalScrollBar()->value(), before);
    const double thumbTop = view.thumbs().vertical;
    EXPECT_GT(thumbTop, 0);
    view.dragVerticalThumb(10000); // past the end: nothing
    EXPECT_DOUBLE_EQ(view.thumbs().vertical, thumbTop);
    // The thumb must be gone at once: no events are processed between the new text and the check.
    controller.setText(QStringLiteral("short"));
    EXPECT_FALSE(view.verticalThumb()->isVisible());
}

} // namespace
