#pragma once

#include "compare/compare_scroll_controller.h"
#include "compare/diff_result.h"

#include <termweave/terminal/terminal.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CompareCancel;

// State of a comparison. `failed` is shown instead of a result: the
// comparison could not be made, and the texts stay unaligned.
enum class CompareStatus { init, compareing, compared, failed };
QString toString(CompareStatus status);

enum class CompareViewSide { Left, Right };
QString toString(CompareViewSide side);

// Which row kinds are shown.
struct DisplayOption {
    bool showNoChanged = true;
    bool showAdded = true;
    bool showRemoved = true;
    bool showModifyed = true;

    void reset() { *this = DisplayOption(); }
    bool shows(DiffType type) const;
    friend bool operator==(const DisplayOption&, const DisplayOption&) = default;
};

struct CompareSummary {
    int noChangedCount = 0;
    int addedCount = 0;
    int removedCount = 0;
    int modifyedCount = 0;
    CompareStatus status = CompareStatus::init;
};

// One shown row. Its two lines are the lines of the same index in the left
// and the right terminal's buffer (each buffer holds exactly the shown rows).
struct CompareTargetString {
    std::optional<DiffType> diffType; // none in the unaligned view
};

// The model of one side-by-side comparison: the two prepared texts, the
// result of the last comparison, and its rows laid out as cells in one
// terminal per side, filtered by kind, counted and stepped through.
class CompareController : public QObject {
    Q_OBJECT
public:
    explicit CompareController(QObject* parent = nullptr);
    ~CompareController() override;

    QString leftText;
    QString rightText;
    std::optional<DiffResult> diffResult;
    DisplayOption displayOption;
    CompareScrollController vScrollController;
    CompareScrollController hScrollController;
    termweave::Terminal terminalLeft;
    termweave::Terminal terminalRight;
    CompareStatus status = CompareStatus::init;
    std::vector<CompareTargetString> rows;
    int scrollOffsetFromTop = 0;
    int leftOffset = 0;
    int maxColumns = 0;
    int generation = 1;
    // Shown row index to the index of its row in diffResult.
    std::vector<int> rowMap;

    // New texts (an absent side keeps its text): shown unaligned, status
    // init, and a comparison still running is cancelled and dropped.
    void setCompareText(const std::optional<QString>& left, const std::optional<QString>& right);
    // Compares the texts (given ones replace a side first). Completes when
    // the rows are built, the comparison failed, or it was superseded.
    // A new comparison cancels the running one and starts once that one's
    // worker has stopped (at its next check), so one runs at a time; of
    // several waiting requests only the newest runs. Destroying the
    // controller cancels its comparison.
    QCoro::Task<> doCompare(std::optional<QString> left = std::nullopt, std::optional<QString> right = std::nullopt);

    // Lines split at CR LF, CR or LF; tabs to spaces; trailing white space
    // and NUL characters dropped; joined with CR LF; cut at the row limit.
    std::optional<QString> transformInput(const std::optional<QString>& text) const;

    void setShowNoChanged(bool show);
    void setShowAdded(bool show);
    void setShowRemoved(bool show);
    void setShowModifyed(bool show);

    int getChangeCount() const;
    CompareSummary getCompareSummary() const;
    std::optional<uint32_t> getLineBgColor(int shownRow) const;
    int getRealLine(int shownRow) const;
    // Why the last comparison failed; empty unless status is failed.
    QString failureText() const { return _failureText; }
    // "compared first N of M lines" when a text was cut at the row limit.
    QString cutNotice() const;
    // Said when the result aligned some lines by position (see DiffResult).
    QString positionNotice() const;
    // Both of them that apply, for the title.
    QString limitsNotice() const;

    void gotoNextDiff();
    void gotoPreDiff();
    void selectLine(termweave::Terminal& terminal, int line);
    std::optional<int> getSelectLine() const;
    void ensureVisible(int row);
    void scrollToLine(int row);
    void resetScroll();

    termweave::Terminal& getTerminal(CompareViewSide side);
    void setScrollOffsetFromTop(int rows);
    void setLeftOffset(int cells);
    void onResize();
    int height() const;
    int viewWidth() const { return terminalLeft.viewWidth(); }
    int viewHeight() const { return terminalLeft.viewHeight(); }
    int spacesOfTab() const;
    int maxCompareRows() const;

    void setCompareStatus(CompareStatus status);

    // Lays the rows of a result out in both terminals.
    void rebuildDiffView(DiffResult result);
    void rebuildPlainView();

signals:
    void changed();
    // A comparison stopped running; the next waiting one may start.
    void comparisonEnded();

private:
    struct Prepared {
        QString text;
        int totalLines = 0; // before the cut
    };
    // How a row's characters become cells.
    struct CellStyle {
        termweave::Charset charset;
        uint32_t changedAttr = 0;
        uint32_t defaultAttr = 0;
    };
    // The shown rows of a result as the two terminals' lines. Touches no
    // member, so a comparison's worker can make it.
    struct Layout {
        std::vector<termweave::BufferLine> left;
        std::vector<termweave::BufferLine> right;
        std::vector<CompareTargetString> rows;
        std::vector<int> rowMap;
        int maxColumns = 0;
    };
    // Throws CompareCancelled once the cancel is set (checked between rows
    // and within long lines).
    static Layout layOut(const DiffResult& result, const DisplayOption& shown, const CellStyle& style,
                         const CompareCancel* cancel = nullptr);
    static void appendCells(termweave::BufferLine& line, const QString& text, uint32_t attr,
                            const termweave::Charset& charset, const CompareCancel* cancel = nullptr);
    CellStyle cellStyle() const { return {_charset, _changedAttr, _defaultAttr}; }
    void applyLayout(Layout layout);
    Prepared prepare(const QString& text) const;
    void applyTexts(const std::optional<QString>& left, const std::optional<QString>& right);
    void resetView();
    void keepCursorOnLastLine();
    void layoutRows();
    void setFlag(bool DisplayOption::*flag, bool value);
    void cancelRunning();

    termweave::Charset _charset;
    uint32_t _changedAttr = 0;
    uint32_t _defaultAttr = 0;
    QString _failureText;
    int _leftTotalLines = 0;
    int _rightTotalLines = 0;
    int _keptLines = 0;
    bool _running = false;
    bool _closing = false;
    // The running comparison's cancel; its worker keeps its own reference.
    std::shared_ptr<CompareCancel> _runningCancel;
};
