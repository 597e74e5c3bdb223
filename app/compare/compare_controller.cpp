#include "compare/compare_controller.h"

#include "app.h"
#include "compare/compare_theme.h"
#include "compare/linequill.h"
#include "util/config.h"
#include "util/loger.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <termweave/utli/unicode_v11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using termweave::BufferLine;
using termweave::Cell;
using termweave::CellAttr;
using termweave::Terminal;
using termweave::TerminalColor;

namespace {

termweave::TerminalOptions compareTerminalOptions()
{
    termweave::TerminalOptions options;
    options.theme = CompareTheme::getCompareViewTheme();
    return options; // no line limit: the terminal keeps every row
}

void logDebug(const QString& text)
{
    app.log->debug(Logs::main, text);
}

// Lines of a text split at CR LF, CR or LF; a final line break adds no
// empty line and the empty text has none.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < n) {
        lines.append(text.mid(start));
    }
    return lines;
}

// Cells (or characters of a result) from which what a view drops is freed
// on a worker.
constexpr size_t freedBesideCells = size_t(1) << 20;

size_t characters(const DiffResult& result)
{
    size_t sum = 0;
    for (const DiffLine& line : result.lines) {
        sum += static_cast<size_t>(line.leftText.size() + line.rightText.size());
    }
    return sum;
}

// Frees a huge value on a worker instead of the event loop.
template<typename T>
void freeBeside(T&& value)
{
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

// Line breaks in a text: CR LF, a lone CR and a lone LF each end a line.
// The part of a huge text past the row limit is only counted, on the event
// loop: eight characters at a time where the processor allows.
qsizetype countLineBreaks(QStringView text)
{
    const char16_t* data = text.utf16();
    const qsizetype n = text.size();
    qsizetype lf = 0;
    qsizetype cr = 0;
    qsizetype crlf = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // A match is -1 in its 16-bit lane: subtracting counts it there. The
    // lanes are summed before they can overflow (each gains at most one per
    // block).
    const __m128i lfs = _mm_set1_epi16(u'\n');
    const __m128i crs = _mm_set1_epi16(u'\r');
    const __m128i ones = _mm_set1_epi16(1);
    auto total = [&ones](__m128i lanes) {
        alignas(16) int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, ones));
        return qsizetype(sums[0]) + sums[1] + sums[2] + sums[3];
    };
    constexpr qsizetype blocksPerSum = 16384;
    // The next block's first character is read too, for a CR that ends this one.
    while (i + 8 < n) {
        __m128i lfLanes = _mm_setzero_si128();
        __m128i crLanes = _mm_setzero_si128();
        __m128i crlfLanes = _mm_setzero_si128();
        for (qsizetype blocks = 0; blocks < blocksPerSum && i + 8 < n; ++blocks, i += 8) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            const __m128i isCr = _mm_cmpeq_epi16(here, crs);
            lfLanes = _mm_sub_epi16(lfLanes, _mm_cmpeq_epi16(here, lfs));
            crLanes = _mm_sub_epi16(crLanes, isCr);
            crlfLanes = _mm_sub_epi16(crlfLanes, _mm_and_si128(isCr, _mm_cmpeq_epi16(next, lfs)));
        }
        lf += total(lfLanes);
        cr += total(crLanes);
        crlf += total(crlfLanes);
    }
#endif
    for (; i < n; ++i) {
        lf += data[i] == u'\n';
        if (data[i] == u'\r') {
            ++cr;
            crlf += i + 1 < n && data[i + 1] == u'\n';
        }
    }
    return lf + cr - crlf;
}

} // namespace

QString toString(CompareStatus status)
{
    switch (status) {
    case CompareStatus::init:
        return QStringLiteral("CompareStatus.init");
    case CompareStatus::compareing:
        return QStringLiteral("CompareStatus.compareing");
    case CompareStatus::compared:
        return QStringLiteral("CompareStatus.compared");
    case CompareStatus::failed:
        return QStringLiteral("CompareStatus.failed");
    }
    return {};
}

QString toString(CompareViewSide side)
{
    return side == CompareViewSide::Left ? QStringLiteral("CompareViewSide.Left")
                                         : QStringLiteral("CompareViewSide.Right");
}

bool DisplayOption::shows(DiffType type) const
{
    switch (type) {
    case DiffType::same:
        return showNoChanged;
    case DiffType::added:
        return showAdded;
    case DiffType::removed:
        return showRemoved;
    case DiffType::changed:
        return showModifyed;
    }
    return true;
}

