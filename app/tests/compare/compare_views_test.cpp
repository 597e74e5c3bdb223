/*
 * Checks the side-by-side compare display from its layout cache and pure geometry functions up to
 * the real widgets, mostly by reading pixels of rendered panes. The widget tests first give a
 * CompareController its rows, either through a real comparison or a hand-made DiffResult, then
 * call show() to build the views over it. Scrolling, selections and font changes go through the
 * controllers, the scroll bars or simulated mouse input, and settle() must run before reading
 * state that depends on queued resizes or repaints. The layout cache reached through
 * textLayoutCacheV2() is shared by the panes, while the cache tests use their own instances.
 */
#include "compare/compare_views.h"

#include "compare/compare_theme.h"
#include "compare/text_layout_cache_v2.h"
#include "compare_env.h"

#include <termweave/frontend/font_fallback.h>
#include <termweave/frontend/terminal_view_controller.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

using termweave::CellAttr;
using termweave::Position;
using termweave::TerminalColor;
using testing_support::runSync;

namespace {

// ---- the glyph cache -------------------------------------------------------

struct CollidingHash {
    // One hash for every key forces all entries into the same bucket, so only key equality can
    // tell them apart.
    size_t operator()(const TextLayoutKey&) const { return 7; }
};

class TextLayoutCacheTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureAppCreated(); }
    QFont font = CompareFonts::from(termweave::TerminalViewController()).base;
};

TEST_F(TextLayoutCacheTest, TheEntryBeyondCapacityEvictsTheLeastRecentlyUsed)
{
    TextLayoutCacheV2 cache;
    // These 1024 different row numbers fill the cache exactly to its capacity without evicting
    // anything.
    for (int i = 0; i < 1024; ++i) {
        cache.getOrPerformLayout(font, TextLayoutKey::rowNumber(i));
    }
    // Number 0 is used again, so number 1 is now the least recently used.
    cache.getOrPerformLayout(font, TextLayoutKey::rowNumber(0));
    // The filling loop only missed, so the single hit comes from asking for number 0 again.
    EXPECT_EQ(cache.hits(), 1u);
    cache.getOrPerformLayout(font, TextLayoutKey::rowNumber(5000));
    // One entry came in and one went out. A cache that evicted by insertion order would have
    // dropped 0 instead of 1, and finding 2 still present shows that no more than one entry was
    // given up.
    EXPECT_EQ(cache.length(), 1024u);
    EXPECT_TRUE(cache.contains(TextLayoutKey::rowNumber(0)));
    EXPECT_FALSE(cache.contains(TextLayoutKey::rowNumber(1)));
    EXPECT_TRUE(cache.contains(TextLayoutKey::rowNumber(2)));
    EXPECT_TRUE(cache.contains(TextLayoutKey::rowNumber(5000)));
}

TEST_F(TextLayoutCacheTest, KeysThatCollideStillKeepTheirOwnLayouts)
{
    // The keys differ in one respect at a time: bold, background colour, or kind. The character
    // 'a' and row number 97 share the same numeric value, so the key's kind has to take part in
    // equality or a row number would be drawn as a letter.
    BasicTextLayoutCache<CollidingHash> cache;
    const CellAttr plain;
    const CellAttr bold = plain.withFlag(CellAttr::Bold, true);
    const CellAttr coloured = plain.withBgColor(TerminalColor::argb(CompareTheme::bgColorModifyed));
    QFont boldFont = font;
    boldFont.setWeight(QFont::Bold);
    const LaidOutText& a = cache.getOrPerformLayout(font, TextLayoutKey::glyph(U'a', plain));
    // The glyph index is taken out as a plain number before the next insertions, so the later
    // comparison does not depend on the reference staying valid.
    const quint32 plainGlyph = a.at(0).glyphIndexes().at(0);
    cache.getOrPerformLayout(boldFont, TextLayoutKey::glyph(U'a', bold));
    cache.getOrPerformLayout(font, TextLayoutKey::glyph(U'a', coloured));
    cache.getOrPerformLayout(font, TextLayoutKey::rowNumber('a'));
    EXPECT_EQ(cache.length(), 4u);
    // Four requests without a hit mean that none of the keys was mistaken for another, even though
    // the coloured one would have the same glyph shape as the plain one.
    EXPECT_EQ(cache.hits(), 0u);
    // Asking again finds each one's own entry.
    EXPECT_EQ(cache.getOrPerformLayout(font, TextLayoutKey::glyph(U'a', plain)).at(0).glyphIndexes().at(0), plainGlyph);
    const LaidOutText& number = cache.getOrPerformLayout(font, TextLayoutKey::rowNumber('a'));
    // Two glyphs prove that this is the number's layout; the entry for the letter would hold a
    // single glyph.
    EXPECT_EQ(number.at(0).glyphIndexes().size(), 2); // "97"
    EXPECT_EQ(cache.hits(), 2u);
    EXPECT_EQ(cache.length(), 4u);
}

