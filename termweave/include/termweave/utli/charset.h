#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace termweave {

using Translator = char32_t (*)(char32_t);

char32_t asciiTranslator(char32_t c);
char32_t decSpecGraphicsTranslator(char32_t c);

// Character-set state of one screen buffer: G0..Gn designations and the set in use.
class Charset {
public:
    Charset();

    char32_t translate(char32_t c) const { return _current(c); }
    // True while the active set passes code points through unchanged (the fast path).
    bool isAscii() const { return _current == &asciiTranslator; }

    void use(int index);
    void designate(int index, char32_t name);
    void save();
    void restore();

private:
    using Designations = std::map<int, Translator>;

    void _updateCache();

    // After restore the live and saved designations are one map until the next save.
    std::shared_ptr<Designations> _designations;
    std::shared_ptr<Designations> _savedDesignations;
    int _active = 0;
    int _savedActive = 0;
    Translator _current = &asciiTranslator;
};

} // namespace termweave
