// The terminal view offscreen: sizes, pixels, keys, selection, repaints.
#include <termweave/frontend/terminal_view.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <memory>

using namespace termweave;

namespace {

// A shown view on a live terminal, with sent bytes and reported sizes recorded. Member order
// matters: the view is destroyed first, then the terminal and the controller it holds pointers to,
// and the recording members go last because the callbacks write to them.
struct ViewFixture {
    std::string sent;
    std::vector<std::pair<int, int>> resizes;
    TerminalViewController controller;
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<TerminalView> view;

    explicit ViewFixture(bool lineNumbers = true, int maxLines = 1000)
    {
        // Set before the view is built, so its first layout already uses this font and no notify()
        // is needed.
        controller.fontFamily = "DejaVu Sans Mono";
        controller.showLineNumbers = lineNumbers;
        TerminalOptions options;
        options.maxLines = maxLines;
        options.onInput = [this](const std::string &s) { sent += s; };
        terminal = std::make_unique<Terminal>([](int) {}, options);
        view = std::make_unique<TerminalView>(&controller, terminal.get(),
                                              [this](int c, int r) { resizes.emplace_back(c, r); });
        view->resize(640, 400);
        view->show();
        settle();
    }

    void settle()
    {
        // Handling one event can queue another, such as a resize that leads to a repaint, so a
        // single pass may not reach the final state.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    void write(const std::string &s)
    {
        terminal->write(s);
        settle();
    }

    QImage grab()
    {
        // repaint() paints at once instead of waiting for the event loop, so the picture reflects
        // the terminal's present state.
        view->viewport()->repaint();
        return view->viewport()->grab().toImage();
    }

    // Centre of a cell, in viewport pixels.
    QPoint cellCentre(int column, int row) const
    {
        // Columns start after the gutter, while rows start at the top of the viewport. With cells
        // 10 wide and 20 high and a gutter of 23, cell (2, 1) has its centre at (48, 30).
        const CellSize &cs = view->cellSize();
        return QPoint(static_cast<int>(view->gutterWidth() + (column + 0.5) * cs.cellWidth),
                      static_cast<int>((row + 0.5) * cs.cellHeight));
    }
};

QRgb rgb(const QImage &image, QPoint p)
{
    // Drops the alpha byte, so pixels compare directly with plain 0xRRGGBB literals.
    return image.pixel(p) & 0xFFFFFF;
}

// The cell is a tenth higher than the character, and lineSpacing is that extra part: a charHeight
// of 20 gives a cellHeight of 22 and a lineSpacing of 2.
TEST(TerminalViewTest, CellSizeFromTheFont)
{
    ViewFixture f;
    const CellSize &cs = f.view->cellSize();
    EXPECT_GT(cs.cellWidth, 4.0);
    EXPECT_NEAR(cs.cellHeight, cs.charHeight * 1.1, 1e-9);
    EXPECT_NEAR(cs.lineSpacing, cs.cellHeight - cs.charHeight, 1e-9);
}

// Without a chosen family, or with one that is not installed here (a
// settings file from another system), every character of a word advances by
// exactly one cell: no gaps around narrow letters, no overlap of wide ones.
TEST(TerminalViewTest, EveryLetterAdvancesOneCellWhateverTheChosenFamily)
{
    for (const char *family : {"", "Family Not Installed Mono"}) {
        SCOPED_TRACE(family);
        ViewFixture f;
        f.controller.fontFamily = QString::fromUtf8(family);
        // The view already exists with the fixture's font, so a changed field has to be announced
        // before the cell size and font are read again.
        f.controller.notify();
        f.settle();
        const QFont font = f.view->cellFont();
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
        const QFontMetricsF metrics(font);
        const double cell = f.view->cellSize().cellWidth;
        for (const QChar c : QStringLiteral("Router#Connecting.il1W@")) {
            EXPECT_NEAR(metrics.horizontalAdvance(c), cell, 0.05) << QString(c).toStdString();
        }
    }
}

// Expected sizes are worked out from the viewport, not from the requested window size, because the
// scroll bar and frame can take part of the width.
TEST(TerminalViewTest, ResizeTable)
{
    struct Row {
        const char *name;
        bool lineNumbers;
        int width, height;
    };
    const Row rows[] = {
        {"WithLineNumbers", true, 800, 400},
        {"WithoutLineNumbers", false, 800, 400},
        {"Narrow", true, 300, 200},
        {"Tall", false, 500, 900},
        // Tiny windows still make a terminal of at least one cell.
        {"NarrowerThanGutter", true, 40, 200},
        {"LowerThanALine", false, 300, 6},
        {"Collapsed", true, 0, 0},
    };
    for (const Row &r : rows) {
        ViewFixture f(r.lineNumbers);
        // Lifts any minimum size on the view, since resize() would otherwise stop at it and the
        // tiny rows would not be tested.
        f.view->setMinimumSize(0, 0);
        f.view->resize(r.width, r.height);
        f.settle();
        const CellSize &cs = f.view->cellSize();
        const int vw = f.view->viewport()->width();
        const int vh = f.view->viewport()->height();
        // Line numbers cost a fixed 6 columns here, however wide the gutter is drawn at the
        // moment. With cells 10 wide, a viewport of 785 gives 78 - 6 = 72 columns. One of 40 gives
        // 4 - 6 = -2, which the next line raises to 1.
        const int fitting = static_cast<int>(std::floor(vw / cs.cellWidth)) - (r.lineNumbers ? 6 : 0);
        const int columns = std::max(fitting, 1);
        const int rowsExpected = std::max(static_cast<int>(std::floor(vh / cs.cellHeight)), 1);
        EXPECT_EQ(f.terminal->viewWidth(), columns) << r.name;
        EXPECT_EQ(f.terminal->viewHeight(), rowsExpected) << r.name;
        ASSERT_FALSE(f.resizes.empty()) << r.name;
        EXPECT_EQ(f.resizes.back(), std::make_pair(columns, rowsExpected)) << r.name;
        for (const auto &[c, h] : f.resizes)
            EXPECT_TRUE(c >= 1 && h >= 1) << r.name << ": reported " << c << "x" << h;

        // Less than a cell of change resizes nothing.
        const size_t calls = f.resizes.size();
        // The largest growth that still falls short of one more column. With cells 10 wide, a
        // viewport of 785 and 72 fitting columns, it is 79 * 10 - 785 - 1 = 4: at 789 the width
        // still holds 78 cells.
        const int slack = static_cast<int>(std::floor((fitting + (r.lineNumbers ? 6 : 0) + 1) * cs.cellWidth)) - vw - 1;
        // Skipped when the column count was raised to 1, where the sum above does not describe the
        // next step, and when the width has no spare pixels to grow into.
        if (fitting >= 1 && slack > 0) {
            f.view->resize(r.width + slack, r.height);
            f.settle();
            EXPECT_EQ(f.resizes.size(), calls) << r.name;
        }
    }
}

TEST(TerminalViewTest, BackgroundAndInverseCells)
{
    ViewFixture f;
    // The cursor is hidden so that it cannot colour a sampled cell. Cells 0 and 1 are red, cell 2
    // is plain, and cells 3 and 4 are inverse. Spaces are used so that no glyph covers the centre
    // pixel.
    f.write("\033[?25l\033[41m  \033[0m \033[7m  \033[0m");
    const QImage image = f.grab();
    EXPECT_EQ(rgb(image, f.cellCentre(0, 0)), 0xCD3131u);
    EXPECT_EQ(rgb(image, f.cellCentre(2, 0)), 0x1E1E1Eu);
    // Inverse with no colours: the foreground colour fills the cell.
    EXPECT_EQ(rgb(image, f.cellCentre(3, 0)), 0xCCCCCCu);
    // A theme change recolours what is already on the screen.
    TerminalTheme theme;
    // The theme's red entry is set to opaque blue, alpha in the top byte, so a blue pixel can only
    // come from the new theme. Nothing is written again before the second grab.
    theme.red = 0xFF0000FF;
    f.terminal->setTheme(theme);
    EXPECT_EQ(rgb(f.grab(), f.cellCentre(0, 0)), 0x0000FFu);
}

// Rows of the rectangle that hold any pixel other than the background.
int inkRows(const QImage &image, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != 0x1E1E1Eu) {
                ++n;
                // One differing pixel is enough for a row, so the result is the height of the ink
                // and not its area.
                break;
            }
        }
    }
    return n;
}