// ---- pane arithmetic -------------------------------------------------------

TEST(ComparePaneGeometryTest, GridAndCells)
{
    ComparePaneGeometry geometry;
    geometry.cell.cellWidth = 8.4;
    geometry.cell.cellHeight = 18.7;
    // Row number 120 has three digits, so the gutter is 8 + 25.2 + 5 = 38.2 pixels wide. The cell
    // sizes are fractional on purpose, as real font metrics are, so that rounding mistakes show.
    geometry.gutterWidth = ComparePaneGeometry::gutterWidthFor(120, 8.4);
    EXPECT_DOUBLE_EQ(geometry.gutterWidth, 8 + 3 * 8.4 + 5);
    // Only whole cells count: 10.5 cell widths beyond the gutter give 10 columns, and 57.1 / 18.7,
    // about 3.05, gives 3 rows.
    EXPECT_EQ(geometry.gridFor(geometry.gutterWidth + 8.4 * 10.5, 18.7 * 3 + 1), (ComparePaneGeometry::Grid{10, 3}));
    // Narrower than the gutter, lower than a row: still one cell.
    EXPECT_EQ(geometry.gridFor(10, 2), (ComparePaneGeometry::Grid{1, 1}));
    EXPECT_EQ(geometry.cellAt(QPointF(geometry.gutterWidth + 8.4 * 2.5, 18.7 * 1.5), 4, 100), (Position{6, 101}));
    // Left of the first cell column is column -1 plus the offset.
    EXPECT_EQ(geometry.cellAt(QPointF(geometry.gutterWidth - 1, 0), 0, 0), (Position{-1, 0}));
}

TEST(ComparePaneGeometryTest, ScrollUnits)
{
    // The extent is the height of the rows that do not fit, in pixels: 4076 rows of 18.7. With
    // fewer rows than the pane shows it is 0, not negative.
    EXPECT_DOUBLE_EQ(CompareScrollMath::extent(4096, 20, 18.7), (4096 - 20) * 18.7);
    EXPECT_DOUBLE_EQ(CompareScrollMath::extent(10, 20, 18.7), 0);
    const double h = 18.7;
    // Multiplying and dividing can leave the pixel offset a rounding error away from row * h. The
    // result must still be exactly that row, even though a truly partial row is rounded up.
    for (int row : {0, 1, 7, 2048, 4076}) {
        EXPECT_EQ(CompareScrollMath::unitsFor((4096 - 20) * h / (4096 - 20) * row, h), row) << row;
    }
    EXPECT_EQ(CompareScrollMath::unitsFor(h * 3 + 1, h), 4); // a partly scrolled row counts
}

TEST(ComparePaneGeometryTest, SelectedColumns)
{
    struct Case {
        const char* name;
        Position start;
        Position end;
        int line;
        int offset;
        std::optional<std::pair<int, int>> columns;
    };
    // Columns come back relative to the pane, with an exclusive end, whereas the selection's own
    // end cell is included. With offset 3, a selection from 2 to 8 starts at -1, clipped to 0, and
    // ends at 8 - 3 + 1 = 6. An end column of -1 therefore gives an empty range, reported as
    // nullopt, and column 400 is clipped to the width of 10.
    const Case cases[] = {
        {"one line", {2, 5}, {4, 5}, 5, 0, std::pair{2, 5}},
        {"first line of several", {2, 5}, {1, 7}, 5, 0, std::pair{2, 10}},
        {"middle line", {2, 5}, {1, 7}, 6, 0, std::pair{0, 10}},
        {"last line", {2, 5}, {1, 7}, 7, 0, std::pair{0, 2}},
        {"outside", {2, 5}, {1, 7}, 8, 0, std::nullopt},
        {"scrolled past its start", {2, 5}, {8, 5}, 5, 3, std::pair{0, 6}},
        {"scrolled past its end", {2, 5}, {4, 5}, 5, 6, std::nullopt},
        {"an empty row's end", {0, 5}, {-1, 5}, 5, 0, std::nullopt},
        {"clipped to the pane", {0, 5}, {400, 5}, 5, 0, std::pair{0, 10}},
    };
    for (const Case& c : cases) {
        termweave::Selection selection;
        selection.start = c.start;
        selection.end = c.end;
        EXPECT_EQ(selectedColumns(selection, c.line, c.offset, 10), c.columns) << c.name;
    }
    // A selection without start and end covers no cell, not even the one at the origin.
    EXPECT_EQ(selectedColumns(termweave::Selection(), 0, 0, 10), std::nullopt);
}

