// The marker text behind the exported Compare: one marker row per line of the
// first text and per inserted line of the second.
#pragma once

#include "TQDifferDef.h"
#include "TQDifferLine.h"

#include <memory>
#include <string>

extern const std::string SYMBOL_SAME;
extern const std::string SYMBOL_INSERT;
extern const std::string SYMBOL_REMOVE;
extern const std::string SYMBOL_CHANGE;

std::string GetDiffSymbol(const std::shared_ptr<TQDifferInsertLine>& insert);
std::string GetDiffSymbol(const std::shared_ptr<TQDifferLine>& line);
int CompareLine(std::shared_ptr<TQDifferLine>& line, std::shared_ptr<TQDifferInsertLine>& insert);
std::string DoCompare(const std::string& lhs, const std::string& rhs);
