#include <termweave/buffer/cell.h>

namespace termweave {

std::string CellAttr::toString() const
{
    auto colour = [](TerminalColor c) -> std::string {
        switch (c.kind()) {
        case TerminalColor::Kind::None:
            return "none";
        case TerminalColor::Kind::Theme:
            return "theme" + std::to_string(c.raw());
        case TerminalColor::Kind::Fixed:
            break;
        }
        static const char *hex = "0123456789ABCDEF";
        std::string s = "#";
        for (int shift = 28; shift >= 0; shift -= 4)
            s += hex[(c.raw() >> shift) & 0xF];
        return s;
    };
    std::string s = "fg=" + colour(_fg) + " bg=" + colour(_bg);
    static const char *names[] = {"bold", "faint", "italic", "underline", "blink", "inverse", "invisible"};
    for (int i = 0; i < 7; ++i)
        if (_flags & (1 << i))
            s += std::string(" ") + names[i];
    return s;
}

void AttrTable::clear()
{
    _attrs.clear();
    _index.clear();
    _attrs.push_back(CellAttr()); // kNone reads as the default when drawn
    _attrs.push_back(CellAttr());
    _index.emplace(CellAttr(), kDefault);
}

std::vector<uint32_t> AttrTable::compact(const std::vector<bool> &live)
{
    std::vector<CellAttr> old;
    old.swap(_attrs);
    clear();
    std::vector<uint32_t> map(old.size(), kDefault);
    map[kNone] = kNone;
    for (size_t i = 2; i < old.size(); ++i)
        if (i < live.size() && live[i])
            map[i] = intern(old[i]);
    return map;
}

std::string Cell::toString() const
{
    return hasCodePoint() ? "Cell(" + std::to_string(codePoint()) + ")" : "Cell(null)";
}

} // namespace termweave