CompareController::CompareController(QObject* parent)
    : QObject(parent),
      terminalLeft([](int) {}, compareTerminalOptions()),
      terminalRight([](int) {}, compareTerminalOptions())
{
    for (Terminal* terminal : {&terminalLeft, &terminalRight}) {
        terminal->resize(1000, 25);
        terminal->write(std::string_view("\x1b[?25l")); // hide the cursor
    }
    // Both terminals intern the same two attributes; their indexes match.
    termweave::CellAttrTemplate& attrs = terminalLeft.cellAttr();
    attrs.set(CellAttr().withBgColor(TerminalColor::argb(CompareTheme::bgColorModifyed)));
    _changedAttr = attrs.index();
    attrs.reset();
    _defaultAttr = attrs.index();
    termweave::CellAttrTemplate& rightAttrs = terminalRight.cellAttr();
    rightAttrs.set(CellAttr().withBgColor(TerminalColor::argb(CompareTheme::bgColorModifyed)));
    rightAttrs.reset();
}

CompareController::~CompareController()
{
    // The worker stops at its next check instead of running on for a view
    // that is gone; a request still waiting for its turn gives up now.
    cancelRunning();
    _closing = true;
    emit comparisonEnded();
}

void CompareController::cancelRunning()
{
    if (_runningCancel) {
        _runningCancel->cancel();
        _runningCancel.reset();
    }
}

int CompareController::spacesOfTab() const
{
    return app.config->getSpacesOfTab();
}

int CompareController::maxCompareRows() const
{
    return app.config->getCompareMaxRow();
}

CompareController::Prepared CompareController::prepare(const QString& text) const
{
    // Only the lines that are kept are split and cleaned; the rest of a huge
    // text is only counted, for the cut notice.
    const qsizetype limit = std::max(1, maxCompareRows());
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    qsizetype breaks = 0;
    qsizetype keptEnd = n;
    qsizetype rest = n;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n') {
            ++i;
        }
        if (++breaks == limit) {
            // The kept part ends with its last line's break (which adds no
            // line of its own), so an empty last line stays a line.
            keptEnd = i + 1;
            rest = i + 1;
            break;
        }
    }
    int totalLines = 0;
    if (rest < n) {
        // Lines past the limit: CR LF, CR and LF each end one; a last line
        // without a break counts too.
        const QStringView tail = QStringView(text).mid(rest);
        const qsizetype tailBreaks = countLineBreaks(tail);
        const char16_t last = tail.back().unicode();
        totalLines = static_cast<int>(limit + tailBreaks + (last != u'\r' && last != u'\n' ? 1 : 0));
    }

    QString clean = text.left(keptEnd);
    // The line diff library reads NUL-terminated texts: a NUL would cut its
    // copy short while the views kept the rest.
    clean.remove(QChar(u'\0'));
    const QStringList lines = splitLines(clean);
    const QString tab(std::max(0, spacesOfTab()), QLatin1Char(' '));
    const qsizetype keep = lines.size();
    if (rest >= n) {
        totalLines = static_cast<int>(keep);
    }
    QString joined;
    joined.reserve(clean.size() + keep);
    for (qsizetype i = 0; i < keep; ++i) {
        QString line = lines.at(i);
        line.replace(QLatin1Char('\t'), tab);
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace()) {
            --end;
        }
        if (i > 0) {
            joined += QStringLiteral("\r\n");
        }
        joined += QStringView(line).left(end);
    }
    return {joined, totalLines};
}

std::optional<QString> CompareController::transformInput(const std::optional<QString>& text) const
{
    if (!text) {
        return std::nullopt;
    }
    return prepare(*text).text;
}

void CompareController::applyTexts(const std::optional<QString>& left, const std::optional<QString>& right)
{
    const int limit = std::max(1, maxCompareRows());
    auto apply = [&](const std::optional<QString>& given, QString& text, int& total, const char* side) {
        if (!given) {
            return;
        }
        Prepared prepared = prepare(*given);
        text = std::move(prepared.text);
        total = prepared.totalLines;
        if (total > limit) {
            app.log->warn(Logs::main, QStringLiteral("compare %1 text cut to its first %2 of %3 lines")
                                          .arg(QLatin1String(side)).arg(limit).arg(total));
        }
    };
    apply(left, leftText, _leftTotalLines, "left");
    apply(right, rightText, _rightTotalLines, "right");
    _keptLines = limit;
}

