#pragma once

#include "compare/diff_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// Calls off one comparison: its worker stops at its next check (the native
// comparison included) and an external tool is killed. Made and cancelled
// on the application's thread; the worker only reads the flag.
class CompareCancel {
public:
    void cancel();
    bool requested() const { return __atomic_load_n(&_flag, __ATOMIC_RELAXED) != 0; }
    // What the native comparison reads (atomically) while it runs.
    const int* flag() const { return &_flag; }
    // Run by cancel() on the application's thread, while set.
    std::function<void()> onCancel;

private:
    int _flag = 0;
};

// A comparison that was called off: nobody waits for its result.
class CompareCancelled : public std::runtime_error {
public:
    CompareCancelled() : std::runtime_error("comparison cancelled") {}
};

// One comparison of two prepared texts (lines joined with CR LF): the line
// alignment comes from an external side-by-side diff.exe in the tool folder
// when one is there, else from the line diff library on a worker thread.
// Both answer with one marker row per aligned line pair, parsed alike.
//
// A comparison that cannot be made (library or export missing, the tool not
// starting, crashing, exiting above 1 or printing nothing) throws
// std::runtime_error with the reason; it never passes for an empty result.
class Linequill {
public:
    Linequill(QString leftText, QString rightText, std::shared_ptr<CompareCancel> cancel = nullptr);

    QString leftText;
    QString rightText;

    QCoro::Task<DiffResult> compare();

    // The tool when the file exists now, else empty; checked at every call.
    static QString diffExePath();
    static bool useDiffExe() { return !diffExePath().isEmpty(); }

    // The tool's standard output for the two texts.
    QCoro::Task<QString> executeDiff();

    // Lines longer than this are changed in their character operations as
    // one changed middle between the common beginning and end: a character
    // diff of a line of a megabyte costs its whole time limit and still
    // comes out coarse. The line diff library pairs such lines in order.
    static constexpr qsizetype maxDiffedLineLength = 10000;

    // Aligns the lines of both texts along the marker rows; changed rows get
    // their character operations. A cancelled comparison stops between rows
    // (and inside a row's character diff) with CompareCancelled.
    static DiffResult parseDiffResult(const QString& markers, const QString& leftText, const QString& rightText,
                                      const CompareCancel* cancel = nullptr);
    // A changed row's character operations.
    static std::vector<CharDiff::QOp> rowDiffs(const QString& left, const QString& right,
                                               const CompareCancel* cancel = nullptr);
    // CR LF, then lone CR, count as LF; every LF ends a line, so a text that
    // ends with a line break has a last, empty line and "" has one empty line.
    static QStringList splitToLines(const QString& text);
    static QStringList splitDiffResult(const QString& markers);
    static DiffType rowType(const QString& row);

    // What the engines are given: the text with a final CR LF when it has
    // any, so that an unchanged last line compares equal to a line followed
    // by more lines.
    static QByteArray engineText(const QString& text);

private:
    QString tempDir();
    QString _saveTempFile(const QString& text);

    QString _tempDir;
    std::shared_ptr<CompareCancel> _cancel;
};
