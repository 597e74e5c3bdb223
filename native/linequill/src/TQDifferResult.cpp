/*
 * Turns the differ's callbacks into two lists, lines of the first text and insertions from the
 * second, and rebuilds texts, counts and selections from them. set_seqs has to come first, because
 * the other callbacks fetch line text through the stored sequences. Nothing is sorted here: the
 * callbacks must arrive in ascending line order, which GetText2 and GetLineCount2 depend on.
 */
#include "TQDifferResult.h"

#include "linequill/Sequence.h"

#include <cassert>

// Accepts only sequences that are linequill::lines, and returns an owned copy of the line.
std::string TQDifferResult::lineOf(const linequill::SequencePtr& seq, int i) const
{
    const auto* text = dynamic_cast<const linequill::lines*>(seq.get());
    assert(text != nullptr);
    return std::string(text->line(i));
}

void TQDifferResult::set_seqs(linequill::SequencePtr a, linequill::SequencePtr b)
{
    m_seq1 = std::move(a);
    m_seq2 = std::move(b);
}

void TQDifferResult::set_equal_lines(int i, int j, int n)
{
    for (int k = 0; k < n; ++k) {
        auto line = std::make_shared<TQDifferLine>();
        line->SetLineInfo(i + k, j + k, lineOf(m_seq1, i + k));
        m_lines.push_back(std::move(line));
    }
}

// One edit from 0 to the full length with empty text is the form IsDeleted recognises; -1 marks
// the absent second-text line.
void TQDifferResult::set_delete_lines(int i1, int i2)
{
    for (int i = i1; i < i2; ++i) {
        auto line = std::make_shared<TQDifferLine>();
        line->SetLineInfo(i, -1, lineOf(m_seq1, i));
        const auto length = static_cast<int>(line->GetText1().size());
        line->GetOpcodes().push_back(std::make_shared<TQDiffOperate>(0, length, std::string()));
        m_lines.push_back(std::move(line));
    }
}

void TQDifferResult::set_insert_lines(int i, int j1, int j2)
{
    for (int j = j1; j < j2; ++j) {
        auto insert = std::make_shared<TQDifferInsertLine>();
        insert->line1 = i;
        insert->line2 = j;
        insert->text = std::make_shared<std::string>(lineOf(m_seq2, j));
        m_inserts.push_back(std::move(insert));
    }
}

// Called once per edit. The first call for line i creates its entry and later ones append to it,
// so a line's edits must arrive together and in order. From "cat" to "cart", the ranges 2 to 2 and
// 2 to 3 store an insertion of "r" at 2.
void TQDifferResult::set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2)
{
    if (m_lines.empty() || m_lines.back()->GetLineNum1() != i) {
        auto line = std::make_shared<TQDifferLine>();
        line->SetLineInfo(i, j, lineOf(m_seq1, i));
        m_lines.push_back(std::move(line));
    }
    const std::string other = lineOf(m_seq2, j);
    m_lines.back()->GetOpcodes().push_back(std::make_shared<TQDiffOperate>(
        ai1, ai2, other.substr(static_cast<size_t>(bj1), static_cast<size_t>(bj2 - bj1))));
}

std::vector<std::shared_ptr<TQDifferLine>> TQDifferResult::GetChangedLines() const
{
    std::vector<std::shared_ptr<TQDifferLine>> out;
    for (const auto& line : m_lines) {
        if (line->IsChanged()) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<std::shared_ptr<TQDifferLine>> TQDifferResult::GetCommonLines() const
{
    std::vector<std::shared_ptr<TQDifferLine>> out;
    for (const auto& line : m_lines) {
        if (!line->IsDeleted()) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<std::shared_ptr<TQDifferLine>> TQDifferResult::GetDeletedLines() const
{
    std::vector<std::shared_ptr<TQDifferLine>> out;
    for (const auto& line : m_lines) {
        if (line->IsDeleted()) {
            out.push_back(line);
        }
    }
    return out;
}

std::string TQDifferResult::GetText1() const
{
    std::string out;
    for (const auto& line : m_lines) {
        out += line->GetText1();
    }
    return out;
}

// Merges both lists by first-text line number. Insertions anchored at a line precede it, even if
// that line is deleted and adds nothing; those anchored past the last line follow at the end.
std::string TQDifferResult::GetText2() const
{
    std::string out;
    size_t next = 0;
    for (const auto& line : m_lines) {
        while (next < m_inserts.size() && m_inserts[next]->line1 <= line->GetLineNum1()) {
            out += *m_inserts[next]->text;
            ++next;
        }
        out += line->GetText2();
    }
    for (; next < m_inserts.size(); ++next) {
        out += *m_inserts[next]->text;
    }
    return out;
}

int TQDifferResult::GetLineCount1()
{
    return static_cast<int>(m_lines.size());
}

int TQDifferResult::GetLineCount2()
{
    int n = -1;
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (!(*it)->IsDeleted()) {
            n = (*it)->GetLineNum2();
            break;
        }
    }
    if (!m_inserts.empty() && m_inserts.back()->line2 >= n) {
        n = m_inserts.back()->line2;
    }
    return n + 1;
}

std::string TQDifferResult::GetContextLns(int from, int to) const
{
    const int count = m_seq1 ? static_cast<int>(m_seq1->Size()) : 0;
    if (from < 0) {
        from = 0;
    }
    if (to < 0 || to >= count) {
        to = count - 1;
    }
    std::string out;
    for (int i = from; i <= to; ++i) {
        out += lineOf(m_seq1, i);
    }
    return out;
}