// ---- the widgets -------------------------------------------------------------

DiffLine same(const QString& text)
{
    return {DiffType::same, text, text, {}};
}

// Adds a controller, a font and, once show() is called, the pair of panes. The views are built
// late so that a test can load its rows first and choose the window size.
class CompareViewsTest : public CompareEnv {
protected:
    void SetUp() override
    {
        CompareEnv::SetUp();
        // Cell sizes and pixels depend on the font, so it is fixed here. No notify() is needed
        // because the views do not exist yet and will read these values when built.
        fontController.fontFamily = QStringLiteral("DejaVu Sans Mono");
        fontController.fontSize = 14;
    }

    void show(int width = 900, int height = 300, bool showHScroll = true)
    {
        // The menu callback opens nothing; it records where the click landed and which terminal it
        // was for. It captures the fixture, which outlives the views.
        views = std::make_unique<CompareViews>(&controller, &fontController, showHScroll,
                                               [this](const CompareMenuEvent& event, termweave::Terminal& terminal) {
                                                   menuAt = event.position;
                                                   menuTerminal = &terminal;
                                               });
        views->resize(width, height);
        views->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(views.get()));
        settle();
    }

    // The queued terminal resizes and the frames they cause.
    static void settle()
    {
        // Handling one event can queue another, such as a repaint after a terminal resize, so the
        // queue is processed several times instead of once.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    static QImage render(QWidget* widget)
    {
        QImage image(widget->size(), QImage::Format_ARGB32);
        // Starting from transparent makes a pixel the widget failed to paint come out as 0, which
        // cannot be confused with the opaque background the tests expect.
        image.fill(Qt::transparent);
        widget->render(&image);
        return image;
    }

    // A point of a cell clear of any glyph: in the line spacing below the text.
    QPoint quiet(CompareView* pane, int column, int row) const
    {
        const termweave::CellSize cell = pane->cellSize();
        // The y coordinate is rounded up to reach the first whole pixel below the text. With a
        // text height of 17 and a cell height of 18.7, row 1 gives 35.7, so y is 36; truncating to
        // 35 would still touch the text, and the cell ends at 37.4.
        return {static_cast<int>(pane->gutterWidth() + (column + 0.5) * cell.cellWidth),
                static_cast<int>(std::ceil(row * cell.cellHeight + cell.charHeight))};
    }

    // Whether any pixel of a cell's glyph area is dark.
    static bool inked(const QImage& image, CompareView* pane, int column, int row)
    {
        const termweave::CellSize cell = pane->cellSize();
        // Rounding the left edge up and the exclusive right edge down keeps to pixels wholly
        // inside the cell, so ink from a neighbouring glyph on a shared pixel column is not
        // counted.
        const int left = static_cast<int>(std::ceil(pane->gutterWidth() + column * cell.cellWidth));
        const int right = static_cast<int>(pane->gutterWidth() + (column + 1) * cell.cellWidth);
        for (int y = static_cast<int>(row * cell.cellHeight); y < static_cast<int>(row * cell.cellHeight + cell.charHeight); ++y) {
            for (int x = left; x < right; ++x) {
                // A selection over the plain background does not count as ink: black at 77 of 255
                // over 254 leaves about 177, well above 128.
                if (qGray(image.pixel(x, y)) < 128) {
                    return true;
                }
            }
        }
        return false;
    }

    // The middle of a cell, for mouse events: half a cell away from every edge, so rounding to
    // whole pixels cannot move it into a neighbour.
    QPoint centre(CompareView* pane, int column, int row) const
    {
        const termweave::CellSize cell = pane->cellSize();
        return {static_cast<int>(pane->gutterWidth() + (column + 0.5) * cell.cellWidth),
                static_cast<int>((row + 0.5) * cell.cellHeight)};
    }

    // The views hold pointers to both controllers. Members are destroyed in reverse order, so
    // declaring the views after them makes the views go first.
    CompareController controller;
    termweave::TerminalViewController fontController;
    std::unique_ptr<CompareViews> views;
    QPointF menuAt;
    termweave::Terminal* menuTerminal = nullptr;
};

