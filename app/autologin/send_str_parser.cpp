/*
 * Turns a send text with readable tokens into the characters to send and decides whether a
 * carriage return follows. parseSendStr runs the text through a fixed row of filters, each working
 * on the output of the one before. A filter that matches replaces its tokens and raises its flags,
 * and the flags together settle the carriage return at the end. The filters are built once and not
 * changed afterwards.
 */
#include "autologin/send_str_parser.h"

#include <QRegularExpression>

#include <array>
#include <functional>
#include <utility>

namespace {

// The flags count only when the pattern matches at least once; a filter without a match leaves
// both the text and the carriage return alone.
struct SendFilter {
    QRegularExpression patten;
    std::function<QString(const QRegularExpressionMatch&)> mapStr;
    bool noAutoCr = false;
    bool addCr = false;
    bool removeCr = false;
};

// [ctrl+c] and [^c] give the letter's control code; shift and alt give nothing.
QString ctrlMapStr(const QRegularExpressionMatch& match)
{
    if (match.captured(2).compare(QLatin1String("shift"), Qt::CaseInsensitive) == 0
        || match.captured(2).compare(QLatin1String("alt"), Qt::CaseInsensitive) == 0) {
        return {};
    }
    // Group 3 holds exactly one character, so at(0) exists. Upper case comes first because the
    // offset fits capitals: "c" becomes "C", 67, and 67 - 64 gives 3.
    const char16_t letter = match.captured(3).toUpper().at(0).unicode();
    return QString(QChar(char16_t(letter - 64)));
}

// For the trailing markers, which vanish from the text and act only through their filter's flags.
QString noneMapStr(const QRegularExpressionMatch&)
{
    return {};
}

// Device drivers use these names; "DEL" (16), "TB" (23) and "NUT" (0) are
// kept as they are written there, even where ASCII names differ.
const std::array<std::pair<const char*, int>, 34> controlTable {{
    {"NUT", 0},  {"SOH", 1},  {"STX", 2},  {"ETX", 3},  {"EOT", 4},    {"ENQ", 5},    {"ACK", 6},
    {"BEL", 7},  {"BS", 8},   {"HT", 9},   {"LF", 10},  {"VT", 11},    {"FF", 12},    {"CR", 13},
    {"SO", 14},  {"SI", 15},  {"DEL", 16}, {"DC1", 17}, {"DC2", 18},   {"DC3", 19},   {"DC4", 20},
    {"NAK", 21}, {"SYN", 22}, {"TB", 23},  {"CAN", 24}, {"EM", 25},    {"SUB", 26},   {"ESC", 27},
    {"FS", 28},  {"GS", 29},  {"RS", 30},  {"US", 31},  {"SPACE", 32}, {"ENTER", 13},
}};

QString buildPattenRegex()
{
    QStringList names;
    for (const auto& [name, code] : controlTable) {
        names << QLatin1String(name);
    }
    // The names enter the pattern unescaped, so a new table entry must not hold regex characters.
    // Their order is free, since the closing bracket forces a whole name: "[SO]" cannot stop at
    // part of "[SOH]".
    return QStringLiteral("\\[(") + names.join(QLatin1Char('|')) + QStringLiteral(")\\]");
}

QString specialMapStr(const QRegularExpressionMatch& match)
{
    // The pattern ignores case but the table is compared exactly, so table names must be upper
    // case. "[esc]" is looked up as "ESC" and gives 27.
    const QString name = match.captured(1).toUpper();
    for (const auto& [entry, code] : controlTable) {
        if (name == QLatin1String(entry)) {
            return QString(QChar(char16_t(code)));
        }
    }
    return {};
}

SendFilter makeFilter(const QString& pattern, QString (*mapStr)(const QRegularExpressionMatch&), bool noAutoCr,
                      bool addCr, bool removeCr)
{
    SendFilter filter {QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), mapStr, noAutoCr,
                       addCr, removeCr};
    // Compiles the pattern now instead of during a later match.
    filter.patten.optimize();
    return filter;
}

// Built on first use and shared by every session: the event loop's thread
// is the only user, and a static's initialisation is thread-safe anyway.
const std::array<SendFilter, 5>& sendFilters()
{
    // Both ctrl patterns must keep the modifier in group 2 and the letter in group 3, where
    // ctrlMapStr reads them. The two marker patterns match a typed backslash and "r" at the end of
    // the text, not a real carriage return.
    static const std::array<SendFilter, 5> filters {
        makeFilter(QStringLiteral("(\\[(ctrl|shift|alt)[\\+\\-]([A-Za-z])\\])"), ctrlMapStr, true, false, false),
        makeFilter(QStringLiteral("(\\[(\\^)([A-Za-z])\\])"), ctrlMapStr, true, false, false),
        makeFilter(QStringLiteral("(\\+\\\\r)$"), noneMapStr, false, true, false),
        makeFilter(QStringLiteral("(\\-\\\\r)$"), noneMapStr, false, false, true),
        makeFilter(buildPattenRegex(), specialMapStr, true, false, false),
    };
    return filters;
}

} // namespace

QString SendStrParser::parseSendStr(const QString& sendStr)
{
    // An empty text stays empty and gets no carriage return.
    if (sendStr.isEmpty()) {
        return sendStr;
    }
    QString text = sendStr;
    bool noAutoCr = false;
    bool addCr = false;
    bool removeCr = false;
    for (const SendFilter& filter : sendFilters()) {
        auto matches = filter.patten.globalMatch(text);
        if (!matches.hasNext()) {
            continue;
        }
        QString out;
        qsizetype from = 0;
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            out += QStringView(text).mid(from, match.capturedStart() - from);
            out += filter.mapStr(match);
            from = match.capturedEnd();
        }
        out += QStringView(text).mid(from);
        // Replaced only after the last match, because the match positions refer to the text as it
        // was when the search began.
        text = out;
        noAutoCr = noAutoCr || filter.noAutoCr;
        addCr = addCr || filter.addCr;
        removeCr = removeCr || filter.removeCr;
    }
    // A forced return wins over everything else. "ls" gets one, "ls-\r" becomes "ls", "[ctrl+c]"
    // sends code 3 alone, and "[ctrl+c]+\r" sends code 3 and a return.
    if (addCr || (!removeCr && !noAutoCr)) {
        text += QLatin1Char('\r');
    }
    return text;
}
