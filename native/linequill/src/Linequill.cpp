#include "Linequill.h"

#include "TQLinequill.h"
#include "linequill.h"

#include <cstdlib>
#include <cstring>
#include <new>

const std::string SYMBOL_SAME = " ";
const std::string SYMBOL_INSERT = ">";
const std::string SYMBOL_REMOVE = "<";
const std::string SYMBOL_CHANGE = "|";

std::string GetDiffSymbol(const std::shared_ptr<TQDifferInsertLine>&)
{
    return SYMBOL_INSERT;
}

std::string GetDiffSymbol(const std::shared_ptr<TQDifferLine>& line)
{
    if (!line) {
        return {};
    }
    if (line->IsSame()) {
        return SYMBOL_SAME;
    }
    if (line->IsChanged()) {
        return SYMBOL_CHANGE;
    }
    if (line->IsDeleted()) {
        return SYMBOL_REMOVE;
    }
    return {};
}

int CompareLine(std::shared_ptr<TQDifferLine>& line, std::shared_ptr<TQDifferInsertLine>& insert)
{
    // Kept and changed lines order by their place in the second text, deleted
    // lines by their place in the first; on a tie the line goes first.
    bool insertFirst;
    if (line->IsDeleted()) {
        insertFirst = insert->line1 < line->GetLineNum1();
    } else {
        insertFirst = insert->line2 < line->GetLineNum2();
    }
    return insertFirst ? 1 : -1;
}

std::string DoCompare(const std::string& lhs, const std::string& rhs)
{
    std::shared_ptr<TQDifferResult> result = TQLinequill().Compare(lhs, rhs);
    if (!result) {
        return {};
    }
    auto lines = result->GetDifferLines();
    auto inserts = result->GetInsertLines();
    std::string out;
    out.reserve(2 * (lines.size() + inserts.size()));
    size_t l = 0;
    size_t n = 0;
    while (l < lines.size() || n < inserts.size()) {
        bool takeLine;
        if (l == lines.size()) {
            takeLine = false;
        } else if (n == inserts.size()) {
            takeLine = true;
        } else {
            takeLine = CompareLine(lines[l], inserts[n]) < 0;
        }
        if (takeLine) {
            out += GetDiffSymbol(lines[l++]);
        } else {
            out += GetDiffSymbol(inserts[n++]);
        }
        out += '\n';
    }
    return out;
}

extern "C" bool Compare(const char* lhs, const char* rhs, char** out)
{
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    if (lhs == nullptr || rhs == nullptr) {
        return false;
    }
    // Nothing may unwind across the C boundary: a failed allocation inside the
    // comparison reports false like a failed result buffer.
    try {
        const std::string markers = DoCompare(std::string(lhs), std::string(rhs));
        auto* buffer = static_cast<char*>(std::malloc(markers.size() + 1));
        if (buffer == nullptr) {
            return false;
        }
        std::memcpy(buffer, markers.data(), markers.size());
        buffer[markers.size()] = '\0';
        *out = buffer;
        return true;
    } catch (...) {
        return false;
    }
}
