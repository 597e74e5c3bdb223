#pragma once

#include <termweave/terminal/selection.h>

#include <cstddef>
#include <optional>
#include <string>

namespace termweave {

class Terminal;

// Plain-text access to a terminal's active buffer and its selection. Lines
// are raw line indexes; texts are UTF-8.
class XtermHelper {
public:
    explicit XtermHelper(Terminal &terminal) : _terminal(terminal) {}

    int getLineCount() const;
    bool isValidLine(int line) const;
    std::string getLineText(int line, std::optional<int> start = std::nullopt,
                            std::optional<int> end = std::nullopt) const;
    // For callers that gather many lines into one buffer: the most bytes
    // getLineText(line) can take, and that text written at out (which has
    // room for that many bytes), returning its end.
    size_t lineTextCapacity(int line) const;
    char *writeLineText(int line, char *out) const;
    std::string getText(Position from, Position to) const;
    std::string getMultiLineText(int first, int last) const;
    bool isSelected() const;
    std::string getSelectionText() const;
    Position getSelectionPostionStart() const;
    Position getSelectionPostionEnd() const;
    int getSelectionLineStart() const;
    int getSelectionLineEnd() const;
    int getCurrentLine() const;
    int getFirstVisibleLine() const;
    void selectText(Position from, Position to);

private:
    Terminal &_terminal;
};

} // namespace termweave
