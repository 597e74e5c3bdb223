/*
 * Works out a line's state, its second-text form and its changed words from one list of character
 * edits. No edits means unchanged, a single removal of the entire text means deleted, and anything
 * else counts as changed. GetSubText replays edits over a stretch of the text: GetText2 uses it
 * for the full line, GetChangedWords for the words it finds touched. The edits must be complete
 * before GetChangedWords runs, since a non-empty result is kept and returned again.
 */
#include "TQDifferLine.h"

#include <algorithm>
#include <cassert>

void TQDifferLine::SetLineInfo(int num1, int num2, const std::string& lineText)
{
    line_num1 = num1;
    line_num2 = num2;
    text = lineText;
}

bool TQDifferLine::IsSame() const
{
    return m_ops.empty();
}

// The line break counts too: for "ab\n" a removal of 0 to 3 is a deletion, while 0 to 2 makes the
// line changed.
bool TQDifferLine::IsDeleted() const
{
    return m_ops.size() == 1 && m_ops[0]->IsDelete()
           && static_cast<size_t>(m_ops[0]->end - m_ops[0]->start) == text.size();
}

bool TQDifferLine::IsChanged() const
{
    return !IsSame() && !IsDeleted();
}

std::string TQDifferLine::GetText2()
{
    if (IsSame()) {
        return text;
    }
    if (IsDeleted()) {
        return {};
    }
    assert(m_ops.size() > 0);
    std::string out;
    GetSubText(0, static_cast<int>(text.size()), m_ops, out);
    return out;
}

// Copies the text between edits and puts each edit's own text in place of its range: "abcd" with 1
// to 3 replaced by "X" gives "aXd". Edits must ascend without overlap, because pos follows them in
// one pass.
void TQDifferLine::GetSubText(int start, int end, const Ops& ops, std::string& out)
{
    const auto size = static_cast<int>(text.size());
    auto slice = [&](int from, int to) {
        from = std::max(0, std::min(from, size));
        to = std::max(from, std::min(to, size));
        return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    };
    std::string result;
    int pos = start;
    for (const auto& op : ops) {
        if (pos < op->start) {
            result += slice(pos, op->start);
        }
        if (!op->IsDelete()) {
            result += op->text;
        }
        pos = op->end;
    }
    result += slice(pos, end < pos ? size : end);
    out = std::move(result);
}

std::vector<std::shared_ptr<TQWordChange>> TQDifferLine::GetChangedWords()
{
    if (!IsChanged()) {
        return {};
    }
    if (!m_words.empty()) {
        return m_words;
    }

    struct Word {
        int start;
        int end;
    };
    std::vector<Word> words;
    const auto length = static_cast<int>(text.size());
    int wordStart = 0;
    for (int k = 0; k < length; ++k) {
        if (text[static_cast<size_t>(k)] == ' ') {
            // Adjacent spaces yield no empty word.
            if (k > wordStart) {
                words.push_back(Word{wordStart, k});
            }
            wordStart = k + 1;
        }
    }
    // The final word stops before the line's last byte (normally its "\n").
    words.push_back(Word{wordStart, length - 1});

    std::vector<std::shared_ptr<TQWordChange>> changes;
    std::shared_ptr<TQWordChange> open;
    std::vector<std::shared_ptr<TQWordChange>> covered;
    Ops gathered;
    // Offset from first-text to second-text columns. If "ab" at 0 to 2 becomes "aXYZ", end2 is 4
    // and shift 2, so a word at 3 starts at 5.
    int shift = 0;

    auto close = [&](int end) {
        if (!open) {
            return;
        }
        GetSubText(open->start1, end, gathered, open->text);
        open->end2 = open->start2 + static_cast<int>(open->text.size());
        shift = open->end2 - open->end1;
        for (auto& word : covered) {
            word->start2 = open->end2;
            word->end2 = open->end2;
        }
        covered.clear();
        open.reset();
    };

    size_t o = 0;
    size_t w = 0;
    // Edits and words both ascend, so one pass pairs them. Touching borders count as a hit: an
    // insertion right at a word's end changes that word.
    while (o < m_ops.size() && w < words.size()) {
        const auto& op = m_ops[o];
        const Word& word = words[w];
        if (op->end <= 0) {
            auto change = std::make_shared<TQWordChange>(op->start, op->end, op->start + shift);
            change->text = op->text;
            change->end2 = change->start2 + static_cast<int>(change->text.size());
            shift = change->end2 - change->end1;
            changes.push_back(change);
            ++o;
        } else if (op->start > word.end) {
            close(word.end);
            gathered.clear();
            ++w;
        } else if (op->end < word.start) {
            close(word.start - 1);
            gathered.clear();
            ++o;
        } else {
            if (!open) {
                open = std::make_shared<TQWordChange>(word.start, word.end, word.start + shift);
                changes.push_back(open);
            } else if (open->start1 != word.start) {
                auto further = std::make_shared<TQWordChange>(word.start, word.end, word.start + shift);
                changes.push_back(further);
                covered.push_back(further);
            }
            if (op->end < word.end) {
                gathered.push_back(op);
                ++o;
            } else {
                if (gathered.empty() || gathered.back() != op) {
                    gathered.push_back(op);
                }
                ++w;
            }
        }
    }
    // Edits can run out inside a word, whose remaining characters still belong to its new text.
    close(w < words.size() ? words[w].end : length - 1);

    m_words = changes;
    return changes;
}
