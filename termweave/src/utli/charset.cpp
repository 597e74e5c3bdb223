/*
 * Translates characters through the set designated for the active slot. Changing a slot, the
 * active index or the whole map must end in _updateCache, because _current caches the chosen
 * translator. save copies the map, but restore shares it, so a later designate also alters the
 * saved designations until the next save.
 */
#include <termweave/utli/charset.h>

namespace termweave {

namespace {

// DEC special graphics for 0x5F..0x7E.
constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

} // namespace

char32_t asciiTranslator(char32_t c)
{
    return c;
}

char32_t decSpecGraphicsTranslator(char32_t c)
{
    // For example, 0x71 is entry 18, the horizontal line U+2500.
    if (c >= 0x5F && c < 0x7F)
        return kDecGraphics[c - 0x5F];
    return c;
}

Charset::Charset()
    : _designations(std::make_shared<Designations>()),
      _savedDesignations(std::make_shared<Designations>())
{
}

void Charset::use(int index)
{
    _active = index;
    _updateCache();
}

void Charset::designate(int index, char32_t name)
{
    Translator t = nullptr;
    if (name == U'0')
        t = &decSpecGraphicsTranslator;
    else if (name == U'B')
        t = &asciiTranslator;
    if (!t)
        return;
    (*_designations)[index] = t;
    _updateCache();
}

void Charset::save()
{
    _savedDesignations = std::make_shared<Designations>(*_designations);
    _savedActive = _active;
}

void Charset::restore()
{
    _designations = _savedDesignations;
    _active = _savedActive;
    _updateCache();
}

void Charset::_updateCache()
{
    // A slot that was never designated acts as ASCII.
    auto it = _designations->find(_active);
    _current = it != _designations->end() ? it->second : &asciiTranslator;
}

} // namespace termweave