QString CompareController::cutNotice() const
{
    const int total = std::max(_leftTotalLines, _rightTotalLines);
    if (total <= _keptLines) {
        return {};
    }
    return QStringLiteral("compared first %1 of %2 lines").arg(_keptLines).arg(total);
}

QString CompareController::positionNotice() const
{
    if (!diffResult || !diffResult->alignedByPosition) {
        return {};
    }
    return QStringLiteral("large changes aligned by position");
}

QString CompareController::limitsNotice() const
{
    QStringList notices{cutNotice(), positionNotice()};
    notices.removeAll(QString());
    return notices.join(QStringLiteral("; "));
}

void CompareController::setCompareText(const std::optional<QString>& left, const std::optional<QString>& right)
{
    applyTexts(left, right);
    ++generation;
    // Its result would be dropped: stop its work too.
    cancelRunning();
    diffResult.reset();
    _failureText.clear();
    status = CompareStatus::init;
    rebuildPlainView();
    resetScroll();
}

QCoro::Task<> CompareController::doCompare(std::optional<QString> left, std::optional<QString> right)
{
    QPointer<CompareController> self(this);
    setCompareStatus(CompareStatus::compareing);
    displayOption.reset();
    applyTexts(left, right);
    const int mine = ++generation;
    cancelRunning();

    // One comparison at a time: the cancelled one's worker ends at its next
    // check (a library without the cancellable export runs to its end).
    // Every waiting request wakes when the running one ends; all but the
    // newest give up.
    while (_running) {
        auto ended = qCoro(this, &CompareController::comparisonEnded);
        co_await std::move(ended);
        if (_closing || generation != mine) {
            co_return;
        }
    }

    _running = true;
    auto cancel = std::make_shared<CompareCancel>();
    _runningCancel = cancel;
    Linequill runner(leftText, rightText, cancel);
    // Laying out the cells takes as long as the texts are wide (a line of a
    // megabyte is a million cells a side): it runs beside the event loop as
    // part of the comparison, called off with it. Only moving the lines in
    // is left for the event loop.
    struct Laid {
        DiffResult result;
        Layout layout;
        QString error;
    };
    const DisplayOption shown = displayOption;
    std::shared_ptr<Laid> laid;
    QString error;
    try {
        auto compare = runner.compare();
        DiffResult compared = co_await std::move(compare);
        // Handed over by pointer: a future gives out copies of its result.
        QFuture<std::shared_ptr<Laid>> laying =
            QtConcurrent::run([rows = std::move(compared), shown, style = cellStyle(), cancel]() mutable {
                auto done = std::make_shared<Laid>();
                try {
                    done->layout = layOut(rows, shown, style, cancel.get());
                    done->result = std::move(rows);
                } catch (const CompareCancelled&) {
                    // Nobody reads it: the flag says so on the event loop.
                } catch (const std::exception& failure) {
                    done->error = QString::fromLocal8Bit(failure.what());
                }
                return done;
            });
        laid = co_await laying;
        if (cancel->requested()) {
            laid.reset();
        }
    } catch (const CompareCancelled&) {
        // Superseded, new texts, or the controller is gone: dropped below.
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!self) {
        co_return;
    }
    _running = false;
    if (_runningCancel == cancel) {
        _runningCancel.reset();
    }
    emit comparisonEnded();
    if (!self || generation != mine) {
        // New texts or a newer comparison own the view now.
        co_return;
    }

    if (laid) {
        try {
            if (!laid->error.isEmpty()) {
                throw std::runtime_error(laid->error.toStdString());
            }
            logDebug(QStringLiteral("begain rebuild compare view:%1 -- %2").arg(generation).arg(mine));
            if (diffResult && characters(*diffResult) >= freedBesideCells) {
                freeBeside(std::move(*diffResult));
            }
            diffResult = std::move(laid->result);
            if (displayOption == shown) {
                applyLayout(std::move(laid->layout));
            } else {
                layoutRows(); // a kind was hidden or shown meanwhile
            }
            logDebug(QStringLiteral("end rebuild compare view:%1 -- %2 --%3 -- %4")
                         .arg(generation)
                         .arg(mine)
                         .arg(terminalLeft.buffer().lineCount())
                         .arg(terminalRight.buffer().lineCount()));
            _failureText.clear();
            setCompareStatus(CompareStatus::compared);
            co_return;
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
    }
    app.log->error(Logs::main, QStringLiteral("compare throw excetion:") + error);
    // No result for these texts: never the previous rows, never "0 changes".
    diffResult.reset();
    _failureText = error;
    rebuildPlainView();
    resetScroll();
    setCompareStatus(CompareStatus::failed);
}

void CompareController::setCompareStatus(CompareStatus value)
{
    status = value;
    emit changed();
}

void CompareController::resetView()
{
    // Handing the cells of a huge result back to the system holds the
    // event loop for tens of milliseconds: they are freed beside it.
    size_t cells = 0;
    for (Terminal* terminal : {&terminalLeft, &terminalRight}) {
        const termweave::Buffer& buffer = terminal->buffer();
        for (int i = 0; i < buffer.lineCount(); ++i) {
            cells += buffer.line(i).cells.size();
        }
    }
    if (cells >= freedBesideCells) {
        std::vector<std::vector<Cell>> old;
        for (Terminal* terminal : {&terminalLeft, &terminalRight}) {
            termweave::Buffer& buffer = terminal->buffer();
            for (int i = 0; i < buffer.lineCount(); ++i) {
                old.push_back(std::move(buffer.line(i).cells));
            }
        }
        freeBeside(std::move(old));
    }
    for (Terminal* terminal : {&terminalLeft, &terminalRight}) {
        termweave::Buffer& buffer = terminal->buffer();
        buffer.setCursorX(0);
        buffer.setCursorY(0);
        buffer.setScrollOffsetFromBottom(0);
        buffer.clear();
    }
    rows.clear();
    rowMap.clear();
    maxColumns = 0;
    leftOffset = 0;
    if (hScrollController.hasView()) {
        hScrollController.jumpTo(0);
    }
}

void CompareController::rebuildPlainView()
{
    resetView();
    const QStringList left = splitLines(leftText);
    const QStringList right = splitLines(rightText);
    const qsizetype count = std::max(left.size(), right.size());
    rows.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString leftLine = i < left.size() ? left.at(i) : QString();
        const QString rightLine = i < right.size() ? right.at(i) : QString();
        BufferLine l;
        BufferLine r;
        appendCells(l, leftLine, _defaultAttr, _charset);
        appendCells(r, rightLine, _defaultAttr, _charset);
        terminalLeft.buffer().addLine(std::move(l));
        terminalRight.buffer().addLine(std::move(r));
        rows.push_back(CompareTargetString{});
        maxColumns = std::max<int>(maxColumns, static_cast<int>(std::max(leftLine.size(), rightLine.size())));
    }
    keepCursorOnLastLine();
    terminalLeft.refresh();
    terminalRight.refresh();
    emit changed();
}

