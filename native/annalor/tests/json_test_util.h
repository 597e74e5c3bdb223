#pragma once

#include <string>

#include "fljson/json.h"

namespace annalor_test {

struct Parsed {
    flJson::Value value;
    bool ok = false;
    std::string firstError;  // "" when none was recorded
    std::size_t errorCount = 0;
};

inline Parsed parseText(const std::string& text)
{
    Parsed result;
    flJson::Reader reader;
    result.ok = reader.parse(text.data(), text.data() + text.size(), result.value, false);
    result.errorCount = reader.errors().size();
    if (!reader.errors().empty())
        result.firstError = reader.errors().front().message;
    return result;
}

// A value read from JSON text (the only way the API offers for booleans and reals).
inline flJson::Value fromJson(const std::string& text)
{
    return parseText(text).value;
}

inline std::string compact(const flJson::Value& value)
{
    return flJson::toCompactString(value, true);
}

template <typename F>
std::string exceptionText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace annalor_test
