/*
 * Turns values into compact JSON by appending to one growing string. FastWriter walks the tree
 * recursively and hands each scalar to a small append function, while the free text functions wrap
 * the same helpers, so a value converted alone is formatted as it would be inside a document.
 * Base64 coding for binary data is here too, with lookup tables built at compile time. The output
 * string belongs to the writer and is cleared at the start of each write.
 */
#include "fljson/writer.h"

#include <charconv>
#include <cstring>

#include "value_internal.h"

namespace flJson {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet, indexed by byte: 'A' gives 0 and '/' gives 63. Bytes outside the
// alphabet keep the initial 0.
struct DecodeTable {
    unsigned char values[256];
    constexpr DecodeTable() : values{}
    {
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr DecodeTable kDecode;

void appendInteger(std::string& out, LargestInt value)
{
    // The longest results have 20 characters, such as -9223372036854775808, so the conversion
    // can't run out of room. to_chars writes no NUL, hence the append up to its end pointer.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, LargestUInt value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Trailing zeros are dropped, so 1.0 is written as 1. With 16 significant digits,
// 0.30000000000000004 comes out as 0.3.
void appendReal(std::string& out, double value)
{
    // to_chars with a precision formats as printf("%.16g") does in the C locale, so
    // the separator is always '.'.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    out.append(buffer, result.ptr);
}

// Bytes that need an escape: the quote, the backslash and 0x01..0x1F.
struct EscapeTable {
    bool needs[256];
    constexpr EscapeTable() : needs{}
    {
        for (int i = 0; i < 0x20; ++i)
            needs[i] = true;
        needs[static_cast<unsigned char>('"')] = true;
        needs[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

// Copies stretches without special bytes in one go and puts escapes between them. For a"b it
// appends a, then the escaped quote, then b when it meets the NUL. Bytes from 0x80 up are not
// escaped, so UTF-8 stays as it is.
void appendQuoted(std::string& out, const char* text)
{
    const std::size_t length = std::strlen(text);
    // This is just a size hint: a short text gets room for an escape at each character, a long one
    // a tenth extra. The string still grows if that is not enough.
    out.reserve(out.size() + (length <= 1024 ? length * 2 + 3 : length + length / 10));
    out += '"';
    const char* run = text;
    const char* p = text;
    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kEscape.needs[c])
            continue;  // NUL is in the table: it ends the text
        out.append(run, p);
        if (c == 0)
            break;
        // The next stretch begins after the special byte, which the switch replaces with its
        // escape.
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789ABCDEF";
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escape, 6);
            break;
        }
        }
    }
    out += '"';
}

void appendDate(std::string& out, LargestInt milliseconds)
{
    // All 64 bits as an unsigned number: a date before 1970 reads back through
    // the reader's unsigned path to the same bits.
    out += "{\"$date\":";
    // For example, -1 is written as 18446744073709551615.
    appendUnsigned(out, static_cast<LargestUInt>(milliseconds));
    out += '}';
}

// Each three bytes become four characters of six bits. "Man" is 77, 97, 110, which splits into 19,
// 22, 5, 46 and gives TWFu.
void appendBase64(std::string& out, const unsigned char* bytes, std::size_t length)
{
    out.reserve(out.size() + length * 4 / 3 + 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned a = bytes[i], b = bytes[i + 1], c = bytes[i + 2];
        const char group[4] = {kAlphabet[a >> 2], kAlphabet[((a & 3) << 4) | (b >> 4)], kAlphabet[((b & 15) << 2) | (c >> 6)], kAlphabet[c & 63]};
        out.append(group, 4);
    }
    const std::size_t rest = length - i;
    // One or two bytes left over still fill a group of four, with missing bits as zero and '=' for
    // unused places: "M" gives TQ== and "Ma" gives TWE=.
    if (rest > 0) {
        const unsigned a = bytes[i], b = rest > 1 ? bytes[i + 1] : 0;
        const char group[4] = {kAlphabet[a >> 2], kAlphabet[((a & 3) << 4) | (b >> 4)], rest > 1 ? kAlphabet[(b & 15) << 2] : '=', '='};
        out.append(group, 4);
    }
}

void appendBinary(std::string& out, const std::string& bytes)
{
    // The Base64 alphabet contains neither quote nor backslash, so the data goes between the
    // quotes without escaping.
    out += "{\"$binary\":\"";
    appendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out += "\", \"$type\":\"00\"}";
}

}  // namespace

Writer::~Writer() = default;

FastWriter::FastWriter() = default;
FastWriter::~FastWriter() = default;

// Returns a copy of the buffer, so the result stays valid when the writer is used again.
std::string FastWriter::write(const Value& root)
{
    _output.clear();
    writeNode(root);
    if (!_noFinalLineFeed)
        _output += '\n';
    return _output;
}

// Appends one value and calls itself for children, so the call depth follows the nesting of the
// tree.
void FastWriter::writeNode(const Value& value)
{
    switch (value._type) {
    case nullValue:
        // Skipping drops just the word: the comma or member name around it is written by the
        // container.
        if (!_skipNulls)
            _output += "null";
        break;
    case intValue:
        appendInteger(_output, value._payload.integer);
        break;
    case uintValue:
        appendUnsigned(_output, value._payload.uinteger);
        break;
    case realValue:
        appendReal(_output, value._payload.real);
        break;
    case stringValue:
        if (value._payload.text == nullptr)
            break;  // no text at all: not even quotes
        // Raw mode affects string values; member names are still quoted and escaped.
        if (_rawStrings)
            _output += value._payload.text;
        else
            appendQuoted(_output, value._payload.text);
        break;
    case booleanValue:
        _output += value._payload.boolean ? "true" : "false";
        break;
    case arrayValue: {
        // Indexes 0..size()-1; an index the sparse array does not hold is a null.
        _output += '[';
        const Value::ChildMap& map = *value._payload.map;
        auto it = map.begin();
        const ArrayIndex count = static_cast<ArrayIndex>(map.size());
        for (ArrayIndex i = 0; i < count; ++i) {
            if (i > 0)
                _output += ',';
            // The map is sorted by index, so one iterator is enough. It moves on only after a
            // match and otherwise waits at the next element held.
            if (it != map.end() && static_cast<ArrayIndex>(it->first.indexOrPolicy) == i) {
                writeNode(it->second);
                ++it;
            } else {
                // Goes through writeNode so that a gap obeys the null-skipping setting like a
                // stored null.
                writeNode(Value::sharedNull);
            }
        }
        _output += ']';
        break;
    }
    case objectValue: {
        _output += '{';
        bool first = true;
        for (const auto& [key, child] : *value._payload.map) {
            if (!first)
                _output += ',';
            first = false;
            appendQuoted(_output, key.text);
            _output += _spaceAfterColon ? ": " : ":";
            writeNode(child);
        }
        _output += '}';
        break;
    }
    case dateValue:
        appendDate(_output, value._payload.integer);
        break;
    case binaryValue:
        appendBinary(_output, value._payload.bytes == nullptr ? Value::emptyBinary : *value._payload.bytes);
        break;
    }
}

#if defined(FLJSON_EMBEDDED)
std::string toCompactString(const Value& value)
{
    FastWriter writer;
    return writer.write(value);
}
#else
// A one-off writer for each call, so the settings given here do not carry over to another.
std::string toCompactString(const Value& value, bool noFinalLineFeed, bool rawStrings)
{
    FastWriter writer;
    writer.setNoFinalLineFeed(noFinalLineFeed);
    writer.setRawStrings(rawStrings);
    return writer.write(value);
}
#endif

std::string numberText(LargestInt value)
{
    std::string out;
    appendInteger(out, value);
    return out;
}

std::string numberText(LargestUInt value)
{
    std::string out;
    appendUnsigned(out, value);
    return out;
}

std::string numberText(double value)
{
    std::string out;
    appendReal(out, value);
    return out;
}

// A null text gives an empty result without quotes, matching what the writer does for a string
// value without text.
std::string quotedText(const char* text, bool raw)
{
    if (text == nullptr)
        return std::string();
    if (raw)
        return std::string(text);
    std::string out;
    appendQuoted(out, text);
    return out;
}

std::string dateText(LargestInt milliseconds)
{
    std::string out;
    appendDate(out, milliseconds);
    return out;
}

std::string binaryText(const std::string& bytes)
{
    std::string out;
    appendBinary(out, bytes);
    return out;
}

std::string encodeBase64(const void* bytes, std::size_t length)
{
    std::string out;
    appendBase64(out, static_cast<const unsigned char*>(bytes), length);
    return out;
}

// Collects four characters at a time into three bytes and stops at the first '=', so padding may
// also be absent.
std::string decodeBase64(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 3 / 4 + 3);
    std::size_t end = text.find('=');
    if (end == std::string::npos)
        end = text.size();
    unsigned char group[4];
    int filled = 0;
    for (std::size_t i = 0; i < end; ++i) {
        group[filled++] = kDecode.values[static_cast<unsigned char>(text[i])];
        if (filled == 4) {
            out += static_cast<char>((group[0] << 2) + (group[1] >> 4));
            out += static_cast<char>(((group[1] & 15) << 4) + (group[2] >> 2));
            out += static_cast<char>(((group[2] & 3) << 6) + group[3]);
            filled = 0;
        }
    }
    if (filled > 0) {
        // TWE= leaves 19, 22, 4 in the group. The fourth place is zeroed, the bytes 77, 97 and 0
        // are formed, and the first two are kept.
        for (int i = filled; i < 4; ++i)
            group[i] = 0;
        const char decoded[3] = {static_cast<char>((group[0] << 2) + (group[1] >> 4)), static_cast<char>(((group[1] & 15) << 4) + (group[2] >> 2)),
                                 static_cast<char>(((group[2] & 3) << 6) + group[3])};
        // A group of n characters carries n - 1 full bytes, so a single leftover character adds
        // nothing.
        out.append(decoded, static_cast<std::size_t>(filled - 1));
    }
    return out;
}

}  // namespace flJson