void CompareController::rebuildDiffView(DiffResult result)
{
    diffResult = std::move(result);
    layoutRows();
}

void CompareController::layoutRows()
{
    applyLayout(layOut(*diffResult, displayOption, cellStyle()));
}

CompareController::Layout CompareController::layOut(const DiffResult& result, const DisplayOption& shown,
                                                    const CellStyle& style, const CompareCancel* cancel)
{
    Layout layout;
    const std::vector<DiffLine>& lines = result.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (cancel && cancel->requested()) {
            throw CompareCancelled();
        }
        const DiffLine& row = lines[i];
        if (!shown.shows(row.type)) {
            continue;
        }
        layout.rowMap.push_back(static_cast<int>(i));
        BufferLine left;
        BufferLine right;
        switch (row.type) {
        case DiffType::added:
            appendCells(right, row.rightText, style.defaultAttr, style.charset, cancel);
            break;
        case DiffType::removed:
            appendCells(left, row.leftText, style.defaultAttr, style.charset, cancel);
            break;
        case DiffType::changed: {
            // Each side grows once: a row of many operations would otherwise
            // move its cells again for every one.
            qsizetype leftSize = 0;
            qsizetype rightSize = 0;
            for (const CharDiff::QOp& op : row.diffs) {
                leftSize += op.operation == CharDiff::Insert ? 0 : op.text.size();
                rightSize += op.operation == CharDiff::Delete ? 0 : op.text.size();
            }
            left.cells.reserve(static_cast<size_t>(leftSize));
            right.cells.reserve(static_cast<size_t>(rightSize));
            for (const CharDiff::QOp& op : row.diffs) {
                if (op.operation == CharDiff::Delete) {
                    appendCells(left, op.text, style.changedAttr, style.charset, cancel);
                } else if (op.operation == CharDiff::Insert) {
                    appendCells(right, op.text, style.changedAttr, style.charset, cancel);
                } else {
                    appendCells(left, op.text, style.defaultAttr, style.charset, cancel);
                    appendCells(right, op.text, style.defaultAttr, style.charset, cancel);
                }
            }
            break;
        }
        case DiffType::same:
            appendCells(left, row.leftText, style.defaultAttr, style.charset, cancel);
            appendCells(right, row.rightText, style.defaultAttr, style.charset, cancel);
            break;
        }
        layout.maxColumns = std::max({layout.maxColumns, left.length(), right.length()});
        layout.left.push_back(std::move(left));
        layout.right.push_back(std::move(right));
        layout.rows.push_back(CompareTargetString{row.type});
    }
    return layout;
}