TEST_F(CompareViewsTest, PaintsRowKindsChangedCharactersNumbersAndSelection)
{
    // This gives five rows: "a" unchanged, "abcd"/"abce" changed, "x" unchanged, then "b" removed
    // and "c" added as two separate rows, because they have no character in common. The row
    // numbers in the checks below follow from this.
    runSync(controller.doCompare(QStringLiteral("a\r\nabcd\r\nx\r\nb"), QStringLiteral("a\r\nabce\r\nx\r\nc")), 20000);
    show();
    // Row 3 holds just "b" on the left, so selecting the line covers a single cell.
    controller.selectLine(controller.terminalLeft, 3);
    settle();
    CompareView* left = views->leftView();
    CompareView* right = views->rightView();
    const QImage l = render(left);
    const QImage r = render(right);

    struct Sample {
        const char* name;
        const QImage* image;
        CompareView* pane;
        int column;
        int row;
        QRgb colour;
    };
    // Column 10 lies beyond every text, so those samples show the row colour alone, and it has to
    // fill the row even on the side without text. The removed row is sampled on the right because
    // its left cell is selected. Column 3 is the "d" or "e" that differs, column 2 the "c" both
    // sides share.
    const Sample samples[] = {
        {"unchanged row", &l, left, 10, 0, 0xFFFEFEFE},
        {"changed row", &l, left, 10, 1, CompareTheme::bgRowColorModifyed},
        {"deleted character", &l, left, 3, 1, CompareTheme::bgColorModifyed},
        {"kept character", &l, left, 2, 1, CompareTheme::bgRowColorModifyed},
        {"inserted character", &r, right, 3, 1, CompareTheme::bgColorModifyed},
        {"removed row", &r, right, 10, 3, CompareTheme::bgRowColorRemoved},
        {"added row", &r, right, 10, 4, CompareTheme::bgRowColorAdded},
        {"added row, left side", &l, left, 10, 4, CompareTheme::bgRowColorAdded},
        {"below the rows", &l, left, 10, 6, 0xFFFEFEFE},
    };
    for (const Sample& s : samples) {
        const QPoint at = quiet(s.pane, s.column, s.row);
        EXPECT_EQ(s.image->pixel(at), s.colour) << s.name << " " << std::hex << s.image->pixel(at);
    }

    // The selected removed cell: black at 77 of 255 over the row colour.
    const QRgb selected = l.pixel(quiet(left, 0, 3));
    const QColor row = QColor::fromRgba(CompareTheme::bgRowColorRemoved);
    // Black at opacity 77/255 leaves 178/255 of each channel. The checks allow 1.5 either way for
    // the painter's own rounding.
    const auto blended = [](int channel) { return channel * (255 - 77) / 255.0; };
    EXPECT_NEAR(qRed(selected), blended(row.red()), 1.5);
    EXPECT_NEAR(qGreen(selected), blended(row.green()), 1.5);
    EXPECT_NEAR(qBlue(selected), blended(row.blue()), 1.5);
    // Only that one cell.
    EXPECT_EQ(l.pixel(quiet(left, 1, 3)), CompareTheme::bgRowColorRemoved);

    // Grey row numbers from x = 5, nothing left of that.
    const int h = static_cast<int>(left->cellSize().cellHeight);
    bool grey = false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(l.pixel(x, y), 0xFFFEFEFEu) << x << "," << y;
        }
        for (int x = 5; x < 5 + static_cast<int>(left->cellSize().cellWidth); ++x) {
            const QRgb p = l.pixel(x, y);
            // Smoothed glyph edges vary in brightness, so one pixel with equal channels that is
            // neither background nor close to black is enough to show that the number is grey.
            grey = grey || (p != 0xFFFEFEFEu && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 60);
        }
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(inked(l, left, 0, 1));  // "a" of "abcd"
    EXPECT_FALSE(inked(l, left, 0, 4)); // the added row has no left text
}

