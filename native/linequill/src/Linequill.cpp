#include "Linequill.h"

#include "linequill.h"
#include "linequill/Differ.h"
#include "linequill/Sequence.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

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

namespace {

// The marker rows straight from the differ's callbacks. It keeps exactly what
// the per-line model (TQDifferResult) would decide a row by — which lines and
// inserts exist, in which order, and whether a line is same, changed or
// deleted — without a shared object and a text copy per line.
class MarkerRows final : public linequill::DifferResult {
public:
    void set_seqs(linequill::SequencePtr a, linequill::SequencePtr b) override
    {
        _a = dynamic_cast<const linequill::lines*>(a.get());
        assert(_a != nullptr);
        _lines.reserve(a->Size());
        _inserts.reserve(b->Size());
    }

    void set_equal_lines(int i, int j, int n) override
    {
        for (int k = 0; k < n; ++k) {
            _lines.push_back(Line{i + k, j + k, 0, false});
        }
    }

    void set_delete_lines(int i1, int i2) override
    {
        for (int i = i1; i < i2; ++i) {
            // One operation over the whole line, deleting it (unless the line
            // were empty, which would make the operation an insertion).
            _lines.push_back(Line{i, -1, 1, !_a->line(i).empty()});
        }
    }

    void set_insert_lines(int i, int j1, int j2) override
    {
        for (int j = j1; j < j2; ++j) {
            _inserts.push_back(Insert{i, j});
        }
    }

    void set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2) override
    {
        if (_lines.empty() || _lines.back().num1 != i) {
            _lines.push_back(Line{i, j, 0, false});
        }
        Line& line = _lines.back();
        if (line.ops == 0) {
            line.firstDeletesAll = ai1 != ai2 && bj1 == bj2 && static_cast<size_t>(ai2 - ai1) == _a->line(i).size();
        }
        ++line.ops;
    }

    std::string text() const
    {
        std::string out(2 * (_lines.size() + _inserts.size()), '\n');
        size_t row = 0;
        size_t l = 0;
        size_t n = 0;
        while (l < _lines.size() || n < _inserts.size()) {
            bool takeLine;
            if (l == _lines.size()) {
                takeLine = false;
            } else if (n == _inserts.size()) {
                takeLine = true;
            } else {
                // Same order as CompareLine.
                const Line& line = _lines[l];
                const Insert& insert = _inserts[n];
                takeLine = line.deleted() ? !(insert.line1 < line.num1) : !(insert.line2 < line.num2);
            }
            // Each marker is one byte; every other byte of the text is "\n".
            if (takeLine) {
                const Line& line = _lines[l++];
                out[row] = (line.ops == 0 ? SYMBOL_SAME : line.deleted() ? SYMBOL_REMOVE : SYMBOL_CHANGE).front();
            } else {
                ++n;
                out[row] = SYMBOL_INSERT.front();
            }
            row += 2;
        }
        return out;
    }

private:
    struct Line {
        int num1;
        int num2;
        int ops;
        bool firstDeletesAll;

        bool deleted() const { return ops == 1 && firstDeletesAll; }
    };
    struct Insert {
        int line1;
        int line2;
    };

    const linequill::lines* _a = nullptr;
    std::vector<Line> _lines;
    std::vector<Insert> _inserts;
};

// The comparison TQLinequill::Compare runs, read into marker rows. Nothing
// of it outlives the call, so the line sequences view the caller's texts.
std::string markerText(std::string_view lhs, std::string_view rhs, const linequill::CancelFlag& cancel = {},
                       int* pairedInOrder = nullptr)
{
    auto a = std::make_shared<linequill::lines>(linequill::lines::Borrowed{lhs}, false);
    auto b = std::make_shared<linequill::lines>(linequill::lines::Borrowed{rhs}, true);
    auto rows = std::make_shared<MarkerRows>();
    linequill::Differ differ;
    differ.set_result(rows);
    differ.set_cancel(cancel);
    differ.compare(a, b);
    cancel.check();
    if (pairedInOrder != nullptr) {
        *pairedInOrder = differ.blocks_paired_in_order();
    }
    return rows->text();
}

bool exportMarkers(const char* lhs, const char* rhs, char** out, const int* cancel, int* pairedInOrder)
{
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    if (pairedInOrder != nullptr) {
        *pairedInOrder = 0;
    }
    if (lhs == nullptr || rhs == nullptr) {
        return false;
    }
    // Nothing may unwind across the C boundary: a failed allocation inside the
    // comparison, or a comparison called off, reports false like a failed
    // result buffer.
    try {
        const std::string markers = markerText(lhs, rhs, linequill::CancelFlag(cancel), pairedInOrder);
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

}  // namespace

std::string DoCompare(const std::string& lhs, const std::string& rhs)
{
    return markerText(lhs, rhs);
}

extern "C" bool Compare(const char* lhs, const char* rhs, char** out)
{
    return exportMarkers(lhs, rhs, out, nullptr, nullptr);
}

extern "C" bool CompareCancellable(const char* lhs, const char* rhs, char** out, const int* cancel,
                                   int* pairedInOrder)
{
    return exportMarkers(lhs, rhs, out, cancel, pairedInOrder);
}
