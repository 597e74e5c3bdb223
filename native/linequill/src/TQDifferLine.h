// One line of the first text and what became of it in the second.
#pragma once

#include "TQDifferDef.h"

#include <memory>
#include <string>
#include <vector>

// Keeps a line's original text with its character edits and derives state and second text from
// them on demand.
class TQDifferLine {
public:
    using Ops = std::vector<std::shared_ptr<TQDiffOperate>>;

    int GetLineNum1() const { return line_num1; }
    int GetLineNum2() const { return line_num2; }
    std::string GetText1() const { return text; }
    void SetLineInfo(int num1, int num2, const std::string& text);

    Ops& GetOpcodes() { return m_ops; }
    std::string GetText2();

    bool IsSame() const;
    bool IsDeleted() const;
    bool IsChanged() const;

    std::vector<std::shared_ptr<TQWordChange>> GetChangedWords();

protected:
    void GetSubText(int start, int end, const Ops& ops, std::string& out);

private:
    int line_num1 = -1;
    int line_num2 = -1;
    std::string text;
    // Offsets refer to the original text, so earlier edits don't shift later ones.
    Ops m_ops;
    // Filled by GetChangedWords; adding to m_ops afterwards does not reset it.
    std::vector<std::shared_ptr<TQWordChange>> m_words;
};
