#pragma once

#include <cstddef>
#include <string>

#include "fljson/fljson_export.h"
#include "fljson/value.h"

namespace flJson {

class FLJSON_API Writer {
public:
    virtual ~Writer();
    virtual std::string write(const Value& root) = 0;
};

// Compact JSON on one line, members in byte order of their names. Dates are
// written as {"$date":<unsigned milliseconds>} and byte strings as
// {"$binary":"<base64>", "$type":"00"}; comments are never written.
class FLJSON_API FastWriter : public Writer {
public:
    FastWriter();
    ~FastWriter() override;

    // Empties the output, writes root, then a line feed unless switched off.
    std::string write(const Value& root) override;

    void setSpaceAfterColon(bool on) { _spaceAfterColon = on; }
    void setSkipNulls(bool on) { _skipNulls = on; }
    void setNoFinalLineFeed(bool on) { _noFinalLineFeed = on; }
    void setRawStrings(bool on) { _rawStrings = on; }

private:
    void writeNode(const Value& value);

    std::string _output;
    bool _spaceAfterColon = false;
    bool _skipNulls = false;
    bool _noFinalLineFeed = false;
    bool _rawStrings = false;
};

#if defined(FLJSON_EMBEDDED)
// The embedded build writes every record the same way: all options off, so the
// text ends with a line feed.
FLJSON_API std::string toCompactString(const Value& value);
#else
FLJSON_API std::string toCompactString(const Value& value, bool noFinalLineFeed = false, bool rawStrings = false);
#endif

FLJSON_API std::string numberText(LargestInt value);
FLJSON_API std::string numberText(LargestUInt value);
// "%.16g" in the C locale, whatever the process locale is.
FLJSON_API std::string numberText(double value);
// A null text gives ""; raw gives the text unchanged; otherwise quoted and escaped.
FLJSON_API std::string quotedText(const char* text, bool raw = false);
FLJSON_API std::string dateText(LargestInt milliseconds);
FLJSON_API std::string binaryText(const std::string& bytes);

// Standard base64 (RFC 4648 alphabet, padded, no line breaks).
FLJSON_API std::string encodeBase64(const void* bytes, std::size_t length);
// Reads up to the first '=' or the end; a byte outside the alphabet counts as 0.
FLJSON_API std::string decodeBase64(const std::string& text);

}  // namespace flJson