TEST_F(CompareViewsTest, TextLooksAsIfEachCellWerePaintedOnItsOwn)
{
    // The pane hands glyphs to the painter in runs; the pixels must be those
    // of every row number and every cell laid out and drawn one by one.
    const QStringList texts{QStringLiteral("interface GigabitEthernet0/1"), QStringLiteral(" ip address 10.0.0.1 255.0.0.0"),
                            QStringLiteral("!"), QStringLiteral("{}[]()<>|\\/~`'\"^%$#@&*+=-_.,;:?"),
                            QStringLiteral("WWWWiiiiMMMMllll 0123456789")};
    DiffResult result;
    for (const QString& text : texts) {
        result.lines.push_back(same(text));
    }
    controller.rebuildDiffView(result);
    show();
    CompareView* left = views->leftView();
    const QImage image = render(left);

    // The same size and format let the two images be compared pixel by pixel without conversion
    // differences.
    QImage expected(image.size(), image.format());
    const termweave::TerminalTheme& theme = controller.terminalLeft.theme();
    expected.fill(QColor::fromRgba(theme.background));
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&expected);
        const QFont font = CompareFonts::from(fontController).base;
        const termweave::CellSize cell = left->cellSize();
        auto draw = [&](const QString& text, QPointF at, QRgb colour) {
            painter.setPen(QColor::fromRgba(colour));
            // Each character is laid out alone and placed at its column times the fractional cell
            // width, so no error can build up along the row.
            for (const QGlyphRun& run : layoutText(text, font)) {
                painter.drawGlyphRun(at, run);
            }
        };
        for (qsizetype row = 0; row < texts.size(); ++row) {
            const double y = static_cast<double>(row) * cell.cellHeight;
            // Row numbers count from 1 and start at x = 5 in the gutter.
            draw(QString::number(row + 1), QPointF(5, y), 0xFF9E9E9E);
            for (qsizetype column = 0; column < texts[row].size(); ++column) {
                draw(texts[row].mid(column, 1), QPointF(left->gutterWidth() + column * cell.cellWidth, y),
                     theme.foreground);
            }
        }
    }
    // Counting the differences instead of stopping at the first lets a failure show whether one
    // glyph or the whole pane is off.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            differing += image.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(CompareViewsTest, ScrolledByCellsEverythingStartsAtThatCell)
{
    // The five leading spaces put the X in column 5, so scrolling by the same amount must bring it
    // to the first visible column.
    const int n = 5;
    DiffResult result;
    result.lines.push_back({DiffType::changed, QStringLiteral("     X"), QStringLiteral("     Y"),
                            {{CharDiff::Equal, QStringLiteral("     ")}, {CharDiff::Delete, QStringLiteral("X")},
                             {CharDiff::Insert, QStringLiteral("Y")}}});
    // This long row makes the content far wider than a pane, which gives the horizontal bar a
    // range to move in.
    result.lines.push_back(same(QString(400, QLatin1Char('-'))));
    controller.rebuildDiffView(result);
    show(600, 200);
    controller.terminalLeft.selection.init({n, 0});
    // The end cell is included, so columns 5 and 6 are selected. Selections are kept in text
    // columns, and after the scroll they appear in pane columns 0 and 1.
    controller.terminalLeft.selection.update({n + 1, 0});
    controller.terminalLeft.refresh();
    CompareView* left = views->leftView();

    const QImage before = render(left);
    EXPECT_FALSE(inked(before, left, 0, 0));
    EXPECT_TRUE(inked(before, left, n, 0));

    ASSERT_NE(views->horizontalBar(), nullptr);
    // The bar counts in cells, not pixels: value 5 becomes a column offset of 5, and hOffset()
    // reports it as five cell widths.
    views->horizontalBar()->setValue(n);
    settle();
    EXPECT_EQ(controller.leftOffset, n);
    EXPECT_DOUBLE_EQ(views->hOffset(), n * views->cellSize().cellWidth);
    const QImage after = render(left);
    EXPECT_TRUE(inked(after, left, 0, 0));
    EXPECT_FALSE(inked(after, left, 1, 0));
    // The changed cell's background under the selection, then the selection alone.
    const QColor changed = QColor::fromRgba(CompareTheme::bgColorModifyed);
    // The factor 178/255 is what the selection's black at 77 of 255 leaves. Column 0 has the
    // changed character's colour beneath it, column 1 only the row colour, and column 2 lies past
    // the selection.
    EXPECT_NEAR(qBlue(after.pixel(quiet(left, 0, 0))), changed.blue() * 178 / 255.0, 1.5);
    EXPECT_NEAR(qBlue(after.pixel(quiet(left, 1, 0))),
                QColor::fromRgba(CompareTheme::bgRowColorModifyed).blue() * 178 / 255.0, 1.5);
    EXPECT_EQ(after.pixel(quiet(left, 2, 0)), CompareTheme::bgRowColorModifyed);
}

