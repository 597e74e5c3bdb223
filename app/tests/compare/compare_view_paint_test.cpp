// How a compare pane paints its text, and how it keeps the pixels of a frame
// and paints again only the rows that changed: after any change the frame
// must be the one painted from nothing.

#include "compare/compare_controller.h"
#include "compare/compare_view.h"
#include "compare/text_layout_cache_v2.h"
#include "util/char_diff.h"

#include <termweave/frontend/terminal_view_controller.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

class CompareViewPaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        font.fontFamily = QStringLiteral("DejaVu Sans Mono");
        font.fontSize = 14;
        DiffResult result;
        for (int i = 0; i < 200; ++i) {
            const QString line = QStringLiteral("%1 interface GigabitEthernet0/%2 description uplink").arg(i).arg(i % 48);
            if (i % 7 == 3) {
                QString other = line;
                other[4] = QLatin1Char('#');
                result.lines.push_back({DiffType::changed, line, other, CharDiff::diff(line, other)});
            } else if (i % 11 == 5) {
                result.lines.push_back({DiffType::removed, line, {}, {}});
            } else {
                result.lines.push_back({DiffType::same, line, line, {}});
            }
        }
        controller.rebuildDiffView(result);
        pane = std::make_unique<CompareView>(&controller, &font, nullptr, CompareViewSide::Left);
        pane->resize(500, 300);
        pane->show();
        settle();
        // At the end, where the terminal's screen rows are the rows shown.
        termweave::Terminal& terminal = controller.terminalLeft;
        controller.setScrollOffsetFromTop(terminal.buffer().lineCount() - terminal.viewHeight());
        settle();
        first = terminal.getFirstVisibleLine();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QImage render(int scale = 1) const
    {
        QImage image(pane->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        pane->render(&image);
        return image;
    }

    // The same frame painted from nothing: an emptied cache leaves no
    // pixels to keep.
    QImage fresh(int scale = 1) const
    {
        textLayoutCacheV2().clear();
        return render(scale);
    }

    // Writes text over one screen row of the pane's terminal.
    void writeRow(int row, const char* text)
    {
        const std::string escape = "\x1b[" + std::to_string(row + 1) + ";1H" + text;
        controller.terminalLeft.write(std::string_view(escape));
    }

    CompareController controller;
    termweave::TerminalViewController font;
    std::unique_ptr<CompareView> pane;
    int first = 0; // the line shown in the top row
};