void CompareController::applyLayout(Layout layout)
{
    resetView();
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        terminalLeft.buffer().addLine(std::move(layout.left[i]));
        terminalRight.buffer().addLine(std::move(layout.right[i]));
    }
    rows = std::move(layout.rows);
    rowMap = std::move(layout.rowMap);
    maxColumns = layout.maxColumns;
    keepCursorOnLastLine();
    resetScroll();
}

void CompareController::keepCursorOnLastLine()
{
    // A terminal that gets fewer rows drops empty lines below its cursor;
    // rows that are empty on one side (added or removed rows at the end)
    // must stay, or the two sides no longer line up.
    for (Terminal* terminal : {&terminalLeft, &terminalRight}) {
        termweave::Buffer& buffer = terminal->buffer();
        buffer.setCursorY(std::min(buffer.lineCount(), terminal->viewHeight()) - 1);
    }
}

void CompareController::appendCells(BufferLine& line, const QString& text, uint32_t attr,
                                    const termweave::Charset& charset, const CompareCancel* cancel)
{
    // Stops within a few milliseconds of a cancel even inside one huge line.
    constexpr qsizetype checkEvery = qsizetype(1) << 16;
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    std::vector<Cell>& cells = line.cells;
    if (cells.capacity() < cells.size() + static_cast<size_t>(n)) {
        cells.reserve(cells.size() + static_cast<size_t>(n));
    }
    const bool translated = !charset.isAscii();
    qsizetype nextCheck = checkEvery;
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= nextCheck) {
            if (cancel && cancel->requested()) {
                throw CompareCancelled();
            }
            nextCheck += checkEvery;
        }
        char32_t c = data[i].unicode();
        // A surrogate pair is one character and one cell.
        if (QChar::isHighSurrogate(c) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), data[i + 1].unicode());
            ++i;
        }
        if (translated) {
            c = charset.translate(c);
        }
        // Straight into the cells: the line's stamp changes once, below,
        // not once per cell.
        cells.emplace_back(c, termweave::UnicodeV11::wcwidth(c), attr);
    }
    line.touch();
}

void CompareController::setFlag(bool DisplayOption::*flag, bool value)
{
    if (displayOption.*flag == value) {
        return;
    }
    displayOption.*flag = value;
    if (diffResult) {
        layoutRows();
    }
    emit changed();
}

void CompareController::setShowNoChanged(bool show) { setFlag(&DisplayOption::showNoChanged, show); }
void CompareController::setShowAdded(bool show) { setFlag(&DisplayOption::showAdded, show); }
void CompareController::setShowRemoved(bool show) { setFlag(&DisplayOption::showRemoved, show); }
void CompareController::setShowModifyed(bool show) { setFlag(&DisplayOption::showModifyed, show); }

int CompareController::getChangeCount() const
{
    if (!diffResult || leftText.isEmpty() || rightText.isEmpty()) {
        return 0;
    }
    return static_cast<int>(std::count_if(diffResult->lines.begin(), diffResult->lines.end(),
                                          [](const DiffLine& line) { return line.type != DiffType::same; }));
}

CompareSummary CompareController::getCompareSummary() const
{
    CompareSummary summary;
    summary.status = status;
    if (!diffResult) {
        return summary;
    }
    for (const DiffLine& line : diffResult->lines) {
        switch (line.type) {
        case DiffType::same:
            ++summary.noChangedCount;
            break;
        case DiffType::added:
            ++summary.addedCount;
            break;
        case DiffType::removed:
            ++summary.removedCount;
            break;
        case DiffType::changed:
            ++summary.modifyedCount;
            break;
        }
    }
    return summary;
}

