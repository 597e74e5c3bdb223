#include "linequill/Sequence.h"

#include <cassert>
#include <utility>

namespace linequill {

SequenceItem::SequenceItem(Sequence* owner, void* element) : owner(owner), element(element) {}

bool SequenceItem::operator<(const SequenceItem& other) const
{
    return owner->Compare(*this, other) < 0;
}

SequencePtr Sequence::SubSequence(int)
{
    assert(false);
    return {};
}

lines::lines(const std::string& text, bool index) : _text(text)
{
    split_text(_text, index);
}

void lines::split_text(const std::string_view& text, bool index)
{
    std::vector<std::string_view> found;
    detail::PosIndex<std::string_view> pos;
    int32_t start = 0;
    const auto length = static_cast<int64_t>(text.size());
    while (start < length) {
        const size_t nl = text.find('\n', static_cast<size_t>(start));
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(static_cast<size_t>(start), end - static_cast<size_t>(start));
        if (index) {
            pos.add(line, static_cast<int>(found.size()));
        }
        found.push_back(line);
        if (nl == std::string_view::npos) {
            break;
        }
        start = static_cast<int32_t>(nl + 1);
    }
    std::swap(_items, found);
    std::swap(_pos, pos);
}

SequencePtr lines::SubSequence(int i)
{
    return std::make_shared<linequill::string_view>(_items.at(static_cast<size_t>(i)));
}

string_view::string_view(const std::string_view& text)
{
    _items = text;
}

SequencePtr string_view::SubSequence(int i)
{
    return std::make_shared<SingleSeqT<char>>(_items.at(static_cast<size_t>(i)));
}

string::string(const std::string& text)
{
    _items = text;
}

SequencePtr string::SubSequence(int i)
{
    return std::make_shared<SingleSeqT<char>>(_items.at(static_cast<size_t>(i)));
}

}  // namespace linequill