TEST(TerminalViewTest, NonAsciiTextAndLineNumbersUseTheTerminalFont)
{
    ViewFixture f;
    // At a larger size, a difference in height between two fonts spans more pixel rows, which
    // makes the tolerance of one row below meaningful.
    f.controller.fontSize = 28;
    f.controller.notify();
    f.settle();
    // The digit lands in cell 0 and the two box-drawing characters in cells 1 and 2. The hidden
    // cursor adds no ink.
    f.write("\033[?25l1\u2500\u2500");
    const QImage image = f.grab();
    const CellSize &cs = f.view->cellSize();
    const int g = static_cast<int>(f.view->gutterWidth());
    const int ch = static_cast<int>(cs.cellHeight);
    // The gutter's "1" is as tall as the "1" in the first cell.
    const int cellOne = inkRows(image, QRect(g + 1, 0, static_cast<int>(cs.cellWidth) - 2, ch));
    // Guards the comparison that follows: two blank areas would also have equal ink heights.
    EXPECT_GT(cellOne, ch / 3);
    EXPECT_NEAR(inkRows(image, QRect(0, 0, g - 1, ch)), cellOne, 1);
    // A box-drawing line in the terminal font runs to the end of its cell.
    const int end = static_cast<int>(std::lround(g + 2 * cs.cellWidth)) - 2;
    // A strip one pixel wide, two pixels before the right edge of cell 1. A line from a narrower
    // substitute glyph would stop short of it.
    EXPECT_GT(inkRows(image, QRect(end, 0, 1, ch)), 0);
}