TEST_F(CompareViewPaintTest, EveryChangeShowsAsIfPaintedFromNothing)
{
    termweave::Terminal& terminal = controller.terminalLeft;
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool keepsRows; // most rows stay, so their pixels are copied
    };
    const Change changes[] = {
        {"a selection", [&] { terminal.selection.init({3, first + 2}); terminal.selection.update({12, first + 4}); }, true},
        {"the selection grown by a row", [&] { terminal.selection.update({12, first + 5}); }, true},
        {"the selection cleared", [&] { terminal.selection.clear(); }, true},
        {"one row rewritten", [&] { writeRow(4, "\x1b[1;31mshutdown\x1b[0m"); }, true},
        {"one row scrolled", [&] { controller.setScrollOffsetFromTop(first - 1); }, false},
        {"cells scrolled sideways", [&] { controller.leftOffset = 3; }, false},
        {"another theme",
         [&] {
             termweave::TerminalTheme theme = terminal.theme();
             theme.background = 0xFFF0F0E0;
             terminal.setTheme(theme);
         },
         false},
        {"a larger font",
         [&] {
             font.fontSize = 16;
             font.notify();
         },
         false},
        {"a resize", [&] { pane->resize(560, 340); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        render();
        const QImage before = render(); // now kept
        textLayoutCacheV2().resetCounts();
        EXPECT_TRUE(render() == before);
        EXPECT_EQ(textLayoutCacheV2().hits() + textLayoutCacheV2().misses(), 0u) << "an unchanged frame lays nothing out";
        EXPECT_GT(textLayoutCacheV2().kept(), 0u);

        change.apply();
        settle();
        textLayoutCacheV2().resetCounts();
        const QImage after = render();
        EXPECT_EQ(textLayoutCacheV2().kept() > 0, change.keepsRows);
        EXPECT_FALSE(after == before);
        EXPECT_TRUE(after == fresh());
    }
}

TEST_F(CompareViewPaintTest, KeptPixelsOfADenserScreenAreItsOwn)
{
    termweave::Terminal& terminal = controller.terminalLeft;
    for (const int scale : {2, 1, 2}) {
        SCOPED_TRACE(scale);
        const QImage before = fresh(scale);
        render(scale); // now kept
        terminal.selection.init({2, first + scale});
        terminal.selection.update({9, first + scale});
        textLayoutCacheV2().resetCounts();
        const QImage after = render(scale);
        EXPECT_GT(textLayoutCacheV2().kept(), 0u);
        EXPECT_FALSE(after == before);
        EXPECT_TRUE(after == fresh(scale));
        terminal.selection.clear();
    }
}

TEST_F(CompareViewPaintTest, UnderlinesLieUnderTheirOwnCells)
{
    const int row = 3;
    writeRow(row, "\x1b[4mabc\x1b[0m def");
    settle();
    const QImage image = fresh();
    const termweave::CellSize cell = pane->cellSize();
    const double top = row * cell.cellHeight;
    auto inked = [&](double left, double right, double from, double to) {
        for (int y = static_cast<int>(std::ceil(from)); y < static_cast<int>(to); ++y) {
            for (int x = static_cast<int>(std::ceil(left)); x < static_cast<int>(right); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    return true;
                }
            }
        }
        return false;
    };
    auto column = [&](int j) { return pane->gutterWidth() + j * cell.cellWidth; };
    // Below the baseline of letters without descenders only a line inks.
    const double baseline = top + QFontMetricsF(CompareFonts::from(font).base).ascent();
    const double bottom = top + cell.charHeight;
    EXPECT_TRUE(inked(column(0), column(3), baseline + 1, bottom));  // "abc"
    EXPECT_FALSE(inked(column(4), column(7), baseline + 1, bottom)); // "def"
    EXPECT_FALSE(inked(0, 5, top, top + cell.cellHeight));           // the gutter left of the numbers
}

// Stacked combining marks rise above their row into the one above, or
// reach below it into the one below, in a font that stacks them.
class CompareViewReachTest : public CompareViewPaintTest {
protected:
    void SetUp() override
    {
        CompareViewPaintTest::SetUp();
        if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans Mono"))) {
            GTEST_SKIP() << "Noto Sans Mono is not installed";
        }
        font.fontFamily = QStringLiteral("Noto Sans Mono");
        font.notify();
        settle();
    }

    static constexpr const char* tall = "E\xcc\x81\xcc\x81\xcc\x81\xcc\x81 E\xcc\xb3\xcc\xb3\xcc\xb3\xcc\xb3";
};

TEST_F(CompareViewReachTest, RowsThatReachIntoTheirNeighboursArePaintedWithThem)
{
    struct Case {
        const char* name;
        std::function<void()> apply;
    };
    termweave::Terminal& terminal = controller.terminalLeft;
    const Case cases[] = {
        // The rows painted again must show the marks reaching into them.
        {"the row above reselected",
         [&] {
             terminal.selection.init({0, first + 4});
             terminal.selection.update({6, first + 4});
         }},
        {"the row above rewritten", [&] { writeRow(4, "zzzzzzzz"); }},
        {"the row below rewritten", [&] { writeRow(6, "zzzzzzzz"); }},
        // Their own row painted again must leave none of their old pixels
        // in the rows around it.
        {"the marks' row rewritten", [&] { writeRow(5, "\x1b[2Kplain"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRow(5, tall);
        settle();
        const QImage withMarks = fresh();
        render(); // now kept
        textLayoutCacheV2().resetCounts();
        c.apply();
        settle();
        const QImage after = render();
        EXPECT_GT(textLayoutCacheV2().kept(), 0u);
        EXPECT_FALSE(after == withMarks);
        EXPECT_TRUE(after == fresh());
        terminal.selection.clear();
    }
}

TEST_F(CompareViewReachTest, RowsThatNewlyReachFartherRepaintTheirNeighbours)
{
    render();
    const QImage before = render(); // now kept, with no marks
    writeRow(5, tall);
    settle();
    const QImage after = render();
    EXPECT_FALSE(after == before);
    EXPECT_TRUE(after == fresh());
}

} // namespace
