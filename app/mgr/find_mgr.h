#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace termweave {
class Terminal;
}

// What the find bar searches for. The text is already trimmed.
struct FindBoxOption {
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
};

// One buffer line as the search sees it: one code point per entry (a wide
// character is one entry, combining marks are entries of their own), each
// with the cell column it is drawn in and its cell width. Searching code
// points instead of UTF-16 units or raw cells keeps a hit's column right next
// to wide and non-BMP characters.
struct FindLine {
    std::u32string text;
    std::vector<int> columns;
    std::vector<int> widths;

    // The entry index of the first code point drawn at or right of the
    // column; the text's length past the last one.
    int indexAt(int column) const;
};

// Whether the find bar is shown, and the searches in the selected session's
// whole buffer (scroll-back included). One for the application.
class FindMgr : public QObject {
    Q_OBJECT
public:
    // Scrolls a buffer line into view.
    using EnsureVisible = std::function<void(int line)>;

    explicit FindMgr(QObject* parent = nullptr) : QObject(parent) {}

    bool visible = false;

    void showFindBox();
    void onFindClose();

    // In the selected session; false without one. True when a hit was selected.
    bool onFindNext(const FindBoxOption& option);
    bool onFindPrevious(const FindBoxOption& option);

    // The same searches over one terminal's active buffer. From just after
    // the selection (or the first visible line) downwards, or from just
    // before it upwards; never wrapping around. A hit becomes the selection
    // and its line is handed to ensureVisible; without one the selection
    // stays as it was.
    static bool findNext(termweave::Terminal& terminal, const FindBoxOption& option,
                         const EnsureVisible& ensureVisible = {});
    static bool findPrevious(termweave::Terminal& terminal, const FindBoxOption& option,
                             const EnsureVisible& ensureVisible = {});

    // A line of the terminal's active buffer to at least the screen's width,
    // every cell read (blank and unwritten cells as spaces).
    static FindLine readLine(const termweave::Terminal& terminal, int line);
    // The index of a hit in one line at or after start (forward) or at or
    // before it (backward), or -1. Whole words are separated by spaces only;
    // a hit at index 0 or one that ends the line counts as whole.
    static int _findStr(const std::u32string& line, const FindBoxOption& option, int start, bool backward);

signals:
    void changed();

private:
    using Search = bool (*)(termweave::Terminal&, const FindBoxOption&, const EnsureVisible&);
    static bool inSelectedSession(const FindBoxOption& option, Search search);
};