// Pixels of one cell (inset by a pixel against rounding at its edges).
QImage cellImage(ViewFixture &f, const QImage &image, int column, int row)
{
    const CellSize &cs = f.view->cellSize();
    const QRect r(static_cast<int>(std::ceil(f.view->gutterWidth() + column * cs.cellWidth)) + 1,
                  static_cast<int>(std::ceil(row * cs.cellHeight)) + 1, static_cast<int>(cs.cellWidth) - 2,
                  static_cast<int>(cs.cellHeight) - 2);
    return image.copy(r);
}

TEST(TerminalViewTest, CellLayoutsAreNotLineNumberLayouts)
{
    // "\u00a1" is code point 161, the same number as line 161 in the gutter.
    auto lastCell = [](int lineCount) {
        ViewFixture f;
        std::string text = "\033[?25l";
        for (int i = 1; i < lineCount; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        f.write(text + "\u00a1");
        // No line break follows the last character, so the cursor is still on its row.
        return cellImage(f, f.grab(), 0, f.terminal->cursorY());
    };
    // Line 161 is on the screen and drawn in the gutter before the last line's cell.
    const QImage withLine161 = lastCell(170);
    // The same gutter width and row, with line 161 long gone from the screen.
    const QImage reference = lastCell(300);
    EXPECT_EQ(withLine161, reference);
}

TEST(TerminalViewTest, GutterGrowsWithTheDigitCount)
{
    ViewFixture f;
    const double cw = f.view->cellSize().cellWidth;
    // 8 pixels, the digits, then 5 pixels, cut to a whole number. With cells 10 wide, one digit
    // gives 23 and two give 33.
    auto expected = [&](int digitCount) { return static_cast<int>(8 + digitCount * cw + 5); };
    f.write("x");
    EXPECT_EQ(f.view->gutterWidth(), expected(1));
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "\r\nline";
    f.write(lines);
    // Eleven lines exist by now, and line indexes count from zero, so the last one is 10.
    EXPECT_EQ(f.terminal->getLastVisibleLine(), 10);
    EXPECT_EQ(f.view->gutterWidth(), expected(2));
    // The first column's background starts right after the gutter.
    f.write("\r\n\033[?25l\033[42m \033[0m");
    const QImage image = f.grab();
    const int row = f.terminal->cursorY();
    const int y = static_cast<int>((row + 0.5) * f.view->cellSize().cellHeight);
    // Sampled just inside the first column and just outside it; a gutter a few pixels off would
    // fail one of the two checks.
    EXPECT_EQ(rgb(image, QPoint(expected(2) + 1, y)), 0x0DBC79u);
    EXPECT_EQ(rgb(image, QPoint(expected(2) - 2, y)), 0x1E1E1Eu);

    ViewFixture off(false);
    // Without line numbers a margin of 5 pixels stays, so cell positions still have to add
    // gutterWidth().
    EXPECT_EQ(off.view->gutterWidth(), 5);
}

TEST(TerminalViewTest, CursorFilledWithFocusOutlinedWithout)
{
    ViewFixture f;
    // A widget has focus only while its window is active, so the window is activated before
    // setFocus().
    f.view->activateWindow();
    f.view->setFocus();
    f.settle();
    ASSERT_TRUE(f.view->hasFocus());
    f.write("ab");
    // After "ab" the cursor stands on the empty cell 2, so its centre shows the cursor's fill or
    // the background, never a glyph.
    const QPoint centre = f.cellCentre(2, 0);
    EXPECT_EQ(rgb(f.grab(), centre), 0xAEAFADu);
    f.view->clearFocus();
    f.settle();
    ASSERT_FALSE(f.view->hasFocus());
    const QImage image = f.grab();
    EXPECT_EQ(rgb(image, centre), 0x1E1E1Eu);
    // Left edge of the cursor cell. One pixel further in, at half height, is where the outline
    // must still show although the centre is background.
    const int left = static_cast<int>(f.view->gutterWidth() + 2 * f.view->cellSize().cellWidth);
    EXPECT_EQ(rgb(image, QPoint(left + 1, centre.y())), 0xAEAFADu);
}

// One key press and the bytes it must produce. modes is written to the terminal first, to switch
// it into the state the row needs. sent is a std::string because one row expects a NUL byte, which
// would end a C string.
struct KeyRow {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    const char *modes;
    std::string sent;
};

TEST(TerminalViewTest, KeysBecomeBytes)
{
    // Less obvious results: Alt+X sends an upper-case X although the key text is lower-case, while
    // Ctrl+1 and Shift+PageUp on the main screen send nothing.
    const KeyRow rows[] = {
        {"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "", "\r"},
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", "", "\r"},
        {"CtrlSpace", Qt::Key_Space, Qt::ControlModifier, " ", "", std::string(1, '\0')},
        {"ShiftPgUpMainScreen", Qt::Key_PageUp, Qt::ShiftModifier, "", "", ""},
        {"ApplicationCursorUp", Qt::Key_Up, Qt::NoModifier, "", "\033[?1h", "\033OA"},
        {"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, "", "", "\033[Z"},
        {"PrintableOnce", Qt::Key_A, Qt::NoModifier, "a", "", "a"},
        {"ShiftedPrintable", Qt::Key_A, Qt::ShiftModifier, "A", "", "A"},
        {"CtrlC", Qt::Key_C, Qt::ControlModifier, "\x03", "", "\x03"},
        {"AltX", Qt::Key_X, Qt::AltModifier, "x", "", "\033X"},
        {"Ctrl1", Qt::Key_1, Qt::ControlModifier, "1", "", ""},
        {"Space", Qt::Key_Space, Qt::NoModifier, " ", "", " "},
        {"Umlaut", Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u00e4"), "", "\u00e4"},
    };
    for (const KeyRow &r : rows) {
        ViewFixture f;
        f.write(r.modes);
        // Only the key's own bytes may count, not anything sent while the mode was being set.
        f.sent.clear();
        QKeyEvent press(QEvent::KeyPress, r.key, r.modifiers, r.text);
        QApplication::sendEvent(f.view.get(), &press);
        // The release is delivered too, so a key that sends its bytes on both events fails the
        // comparison. sendEvent() returns after delivery, which is why no settle() is needed.
        QKeyEvent release(QEvent::KeyRelease, r.key, r.modifiers, r.text);
        QApplication::sendEvent(f.view.get(), &release);
        EXPECT_EQ(f.sent, r.sent) << r.name;
    }
}

TEST(TerminalViewTest, KeyFilterKeepsKeysAway)
{
    ViewFixture f;
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "line\r\n";
    f.write(many);
    // The view starts at the top so that a jump to the bottom, which an accepted key causes, can
    // be seen.
    f.view->verticalScrollBar()->setValue(0);
    f.settle();
    ASSERT_EQ(f.view->verticalScrollBar()->value(), 0);
    // False means the view must leave the key alone. This filter refuses Ctrl+F only, so Ctrl+C
    // below still sends its byte and scrolls down.
    f.controller.keyFilter = [](QKeyEvent *e) {
        return !(e->key() == Qt::Key_F && (e->modifiers() & Qt::ControlModifier));
    };
    QTest::keyClick(f.view.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(f.sent, "");
    EXPECT_EQ(f.view->verticalScrollBar()->value(), 0);
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(f.sent, "\x03");
    EXPECT_EQ(f.view->verticalScrollBar()->value(), f.view->verticalScrollBar()->maximum());
}

TEST(TerminalViewTest, NewLinesScrollToBottomRewritesDoNot)
{
    // The limit is far above what is written, so no trimming shifts the lines while the scroll
    // position is compared.
    ViewFixture f(true, 10000);
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "line\r\n";
    f.write(many);
    QScrollBar *bar = f.view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(10);
    f.settle();
    EXPECT_EQ(f.terminal->getFirstVisibleLine(), 10);
    // Only returns to column 0 and overwrites the last line. The line count does not change, so a
    // reader who has scrolled up stays at 10. The "\\r\\n" further down adds a line and moves the
    // view to the bottom.
    f.write("\rrewritten");
    EXPECT_EQ(bar->value(), 10);
    f.write("\r\nnew line");
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TerminalViewTest, OutputAtTheLineLimitDoesNotScroll)
{
    // One hundred line breaks against a limit of 60 leave the buffer full, which is the state this
    // test needs before it scrolls up.
    ViewFixture f(true, 60);
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "line\r\n";
    f.write(many);
    ASSERT_EQ(f.terminal->buffer().lineCount(), 60);
    QScrollBar *bar = f.view->verticalScrollBar();
    bar->setValue(3);
    f.settle();
    // Each new line is matched by one trimmed: the count stays, the view stays.
    f.write("more\r\nand more\r\n");
    EXPECT_EQ(f.terminal->buffer().lineCount(), 60);
    EXPECT_EQ(bar->value(), 3);
}

TEST(TerminalViewTest, DragSelectsInReadingOrder)
{
    ViewFixture f;
    f.write("hello world");
    // The drag runs backwards from column 7 to column 1, yet the selection must come out with its
    // start at 1 and its end at 7.
    const QPoint from = f.cellCentre(7, 0);
    const QPoint to = f.cellCentre(1, 0);
    QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, from);
    // A move event names no button of its own; the held left button goes into the argument after
    // it, which tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(f.view->viewport()->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &move);
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, to);
    const Selection &s = f.terminal->selection;
    ASSERT_TRUE(s.isComplete());
    EXPECT_EQ(*s.start, (Position{1, 0}));
    EXPECT_EQ(*s.end, (Position{7, 0}));
    // The selected cells are shaded.
    const QImage image = f.grab();
    EXPECT_NE(rgb(image, f.cellCentre(4, 0)), 0x1E1E1Eu);
}

TEST(TerminalViewTest, OnePaintPerFrameWhateverTheWrites)
{
    ViewFixture f;
    // Lets paints left over from setup finish, so they are not counted as caused by the writes.
    f.settle();
    const int before = f.view->paintCount();
    std::string chunk;
    while (chunk.size() < 4096)
        chunk += "\033[32mrouter#\033[0m show interface status\r\n";
    // Calls the terminal directly, because the fixture's write() would run the event loop after
    // each chunk and allow a paint each time. More than 1 MB arrives before the one settle().
    for (int i = 0; i < 256; ++i)
        f.terminal->write(chunk);
    f.settle();
    EXPECT_LE(f.view->paintCount() - before, 2);
    EXPECT_GE(f.view->paintCount() - before, 1);
}

TEST(XtermControllerTest, ScrollsOnlyWhenNeeded)
{
    TerminalViewController controller;
    Terminal terminal([](int) {});
    // Never shown or resized, so it has had no layout to scroll within.
    TerminalView notShown(&controller, &terminal);
    XtermController early(&terminal, &notShown);
    early.scrollToLine(5); // before any layout: nothing happens
    EXPECT_EQ(notShown.verticalScrollBar()->value(), 0);

    ViewFixture f(true, 10000);
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "line\r\n";
    f.write(many);
    XtermController c(f.terminal.get(), f.view.get());
    const int first = f.terminal->getFirstVisibleLine();
    const int h = f.terminal->viewHeight();
    // The last visible line counts as visible, so the view must not move.
    c.ensureVisible(first + h - 1);
    EXPECT_EQ(f.terminal->getFirstVisibleLine(), first);
    c.ensureVisible(20);
    f.settle();
    EXPECT_EQ(f.terminal->getFirstVisibleLine(), 20 - h / 2);
}

} // namespace

namespace {

// Counts pixels close to a colour inside a cell (text edges are blended).
int pixelsOf(const QImage &image, const QRect &cell, QRgb colour, int tolerance = 40)
{
    int n = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The tolerance applies to each channel by itself, and the combined test adds 1 or 0.
            // For 0x0DBC79 and a tolerance of 40, green may lie between 148 and 228.
            n += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return n;
}

TEST(TerminalViewTest, TextColoursFollowAttributes)
{
    ViewFixture f;
    // Four letters in cells 0 to 3: green, bold green, inverse red and invisible. The leading 0 in
    // the last two sequences clears the earlier attributes, so they do not mix.
    f.write("\033[?25l\033[32mM\033[1mM\033[0;7;31mM\033[0;8mM");
    const QImage image = f.grab();
    const CellSize &cs = f.view->cellSize();
    auto cell = [&](int column) {
        return QRect(static_cast<int>(f.view->gutterWidth() + column * cs.cellWidth), 0,
                     static_cast<int>(cs.cellWidth), static_cast<int>(cs.cellHeight));
    };
    EXPECT_GT(pixelsOf(image, cell(0), 0x0DBC79), 3);
    EXPECT_GT(pixelsOf(image, cell(1), 0x0DBC79), 3) << "bold keeps its colour";
    // Inverse red: background-coloured text on a red cell.
    EXPECT_GT(pixelsOf(image, cell(2), 0xCD3131), 3);
    EXPECT_GT(pixelsOf(image, cell(2), 0x1E1E1E), 3);
    // Invisible: only the background.
    EXPECT_EQ(pixelsOf(image, cell(3), 0x1E1E1E, 0), cell(3).width() * cell(3).height());
}

} // namespace
