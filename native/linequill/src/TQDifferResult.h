// Per-line model of a comparison, filled by the differ's callbacks: one
// TQDifferLine per line of the first text and one TQDifferInsertLine per line
// of the second text that has no counterpart.
#pragma once

#include "TQDifferDef.h"
#include "TQDifferLine.h"
#include "linequill/Differ.h"

#include <memory>
#include <string>
#include <vector>

class TQDifferResult : public linequill::DifferResult {
public:
    void set_seqs(linequill::SequencePtr a, linequill::SequencePtr b) override;
    void set_equal_lines(int i, int j, int n) override;
    void set_delete_lines(int i1, int i2) override;
    void set_insert_lines(int i, int j1, int j2) override;
    void set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2) override;

    std::vector<std::shared_ptr<TQDifferLine>> GetDifferLines() const { return m_lines; }
    std::vector<std::shared_ptr<TQDifferInsertLine>> GetInsertLines() const { return m_inserts; }
    std::vector<std::shared_ptr<TQDifferLine>> GetChangedLines() const;
    std::vector<std::shared_ptr<TQDifferLine>> GetCommonLines() const;
    std::vector<std::shared_ptr<TQDifferLine>> GetDeletedLines() const;

    std::string GetText1() const;
    std::string GetText2() const;
    int GetLineCount1();
    int GetLineCount2();
    std::string GetContextLns(int from, int to) const;

private:
    std::string lineOf(const linequill::SequencePtr& seq, int i) const;

    linequill::SequencePtr m_seq1;
    linequill::SequencePtr m_seq2;
    std::vector<std::shared_ptr<TQDifferLine>> m_lines;
    std::vector<std::shared_ptr<TQDifferInsertLine>> m_inserts;
};
