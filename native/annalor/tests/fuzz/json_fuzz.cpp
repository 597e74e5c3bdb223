// libFuzzer target for the JSON reader and writer: read, write, read again.
// No input may crash, hang or read out of bounds; a document that reads must
// write as text that reads back to the same document.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fljson/json.h"

namespace {

// Non-finite reals are written in a form no reader accepts; a negative zero
// writes as "-0", which reads back as the integer 0.
bool hasUnstableReal(const flJson::Value& value)
{
    switch (value.type()) {
    case flJson::realValue: {
        const double real = value.asDouble();
        return !std::isfinite(real) || (real == 0.0 && std::signbit(real));
    }
    case flJson::arrayValue:
        for (int i = 0; i < value.size(); ++i) {
            if (hasUnstableReal(value[i]))
                return true;
        }
        return false;
    case flJson::objectValue:
        for (const std::string& name : value.getMemberNames()) {
            if (hasUnstableReal(value[name]))
                return true;
        }
        return false;
    default:
        return false;
    }
}

bool readText(flJson::Reader& reader, const std::string& text, flJson::Value& root)
{
    return reader.parse(text.data(), text.data() + text.size(), root, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    flJson::Reader reader;
    flJson::Value first;
    bool ok = false;
    try {
        ok = reader.parse(text, text + size, first, true);
    } catch (const std::out_of_range&) {
        return 0;  // a calendar error of an ISODate token: reported by exception
    }
    const std::string written = flJson::toCompactString(first);  // also for partial trees
    if (!ok)
        return 0;
    const bool unstable = hasUnstableReal(first);

    flJson::Value second;
    if (!readText(reader, written, second)) {
        if (unstable)
            return 0;
        std::abort();
    }
    const std::string rewritten = flJson::toCompactString(second);
    if (!unstable && rewritten != written)
        std::abort();

    flJson::Value third;
    if (!readText(reader, rewritten, third) || flJson::toCompactString(third) != rewritten)
        std::abort();

    flJson::Value copy(third);
    const flJson::Value& alias = copy;
    copy = alias;  // self-assignment
    if (flJson::toCompactString(copy) != rewritten)
        std::abort();
    return 0;
}
