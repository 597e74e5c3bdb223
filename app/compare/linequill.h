#pragma once

#include "compare/diff_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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
    Linequill(QString leftText, QString rightText);

    QString leftText;
    QString rightText;

    QCoro::Task<DiffResult> compare();

    // The tool when the file exists now, else empty; checked at every call.
    static QString diffExePath();
    static bool useDiffExe() { return !diffExePath().isEmpty(); }

    // The tool's standard output for the two texts.
    QCoro::Task<QString> executeDiff();

    // Aligns the lines of both texts along the marker rows; changed rows get
    // their character operations.
    static DiffResult parseDiffResult(const QString& markers, const QString& leftText, const QString& rightText);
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
};
