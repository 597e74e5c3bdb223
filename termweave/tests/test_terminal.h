/*
 * Wraps a terminal for tests so that everything it reports can be compared afterwards. Text goes
 * in through write(), the callbacks append replies, pastes and removal counts to the fixture's own
 * members, and the read helpers turn the current screen into strings or attributes. The callbacks
 * capture this, so the fixture has to stay at one address for its whole life.
 */
#pragma once

#include <termweave/terminal/line_text.h>
#include <termweave/terminal/terminal.h>

#include <string>
#include <vector>

// A terminal with its callbacks captured, for tests.
struct TestTerminal {
    std::string replies;
    std::string pasted;
    std::vector<int> removals;
    // Declared after the captured members, so they exist before a callback can write to them and
    // outlive the terminal.
    termweave::Terminal terminal;

    explicit TestTerminal(int cols = 80, int rows = 25, std::optional<int> maxLines = std::nullopt,
                          std::optional<int> columns = std::nullopt)
        : terminal([this](int n) { removals.push_back(n); }, options(maxLines, columns))
    {
        terminal.resize(cols, rows);
    }

    termweave::TerminalOptions options(std::optional<int> maxLines, std::optional<int> columns)
    {
        termweave::TerminalOptions o;
        o.maxLines = maxLines;
        o.columns = columns;
        o.onInput = [this](const std::string &s) { replies += s; };
        o.onPaste = [this](const std::string &s) { pasted += s; };
        return o;
    }

    void write(const std::string &s) { terminal.write(std::string_view(s)); }

    // Screen rows that exist, as text with trailing spaces removed.
    std::vector<std::string> screen() const
    {
        const termweave::Buffer &b = terminal.buffer();
        std::vector<std::string> rows;
        const int shown = std::min(terminal.viewHeight(), b.lineCount());
        for (int row = 0; row < shown; ++row)
            rows.push_back(termweave::lineText(b.line(b.convertViewLineToRawLine(row)), terminal.viewWidth()));
        return rows;
    }

    std::string row(int r) const
    {
        const auto s = screen();
        return r < static_cast<int>(s.size()) ? s[r] : std::string();
    }

    const termweave::CellAttr &attrAt(int x, int row) const
    {
        const termweave::Cell *c = terminal.buffer().getCell(x, row);
        // Static because a reference is returned; a plain local would be gone before the caller
        // reads it.
        static const termweave::CellAttr none;
        return c ? terminal.attrOf(*c) : none;
    }

    int totalRemoved() const
    {
        int n = 0;
        for (int r : removals)
            n += r;
        return n;
    }
};
