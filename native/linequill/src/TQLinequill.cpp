/*
 * Wires up a comparison: both texts become line sequences, and the differ reports into a result
 * object attached before compare runs.
 */
#include "TQLinequill.h"

#include "linequill/Differ.h"
#include "linequill/Matcher.h"
#include "linequill/Sequence.h"

std::shared_ptr<TQDifferResult> TQLinequill::Compare(const std::string& text1, const std::string& text2)
{
    // Only the second text's lines are looked up by value.
    auto a = std::make_shared<linequill::lines>(text1, false);
    auto b = std::make_shared<linequill::lines>(text2, true);
    auto result = std::make_shared<TQDifferResult>();
    linequill::Differ differ;
    differ.set_result(result);
    differ.compare(a, b);
    return result;
}

// s1 takes the second place in the matcher, and its CalculatePos runs before set_seq hands both
// sequences over.
float TQLinequill::get_radio(const std::string& s1, const std::string& s2)
{
    auto second = std::make_shared<linequill::string_view>(s1);
    second->CalculatePos();
    auto first = std::make_shared<linequill::string_view>(s2);
    linequill::Matcher matcher;
    matcher.set_seq(first, second);
    return matcher.ratio();
}