std::optional<uint32_t> CompareController::getLineBgColor(int shownRow) const
{
    if (shownRow < 0 || shownRow >= static_cast<int>(rows.size()) || !rows[static_cast<size_t>(shownRow)].diffType) {
        return std::nullopt;
    }
    switch (*rows[static_cast<size_t>(shownRow)].diffType) {
    case DiffType::changed:
        return CompareTheme::bgRowColorModifyed;
    case DiffType::added:
        return CompareTheme::bgRowColorAdded;
    case DiffType::removed:
        return CompareTheme::bgRowColorRemoved;
    case DiffType::same:
        break;
    }
    return std::nullopt;
}

int CompareController::getRealLine(int shownRow) const
{
    if (shownRow >= 0 && shownRow < static_cast<int>(rowMap.size())) {
        return rowMap[static_cast<size_t>(shownRow)];
    }
    return shownRow;
}

std::optional<int> CompareController::getSelectLine() const
{
    if (!terminalLeft.selection.end) {
        return std::nullopt;
    }
    return terminalLeft.selection.end->y;
}

void CompareController::selectLine(Terminal& terminal, int line)
{
    termweave::Buffer& buffer = terminal.buffer();
    if (buffer.lineCount() == 0) {
        return;
    }
    line = std::clamp(line, 0, buffer.lineCount() - 1);
    terminal.selection.clear();
    terminal.selection.init({0, line});
    // An empty row is selected at its first column.
    terminal.selection.update({std::max(0, buffer.line(line).length() - 1), line});
    terminal.refresh();
}

void CompareController::gotoNextDiff()
{
    if (!diffResult) {
        return;
    }
    const std::optional<int> selected = getSelectLine();
    for (int row = selected ? *selected + 1 : 0; row < static_cast<int>(rows.size()); ++row) {
        if (rows[static_cast<size_t>(row)].diffType != DiffType::same) {
            selectLine(terminalLeft, row);
            selectLine(terminalRight, row);
            ensureVisible(row);
            return;
        }
    }
}

void CompareController::gotoPreDiff()
{
    if (!diffResult) {
        return;
    }
    const std::optional<int> selected = getSelectLine();
    for (int row = selected ? *selected - 1 : static_cast<int>(rows.size()) - 1; row >= 0; --row) {
        if (row < static_cast<int>(rows.size()) && rows[static_cast<size_t>(row)].diffType != DiffType::same) {
            selectLine(terminalLeft, row);
            selectLine(terminalRight, row);
            ensureVisible(row);
            return;
        }
    }
}

void CompareController::ensureVisible(int row)
{
    const int first = terminalLeft.buffer().getFirstVisibleLine();
    const int shown = viewHeight();
    if (first <= row && row < first + shown) {
        return;
    }
    scrollToLine(std::max(0, row - shown / 2));
}

void CompareController::scrollToLine(int row)
{
    if (!vScrollController.hasView() || std::isnan(vScrollController.maxScrollExtent())) {
        return;
    }
    const int span = std::max(1, height() - viewHeight());
    vScrollController.jumpTo(vScrollController.maxScrollExtent() / span * row);
}

void CompareController::resetScroll()
{
    scrollToLine(0);
    terminalLeft.buffer().setScrollOffsetFromTop(0);
    terminalRight.buffer().setScrollOffsetFromTop(0);
    terminalLeft.refresh();
    terminalRight.refresh();
}

Terminal& CompareController::getTerminal(CompareViewSide side)
{
    return side == CompareViewSide::Left ? terminalLeft : terminalRight;
}

void CompareController::setScrollOffsetFromTop(int value)
{
    scrollOffsetFromTop = value;
    terminalLeft.buffer().setScrollOffsetFromTop(value);
    terminalRight.buffer().setScrollOffsetFromTop(value);
}

void CompareController::onResize()
{
    setScrollOffsetFromTop(scrollOffsetFromTop);
    emit changed();
}

void CompareController::setLeftOffset(int cells)
{
    leftOffset = std::max(0, cells);
    terminalLeft.refresh();
    terminalRight.refresh();
}

int CompareController::height() const
{
    return std::max(terminalLeft.buffer().lineCount(), terminalRight.buffer().lineCount());
}