TEST_F(CompareViewsTest, BelowFivePixelsOnlyTheBorderedBox)
{
    controller.rebuildDiffView({{same(QStringLiteral("a"))}});
    // Six pixels of outer height leave less than five inside the border, so panes and scroll bar
    // are hidden.
    show(400, 6);
    EXPECT_FALSE(views->leftView()->isVisible());
    EXPECT_FALSE(views->verticalBar()->isVisible());
    // Growing the window again must bring the panes back, so being too small may only hide them.
    views->resize(400, 200);
    settle();
    EXPECT_TRUE(views->leftView()->isVisible());
}

TEST_F(CompareViewsTest, ManyRowsScrollBothPanesTogether)
{
    DiffResult result;
    for (int i = 0; i < 4096; ++i) {
        result.lines.push_back(same(QStringLiteral("line %1").arg(i)));
    }
    controller.rebuildDiffView(result);
    show(900, 400);
    // The number of rows shown is read from the layout, because it depends on font metrics and the
    // window's inner height; the limits below are derived from it.
    const int shown = controller.viewHeight();
    ASSERT_GT(shown, 5);
    const double h = views->cellSize().cellHeight;
    // The same range is kept in two units: the scroll controller measures pixels, while the bar's
    // maximum counts rows.
    EXPECT_NEAR(controller.vScrollController.maxScrollExtent(), (4096 - shown) * h, 1e-6);
    EXPECT_EQ(views->verticalBar()->maximum(), 4096 - shown);

    // One step of the bar is one row, and both terminals must move with it or the two sides would
    // no longer line up.
    views->verticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle();
    EXPECT_DOUBLE_EQ(views->vOffset(), h);
    EXPECT_EQ(controller.terminalLeft.getFirstVisibleLine(), 1);
    EXPECT_EQ(controller.terminalRight.getFirstVisibleLine(), 1);

    controller.scrollToLine(2048);
    settle();
    EXPECT_EQ(views->verticalBar()->value(), 2048);
    EXPECT_EQ(controller.terminalLeft.getFirstVisibleLine(), 2048);
    EXPECT_EQ(controller.terminalRight.getFirstVisibleLine(), 2048);
    // The gutter fits "2049" and more.
    EXPECT_DOUBLE_EQ(views->leftView()->gutterWidth(),
                     ComparePaneGeometry::gutterWidthFor(2048 + shown, views->cellSize().cellWidth));
}

TEST_F(CompareViewsTest, HiddenRowsShowTheirComparisonNumbersInAWideEnoughGutter)
{
    DiffResult result;
    for (int i = 0; i < 1200; ++i) {
        // Rows 99, 199 and so on up to 1199 are removed ones, which leaves 12 rows visible once
        // the unchanged rows are hidden.
        result.lines.push_back(i % 100 == 99 ? DiffLine{DiffType::removed, QStringLiteral("gone %1").arg(i), {}, {}}
                                             : same(QStringLiteral("kept %1").arg(i)));
    }
    controller.rebuildDiffView(result);
    controller.setShowNoChanged(false);
    show(900, 400);
    ASSERT_EQ(controller.height(), 12);
    // getRealLine() maps a visible row back to its index in the whole comparison: visible row 0 is
    // index 99, numbered 100. The gutter has to be sized from these numbers and not from the
    // visible ones.
    EXPECT_EQ(controller.getRealLine(0) + 1, 100);
    EXPECT_EQ(controller.getRealLine(11) + 1, 1200);
    // The last visible index is 11 (two digits); the numbers need four.
    EXPECT_DOUBLE_EQ(views->leftView()->gutterWidth(), 8 + 4 * views->cellSize().cellWidth + 5);
    // No row number runs into the first cell column.
    const QImage image = render(views->leftView());
    const int cellLeft = static_cast<int>(views->leftView()->gutterWidth());
    for (int y = 0; y < image.height(); ++y) {
        // This strip covers the last two pixels before the text area and its first one. Only plain
        // backgrounds may appear in it, so a number too wide for the gutter would be caught on
        // whichever row it is.
        for (int x = cellLeft - 2; x < cellLeft + 1; ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_TRUE(p == 0xFFFEFEFEu || p == CompareTheme::bgRowColorRemoved) << x << "," << y;
        }
    }
}

