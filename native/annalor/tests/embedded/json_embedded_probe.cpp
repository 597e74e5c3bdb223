// A stand-in for a library that compiles its own copy of the JSON sources
// (annalor_json_sources), exposing a few flat functions to the test.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fljson/json.h"

namespace {

char* duplicate(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int probe_parse_iso_date(const char* text, long long* milliseconds)
{
    try {
        flJson::Int64 ms = 0;
        const bool ok = flJson::parseIsoDate(text, ms);
        *milliseconds = ms;
        return ok ? 1 : 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// Parses with comments "off" and writes the value back; *comment receives the
// comment kept after the first array element.
extern "C" __attribute__((visibility("default"))) char* probe_round_trip(const char* text, int* ok, char** comment)
{
    flJson::Reader reader;
    flJson::Value root;
    *ok = reader.parse(text, text + std::strlen(text), root, false) ? 1 : 0;
    *comment = duplicate(root.type() == flJson::arrayValue ? root[0].getComment(flJson::commentAfterOnSameLine) : std::string());
    return duplicate(flJson::toCompactString(root));
}

extern "C" __attribute__((visibility("default"))) void probe_free(char* text)
{
    std::free(text);
}