TEST_F(CompareViewsTest, AFontChangeEmptiesTheCacheMeasuresAgainAndRepaints)
{
    controller.rebuildDiffView({{same(QStringLiteral("abc")), same(QStringLiteral("def"))}});
    show();
    render(views->leftView());
    // Without entries at this point, the emptiness check after the font change would prove
    // nothing.
    ASSERT_GT(textLayoutCacheV2().length(), 0u);
    const double before = views->leftView()->cellSize().cellWidth;

    fontController.fontSize = 21;
    fontController.notify();
    // Checked before any events run: the cache must be emptied within notify() itself, or a frame
    // could still use layouts of the old font.
    EXPECT_EQ(textLayoutCacheV2().length(), 0u);
    QFont font = CompareFonts::from(fontController).base;
    // Averaging over 10000 characters gives the fractional advance, which a width rounded to whole
    // pixels would miss by more and more towards the right of a row.
    const double expected = QFontMetricsF(font).horizontalAdvance(QString(10000, QLatin1Char('x'))) / 10000.0;
    EXPECT_DOUBLE_EQ(views->leftView()->cellSize().cellWidth, expected);
    EXPECT_DOUBLE_EQ(views->cellSize().cellWidth, expected);
    EXPECT_GT(expected, before);
    EXPECT_NE(expected, std::floor(expected)); // a fractional advance, not rounded
    EXPECT_NEAR(views->leftView()->cellSize().cellHeight, QFontMetricsF(font).height() * 1.1, 1e-9);
    // The repaint is queued, so the event loop has to run before the refilled cache can show that
    // it took place.
    QTest::qWait(50);
    EXPECT_GT(textLayoutCacheV2().length(), 0u); // painted again, in the new font
}

TEST_F(CompareViewsTest, DraggingSelectsInReadingOrderAndAPressClears)
{
    controller.rebuildDiffView({{same(QStringLiteral("first line")), same(QStringLiteral("second line")),
                                 same(QStringLiteral("third line")), same(QStringLiteral("fourth"))}});
    show();
    CompareView* left = views->leftView();
    termweave::Terminal& terminal = controller.terminalLeft;

    // From the right end of "fourth" up to the left of "second line".
    QTest::mousePress(left, Qt::LeftButton, {}, centre(left, 5, 3));
    EXPECT_FALSE(terminal.selection.start); // a press alone selects nothing
    QTest::mouseMove(left, centre(left, 3, 2));
    // One pixel right of the gutter is still within column 0, here on row 1, above the row where
    // the drag began.
    QTest::mouseMove(left, QPoint(static_cast<int>(left->gutterWidth()) + 1, centre(left, 0, 1).y()));
    QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(static_cast<int>(left->gutterWidth()) + 1, centre(left, 0, 1).y()));
    ASSERT_TRUE(terminal.selection.isComplete());
    // The drag went upwards, yet start is the earlier position and end the later one, so painting
    // does not need to know the direction.
    EXPECT_EQ(*terminal.selection.start, (Position{0, 1}));
    EXPECT_EQ(*terminal.selection.end, (Position{5, 3}));
    settle();
    const QImage image = render(left);
    EXPECT_NE(image.pixel(quiet(left, 20, 2)), 0xFFFEFEFEu); // the middle line is selected across the pane
    // Column 5 is the last selected cell of the final row, so column 6 is the first that must keep
    // the plain background.
    EXPECT_EQ(image.pixel(quiet(left, 6, 3)), 0xFFFEFEFEu);  // past the end it is not

    QTest::mouseClick(left, Qt::LeftButton, {}, centre(left, 2, 0));
    EXPECT_FALSE(terminal.selection.start);
    EXPECT_FALSE(terminal.selection.end);
    // The right pane's terminal was never touched.
    EXPECT_FALSE(controller.terminalRight.selection.start);
}

TEST_F(CompareViewsTest, APaneNarrowerThanItsGutterGivesOneColumn)
{
    controller.rebuildDiffView({{same(QStringLiteral("abc"))}});
    // Two panes share the 40 pixels, so each is narrower than a gutter of 13 pixels plus one
    // digit. The space left for text is negative, and the terminals still need at least one
    // column.
    show(40, 200);
    ASSERT_LT(views->leftView()->width(), views->leftView()->gutterWidth());
    EXPECT_EQ(controller.terminalLeft.viewWidth(), 1);
    EXPECT_EQ(controller.terminalRight.viewWidth(), 1);
}

TEST_F(CompareViewsTest, ASecondaryClickGoesToTheOwnerWithThatPanesTerminal)
{
    controller.rebuildDiffView({{same(QStringLiteral("abc"))}});
    show();
    for (CompareView* pane : {views->leftView(), views->rightView()}) {
        // Cleared for each pane, so that the right pane's check cannot pass on the value left by
        // the left one.
        menuTerminal = nullptr;
        QTest::mouseClick(pane, Qt::RightButton, {}, QPoint(30, 7));
        EXPECT_EQ(menuTerminal, &pane->terminal());
        // Both panes report the same point because the position is relative to the clicked pane,
        // not to the window.
        EXPECT_EQ(menuAt, QPointF(30, 7));
    }
    EXPECT_FALSE(controller.terminalLeft.selection.start);
}

} // namespace

namespace {

// Router output of 4,096 lines and a later copy with changed, removed and
// added lines, as two runs of one command differ.
std::pair<QString, QString> routerOutputs()
{
    QStringList left;
    QStringList right;
    for (int i = 0; i < 4096; ++i) {
        const QString line = QStringLiteral("interface GigabitEthernet0/%1  description uplink-%2  mtu 1500  vlan %3")
                                 .arg(i)
                                 .arg(i * 7 % 1000)
                                 .arg(100 + i % 50);
        left << line;
        if (i % 11 == 5) {
            continue; // removed
        }
        if (i % 7 == 3) {
            // replace() works in place, so it is applied to a copy and the line stored on the left
            // keeps its original text.
            right << QString(line).replace(QStringLiteral("mtu 1500"), QStringLiteral("mtu 9216"));
        } else {
            right << line;
        }
        if (i % 13 == 8) {
            right << QStringLiteral(" ip address 10.%1.%2.1 255.255.255.0").arg(i / 256).arg(i % 256);
        }
    }
    return {left.join(QStringLiteral("\r\n")), right.join(QStringLiteral("\r\n"))};
}

// A picture of the compare views for a person to look at: written only when
// PALLASTRO_SHOTS_DIR names a folder (run under a real display server, e.g.
// xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
TEST_F(CompareViewsTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
    }
    auto [left, right] = routerOutputs();
    runSync(controller.doCompare(left, right), 60000);
    ASSERT_EQ(controller.status, CompareStatus::compared);
    // With unchanged rows hidden, the picture is filled with changed, removed and added ones.
    controller.setShowNoChanged(false);
    show(1280, 560);
    views->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
    // Taken after hiding rows, since height() counts the visible rows and scrollToLine() expects
    // an index among them.
    const int middle = controller.height() / 2;
    controller.scrollToLine(middle);
    settle();
    // A drag over three rows of the left pane, from the middle of one line
    // back up to the start of the line two above.
    CompareView* pane = views->leftView();
    QTest::mousePress(pane, Qt::LeftButton, {}, centre(pane, 30, 6));
    QTest::mouseMove(pane, centre(pane, 10, 5));
    QTest::mouseMove(pane, centre(pane, 4, 4));
    QTest::mouseRelease(pane, Qt::LeftButton, {}, centre(pane, 4, 4));
    // Gives the queued frames time to be painted before the picture is taken.
    QTest::qWait(300);
    // The drag stays inside the pane, so it must not have scrolled the view.
    EXPECT_EQ(controller.terminalLeft.getFirstVisibleLine(), middle);
    QPixmap picture = views->grab();
    ASSERT_TRUE(picture.save(dir + QStringLiteral("/compare_views.png")));
}

} // namespace

namespace {

TEST_F(CompareViewsTest, TrailingRowsEmptyOnOneSideSurviveAShorterPane)
{
    DiffResult result;
    for (int i = 0; i < 100; ++i) {
        result.lines.push_back(same(QStringLiteral("kept %1").arg(i)));
    }
    // These three rows have no text on the left, so that terminal ends in blank lines while the
    // right one ends in text.
    for (int i = 0; i < 3; ++i) {
        result.lines.push_back({DiffType::added, {}, QStringLiteral("new %1").arg(i), {}});
    }
    controller.rebuildDiffView(result);
    show(900, 150);
    ASSERT_LT(controller.viewHeight(), 25);
    // The blank lines count like any others. If shrinking the pane dropped them, the left side
    // would hold 100 lines against 103 and could not follow the right one to the end.
    EXPECT_EQ(controller.terminalLeft.buffer().lineCount(), 103);
    EXPECT_EQ(controller.terminalRight.buffer().lineCount(), 103);
    // The bottom is where unequal line counts would show, with the two panes stopping at different
    // first lines.
    views->verticalBar()->setValue(views->verticalBar()->maximum());
    settle();
    EXPECT_EQ(controller.terminalLeft.getFirstVisibleLine(), controller.terminalRight.getFirstVisibleLine());
}

} // namespace
