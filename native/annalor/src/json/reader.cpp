/*
 * Turns JSON text, extended with ISODate(...), b<count>(...) and the $date and $binary object
 * forms, into a Value tree by recursive descent. parse resets the shared cursor and pushes the
 * root on _valueStack; parseValue fills the value on top of that stack, and parseObject and
 * parseArray push each child before calling it again. nextToken cuts the text into tokens that
 * merely point into the input, so the text must stay in place until parse returns. A failure
 * travels up as false, usually after noteError has recorded it, and each open container skips
 * ahead to a closing token on the way out.
 */
#include "fljson/reader.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <locale.h>
#include <string>
#include <utility>

#include "fljson/writer.h"
#include "value_internal.h"

namespace flJson {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool hasLineBreak(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (*p == '\r' || *p == '\n')
            return true;
    }
    return false;
}

// Appends one to four bytes by the size of cp: 0x20AC becomes E2 82 AC. A value above 0x10FFFF
// appends nothing and reports nothing.
void appendUtf8(std::string& out, unsigned int cp)
{
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// strtod in the C locale, for the rare numbers from_chars reports as out of range
// (it leaves the value unset; the C library gives infinity or the nearest tiny value).
double outOfRangeReal(const char* begin, const char* end)
{
    // Created on the first call and kept for the life of the process, so later calls pay only for
    // the conversion.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a NUL-terminated text, and the token is followed directly by more input. The
    // copy also makes it stop at the prefix that from_chars matched.
    const std::string text(begin, end);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

std::string encodeUtf8(unsigned int codePoint)
{
    std::string out;
    appendUtf8(out, codePoint);
    return out;
}

Reader::Reader() = default;

// ---------------------------------------------------------------------------
// Documents

bool Reader::parse(std::istream& stream, Value& root, bool keepComments)
{
    _inputText.clear();
    // Reads up to the first 0xFF byte or the end of the stream; that byte does not occur in UTF-8
    // text. The text is kept in a member because the tokens point into it during the parse.
    std::getline(stream, _inputText, static_cast<char>(0xFF));
    return parse(_inputText.data(), _inputText.data() + _inputText.size(), root, keepComments);
}

bool Reader::parse(const char* begin, const char* end, Value& root, bool keepComments)
{
    _begin = begin;
    _end = end;
    _current = begin;
#if defined(FLJSON_EMBEDDED)
    // The embedded build keeps comments on the values whenever comments are allowed.
    (void)keepComments;
    _keepComments = _commentsAllowed;
#else
    _keepComments = _commentsAllowed && keepComments;
#endif
    // These pointers refer to the text and tree of an earlier parse. Left in place, a comment at
    // the very start of the new text could be attached to a value of the old tree.
    _previousValueEnd = nullptr;
    _previousValue = nullptr;
    _breakScanValueEnd = nullptr;
    _breakScanned = nullptr;
    _breakSeen = false;
    _pendingComments.clear();
    _errors.clear();
    _valueStack.clear();
    _valueStack.push_back(&root);

    const bool ok = parseValue();

    // Whatever follows the first value is ignored; only trailing comments count.
    ScanToken token;
    // Runs after a failed parse too. The token itself is dropped; reading it lets scanComment
    // gather the comments behind the root value into _pendingComments.
    nextTokenSkippingComments(token);
    if (_keepComments && !_pendingComments.empty())
        root.setComment(_pendingComments, commentAfter);
    if (_containerRootRequired && root.type() != arrayValue && root.type() != objectValue) {
        // A token that spans the whole text makes errorText report this error at byte 0.
        ScanToken whole{tokenError, begin, end};
        noteError("A valid FLJSON document must be either an array or an object value.", whole);
        return false;
    }
    return ok;
}

// Gives one line per error. The exact spot inside a token is preferred to the token's start: for
// ["a\q"] the token starts at byte 1, but the line says byte 4, where the q stands.
std::string Reader::errorText() const
{
    std::string text;
    for (const ReadError& error : _errors) {
        text += "byte ";
        text += std::to_string(error.extra != npos ? error.extra : error.tokenStart);
        text += ": ";
        text += error.message;
        text += '\n';
    }
    return text;
}

// ---------------------------------------------------------------------------
// Values

bool Reader::parseValue()
{
    ScanToken token;
    nextTokenSkippingComments(token);

    // Comments collected on the way to this token belong to the value it begins. They are taken
    // before a nested value is parsed, which would otherwise claim them as its own.
    if (_keepComments && !_pendingComments.empty()) {
        std::string comment = _pendingComments;
        // A // comment is stored together with the line break that ends it, so the last one is
        // trimmed here; breaks between several comments stay.
        while (!comment.empty() && (comment.back() == '\r' || comment.back() == '\n'))
            comment.pop_back();
        currentValue().setComment(comment, commentBefore);
        _pendingComments.clear();
    }

    Value& current = currentValue();
    bool ok = true;
    switch (token.type) {
    case tokenObjectBegin:
    case tokenArrayBegin:
        // The root sits at stack size 1 and each open container adds one, so up to maxNestingDepth
        // containers may be open at once. This bounds the recursion through parseObject and
        // parseArray, and with it the use of the call stack.
        if (_valueStack.size() > maxNestingDepth)
            return noteError("Syntax error: arrays and objects nested too deep.", token);
        ok = token.type == tokenObjectBegin ? parseObject() : parseArray();
        break;
    case tokenString: {
        // Most texts hold no escape: store their bytes straight from the input.
        const char* text = token.start + 1;
        std::size_t length = static_cast<std::size_t>(token.end - 1 - text);
        if (std::memchr(text, '\\', length) != nullptr) {
            ok = decodeString(token, _scratch);
            text = _scratch.data();
            length = _scratch.size();
        }
        if (ok) {
            current.clearPayload();
            current._type = stringValue;
            current._payload.text = current.treeAllocator(true)->AllocData(text, length);
        }
        break;
    }
    case tokenNumber:
        ok = decodeNumber(token, current);
        break;
    case tokenTrue:
    case tokenFalse:
        current.clearPayload();
        current._type = booleanValue;
        current._payload.boolean = token.type == tokenTrue;
        break;
    case tokenNull:
        current = Value();
        break;
    case tokenDate: {
        // The text between the parentheses; a text of another shape leaves the
        // date 0 and fails the parse without an error of its own.
        Int64 milliseconds = 0;
        // The token runs from '(' to ')', hence the +1 and -1. Outside the embedded build an
        // impossible date such as 30 February throws std::out_of_range here; nothing in the reader
        // catches it, so it leaves parse, with this value not yet changed.
        ok = parseIsoDate(std::string(token.start + 1, token.end - 1), milliseconds);
        current.clearPayload();
        current._ignoreCase = false;
        current._type = dateValue;
        current._payload.integer = ok ? milliseconds : 0;
        break;
    }
    case tokenBinary: {
        const char* data = token.start + 1;
        // Ends without a bounds check because scanBinary accepts a token only after it has seen
        // the '('.
        while (*data != '(')
            ++data;
        ++data;
        // An empty byte string, b0(), is held as a null pointer, so code that reads _payload.bytes
        // has to allow for null.
        std::string* bytes = data == token.end - 1 ? nullptr : new std::string(data, token.end - 1);
        current.clearPayload();
        current._ignoreCase = false;
        current._type = binaryValue;
        current._payload.bytes = bytes;
        break;
    }
    case tokenArraySeparator:
        // The comma stands where a value was expected. It is put back so that the caller reads it
        // again as the separator: [,1] gives null and 1. A ']' after a comma is not covered, so
        // [1,] still fails.
        if (_emptyElementIsNull) {
            --_current;
            current = Value();
            break;
        }
        [[fallthrough]];
    default:
        return noteError("Syntax error: value, object or array expected.", token);
    }

    // Set once the value is complete, so a comment after a closing bracket goes to the container
    // and not to its last child. It must happen before the next token is read: foldExtendedObject
    // may just have destroyed the child that _previousValue pointed to.
    if (_keepComments) {
        _previousValueEnd = _current;
        _previousValue = &current;
    }
    return ok;
}

bool Reader::parseObject()
{
    Value& object = currentValue();
    object.clearPayload();
    object._ignoreCase = false;
    object._type = objectValue;
    object._payload.map = new Value::ChildMap();

    // Declared outside the loop because the last name is needed when the object closes. It is
    // separate from _scratch, which nested string values overwrite.
    std::string name;
    for (;;) {
        ScanToken nameToken;
        nextTokenSkippingComments(nameToken);
        // `name` still holds the previous member's name here, so "{}" and a comma
        // after a member with the empty name both end the object.
        if (nameToken.type == tokenObjectEnd && name.empty())
            return true;
        name.clear();
        if (nameToken.type == tokenString) {
            if (!decodeString(nameToken, name))
                return skipToToken(tokenObjectEnd);
        } else if (nameToken.type == tokenNumber && _numericNamesAllowed) {
            // The number passes through a Value, so the member is named by the text asString gives
            // for it, not by its spelling in the input.
            Value number;
            if (!decodeNumber(nameToken, number))
                return skipToToken(tokenObjectEnd);
            name = number.asString();
        } else {
            return noteErrorAndSkip("Missing '}' or object member name", nameToken, tokenObjectEnd);
        }

        ScanToken colon;
        // Comments are not skipped here: one between the name and the ':' arrives as a
        // tokenComment and is an error.
        nextToken(colon);
        if (colon.type != tokenMemberSeparator)
            return noteErrorAndSkip("Missing ':' after object member name", colon, tokenObjectEnd);

        // A repeated name reaches the same member: the later value wins.
        Value& member = object.resolveReference(name.c_str());
        _valueStack.push_back(&member);
        const bool ok = parseValue();
        _valueStack.pop_back();
        if (!ok)
            return skipToToken(tokenObjectEnd);

        ScanToken separator;
        nextToken(separator);
        if (separator.type != tokenObjectEnd && separator.type != tokenArraySeparator && separator.type != tokenComment)
            return noteErrorAndSkip("Missing ',' or '}' in object declaration", separator, tokenObjectEnd);
        // Whatever token follows a comment is taken as the separator.
        while (separator.type == tokenComment)
            nextToken(separator);
        if (separator.type == tokenObjectEnd) {
            foldExtendedObject(object, name);
            return true;
        }
    }
}

// Called when an object closes, to turn the extended forms into a date or a byte string within the
// same Value. The name of the last member and the member count decide cheaply whether the object
// can be one; other objects stay as they are.
void Reader::foldExtendedObject(Value& object, const std::string& lastName)
{
    // Compared as stored: a name with an escaped NUL is cut there as a member name,
    // so "$type\u0000x" names the member "$type".
    const char* name = lastName.c_str();
    const int members = object.size();
    if (std::strcmp(name, "$date") == 0 && members == 1) {
        const Value& member = object._payload.map->begin()->second;
        if (member.fitsUInt64()) {
            // Read before clearPayload, which releases the map that holds the member.
            const UInt64 milliseconds = member.asUInt64();
            object.clearPayload();
            object._type = dateValue;
            object._payload.uinteger = milliseconds;
        }
        return;
    }
    const Value* base64 = nullptr;
    // Accepts {"$binary":"QUJD"} as well as {"$binary":"QUJD","$type":"00"}; both give the bytes
    // ABC. With $type first and $binary last, the count of 2 does not match and the object stays
    // an object. The content of $type is not looked at.
    if (std::strcmp(name, "$binary") == 0 && members == 1) {
        base64 = &object._payload.map->begin()->second;
    } else if (std::strcmp(name, "$type") == 0 && members == 2) {
        // The const lookup returns the shared null value when "$binary" is missing, which the type
        // test below rejects. The non-const operator would add the member instead.
        base64 = &static_cast<const Value&>(object)["$binary"];
    }
    if (base64 == nullptr || base64->type() != stringValue)
        return;
    const char* text = base64->asCString();
    // Decoded into its own string first, because base64 points into the map that clearPayload is
    // about to release.
    std::string decoded = decodeBase64(text == nullptr ? std::string() : std::string(text));
    std::string* bytes = decoded.empty() ? nullptr : new std::string(std::move(decoded));
    object.clearPayload();
    object._type = binaryValue;
    object._payload.bytes = bytes;
}

bool Reader::parseArray()
{
    Value& array = currentValue();
    array.clearPayload();
    array._ignoreCase = false;
    array._type = arrayValue;
    array._payload.map = new Value::ChildMap();

    // An empty array has to be recognised before the loop, where parseValue would report the ']'
    // as a missing value.
    skipSpaces();
    if (_current != _end && *_current == ']') {
        ScanToken close;
        nextToken(close);
        return true;
    }
    for (ArrayIndex index = 0;; ++index) {
        // The element exists before its value is parsed, so an array that fails midway keeps an
        // entry for the element that failed.
        Value& element = array[index];
        _valueStack.push_back(&element);
        const bool ok = parseValue();
        _valueStack.pop_back();
        if (!ok)
            return skipToToken(tokenArrayEnd);

        ScanToken separator;
        nextTokenSkippingComments(separator);
        if (separator.type != tokenArraySeparator && separator.type != tokenArrayEnd)
            return noteErrorAndSkip("Missing ',' or ']' in array declaration", separator, tokenArrayEnd);
        if (separator.type == tokenArrayEnd)
            return true;
    }
}

// ---------------------------------------------------------------------------
// Numbers

bool Reader::decodeNumber(const ScanToken& token, Value& target)
{
    const char* p = token.start;
    const char* end = token.end;
    for (const char* q = p; q != end; ++q) {
        const char c = *q;
        if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && q != p))
            return decodeReal(token, target);
    }
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    // The largest magnitude allowed: 2^63 below zero, 2^64 - 1 otherwise. For a positive number
    // the threshold is 1844674407370955161 and the last digit 5, so 18446744073709551615 is still
    // exact while 18446744073709551616 becomes a real. The test comes before the multiplication,
    // so value never wraps.
    const UInt64 limit = negative ? UInt64{1} << 63 : ~UInt64{0};
    const UInt64 threshold = limit / 10;
    const unsigned lastDigit = static_cast<unsigned>(limit % 10);
    UInt64 value = 0;
    while (p != end) {
        const char c = *p++;
        if (!isDigit(c))
            return noteError("'" + std::string(token.start, token.end) + "' is not a number.", token);
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value >= threshold) {
            // One more digit could pass the limit: such numbers are read as reals.
            if (value > threshold || p != end || digit > lastDigit)
                return decodeReal(token, target);
        }
        value = value * 10 + digit;
    }
    target.clearPayload();
    target._ignoreCase = false;
    if (negative) {
        target._type = intValue;
        // Negated as an unsigned number because 2^63 has no positive signed counterpart;
        // -9223372036854775808 comes out right this way.
        target._payload.integer = static_cast<LargestInt>(UInt64{0} - value);
    } else if (value <= 2147483647u) {
        target._type = intValue;
        target._payload.integer = static_cast<LargestInt>(value);
    } else {
        target._type = uintValue;
        target._payload.uinteger = value;
    }
    return true;
}

bool Reader::decodeReal(const ScanToken& token, Value& target)
{
    if (token.end < token.start)
        return noteError("Unable to parse token length", token);
    // The longest prefix that is a number counts ("1.2.3" reads as 1.2), in the C
    // locale whatever the process locale is.
    double value = 0;
    const auto result = std::from_chars(token.start, token.end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return noteError("'" + std::string(token.start, token.end) + "' is not a number.", token);
    // result.ptr marks the end of the matched number, so only that part is converted again; 1e999
    // becomes infinity.
    if (result.ec == std::errc::result_out_of_range)
        value = outOfRangeReal(token.start, result.ptr);
    target.clearPayload();
    target._ignoreCase = false;
    target._type = realValue;
    target._payload.real = value;
    return true;
}

// ---------------------------------------------------------------------------
// Strings

bool Reader::decodeString(const ScanToken& token, std::string& decoded)
{
    decoded.clear();
    const char* current = token.start + 1;  // after the opening quote
    const char* end = token.end - 1;        // the closing quote
    while (current != end) {
        const char* run = current;
        while (current != end && *current != '\\' && *current != '"')
            ++current;
        decoded.append(run, current);
        if (current == end)
            break;
        if (*current++ == '"')
            break;
        if (current == end)
            return noteError("Empty escape sequence in string", token, current);
        const char escape = *current++;
        switch (escape) {
        case '"':
            decoded += '"';
            break;
        case '/':
            decoded += '/';
            break;
        case '\\':
            decoded += '\\';
            break;
        case 'b':
            decoded += '\b';
            break;
        case 'f':
            decoded += '\f';
            break;
        case 'n':
            decoded += '\n';
            break;
        case 'r':
            decoded += '\r';
            break;
        case 't':
            decoded += '\t';
            break;
        case 'u': {
            unsigned int codePoint = 0;
            if (!decodeCodePoint(token, current, end, codePoint))
                return false;
            appendUtf8(decoded, codePoint);
            break;
        }
        default:
            // current has moved past the escape letter, so the error position is one byte back, on
            // the letter itself.
            return noteError("Bad escape sequence in string", token, current - 1);
        }
    }
    return true;
}

// Reads exactly four hexadecimal digits without a bounds check; the caller must have made sure
// that four bytes are left.
bool Reader::decodeHexUnit(const ScanToken& token, const char*& current, unsigned int& unit)
{
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *current++;
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit += static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit += static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit += static_cast<unsigned>(c - 'A' + 10);
        else
            return noteError("Bad unicode escape sequence in string: hexadecimal digit expected.", token, current - 1);
    }
    return true;
}

bool Reader::decodeCodePoint(const ScanToken& token, const char*& current, const char* end, unsigned int& codePoint)
{
    if (end - current < 4)
        return noteError("Bad unicode escape sequence in string: four digits expected.", token, current);
    if (!decodeHexUnit(token, current, codePoint))
        return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        if (end - current < 6)
            return noteError("additional six characters expected to parse unicode surrogate pair.", token, current);
        if (current[0] != '\\' || current[1] != 'u')
            return noteError("expecting another \\u token to begin the second half of a unicode surrogate pair", token, current);
        current += 2;
        unsigned int low = 0;
        if (!decodeHexUnit(token, current, low))
            return false;
        // The second unit is not checked to be a low surrogate.
        codePoint = 0x10000 + ((codePoint & 0x3FF) << 10) + (low & 0x3FF);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tokens

void Reader::skipSpaces()
{
    while (_current != _end) {
        const char c = *_current;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;
        ++_current;
    }
}

// The length is compared first, so memcmp stays inside the input. The cursor moves only on a
// match.
bool Reader::match(const char* pattern, std::size_t length)
{
    if (static_cast<std::size_t>(_end - _current) < length || std::memcmp(_current, pattern, length) != 0)
        return false;
    _current += length;
    return true;
}

void Reader::nextTokenSkippingComments(ScanToken& token)
{
    do
        nextToken(token);
    while (_commentsAllowed && token.type == tokenComment);
}

// Sets the token's kind and its range in the input. Each call takes at least one byte unless the
// text is used up, which is why the loops that read on to a wanted token come to an end. A failed
// scan gives tokenError without noting an error; that is left to the parsing methods.
void Reader::nextToken(ScanToken& token)
{
    skipSpaces();
    token.start = _current;
    // A NUL byte between tokens looks the same as the end of the text and yields tokenEndOfStream.
    const char c = _current == _end ? '\0' : *_current++;
    bool ok = true;
    switch (c) {
    case '{':
        token.type = tokenObjectBegin;
        break;
    case '}':
        token.type = tokenObjectEnd;
        break;
    case '[':
        token.type = tokenArrayBegin;
        break;
    case ']':
        token.type = tokenArrayEnd;
        break;
    case ',':
        token.type = tokenArraySeparator;
        break;
    case ':':
        token.type = tokenMemberSeparator;
        break;
    case '"':
        token.type = tokenString;
        ok = scanString();
        break;
    case '/':
        token.type = tokenComment;
        ok = scanComment();
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        token.type = tokenNumber;
        // Takes the whole run of bytes that can occur in a number without checking their order, so
        // 1.2.3 is one token; decodeNumber judges it later.
        while (_current != _end) {
            const char n = *_current;
            if (!isDigit(n) && n != '.' && n != 'e' && n != 'E' && n != '+' && n != '-')
                break;
            ++_current;
        }
        break;
    case 't':
        token.type = tokenTrue;
        ok = match("rue", 3);
        break;
    case 'f':
        token.type = tokenFalse;
        ok = match("alse", 4);
        break;
    case 'n':
        token.type = tokenNull;
        ok = match("ull", 3);
        break;
    case 'I':
        token.type = tokenDate;
        ok = match("SODate", 6);
        if (ok) {
            token.start = _current;
            ok = scanDate();
        }
        break;
    case 'b':
        token.type = tokenBinary;
        ok = scanBinary();
        break;
    case '\0':
        token.type = tokenEndOfStream;
        break;
    default:
        ok = false;
        break;
    }
    if (!ok)
        token.type = tokenError;
    token.end = _current;
}

bool Reader::scanString()
{
    while (_current != _end) {
        const char c = *_current++;
        if (c == '"')
            return true;
        if (c == '\\' && _current != _end)
            ++_current;  // the escaped byte, whatever it is
    }
    return false;
}

bool Reader::scanComment()
{
    // Back to the opening slash: comments are stored with their delimiters.
    const char* start = _current - 1;
    if (_current == _end)
        return false;
    const char kind = *_current++;
    if (kind == '*') {
        for (;;) {
            if (_end - _current < 2) {
                _current = _end;
                return false;
            }
            if (_current[0] == '*' && _current[1] == '/') {
                _current += 2;
                break;
            }
            ++_current;
        }
    } else if (kind == '/') {
        // The line break belongs to the comment. Of "\r\n" only the '\r' is taken, and the '\n' is
        // left to skipSpaces. The end of the text also ends the comment.
        while (_current != _end) {
            const char c = *_current++;
            if (c == '\r' || c == '\n')
                break;
        }
    } else {
        return false;
    }
    if (_keepComments)
        placeComment(start, _current, kind == '*');
    return true;
}

void Reader::placeComment(const char* start, const char* end, bool block)
{
    const std::string text(start, end);
    // Whether a line break lies between the last value and this comment, scanned
    // incrementally: a run of comments after one value costs linear time.
    if (_breakScanValueEnd != _previousValueEnd) {
        _breakScanValueEnd = _previousValueEnd;
        _breakScanned = _previousValueEnd;
        _breakSeen = false;
    }
    if (!_breakSeen && _breakScanned != nullptr && _breakScanned < start) {
        _breakSeen = hasLineBreak(_breakScanned, start);
        // Resuming at the start of this comment, not its end, lets its own line break count for
        // the next one. In "1 // a" followed by a line "// b", the first goes to the 1 and the
        // second waits for the next value.
        _breakScanned = start;
    }
    // A separator does not matter: in "[1, // one" the comment still belongs to the 1. A block
    // comment that spans lines goes to the next value even when it begins on the same line.
    if (_previousValue != nullptr && !_breakSeen && !(block && hasLineBreak(start, end)))
        _previousValue->setComment(text, commentAfterOnSameLine);
    else
        _pendingComments += text;
}

bool Reader::scanDate()
{
    // _current is at the byte after "ISODate": "(" ... up to the first ")".
    if (_current == _end || *_current != '(')
        return false;
    // The first ')' ends the date whatever stands before it; the shape of the text is checked
    // later, by parseIsoDate.
    const void* close = std::memchr(_current + 1, ')', static_cast<std::size_t>(_end - _current - 1));
    if (close == nullptr) {
        _current = _end;
        return false;
    }
    _current = static_cast<const char*>(close) + 1;
    return true;
}

// The count in front lets the raw bytes contain anything, including ')' and NUL. In b3(abc) four
// bytes are left after the '(', so the count of 3 fits and the byte at offset 3 must be the ')'.
bool Reader::scanBinary()
{
    // b<count>(<count raw bytes>)
    const std::size_t available = static_cast<std::size_t>(_end - _current);
    std::size_t count = 0;
    bool digits = false;
    for (;;) {
        if (_current == _end)
            return false;
        const char c = *_current++;
        if (c == '(')
            break;
        if (!isDigit(c))
            return false;
        digits = true;
        // Saturate: any count beyond the text's length fails below anyway.
        if (count <= available)
            count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!digits)
        return false;
    const std::size_t left = static_cast<std::size_t>(_end - _current);
    // Equality fails too, since one more byte is needed for the ')'.
    if (count >= left) {
        _current = _end;
        return false;
    }
    if (_current[count] != ')') {
        // Steps over the counted bytes so that a later skipToToken does not read them as tokens.
        _current += count;
        return false;
    }
    _current += count + 1;
    return true;
}

// ---------------------------------------------------------------------------
// Errors

bool Reader::noteError(const std::string& message, const ScanToken& token, const char* extra)
{
    _errors.push_back(ReadError{token.type, static_cast<std::size_t>(token.start - _begin), static_cast<std::size_t>(token.end - _begin), message,
                                extra == nullptr ? npos : static_cast<std::size_t>(extra - _begin)});
    return false;
}

// Moves the cursor past the next token of the given kind, or to the end. Nesting is not counted,
// so the closing token of an inner container also ends the skip. The result is false because the
// parse has already failed.
bool Reader::skipToToken(TokenKind type)
{
    const std::size_t recorded = _errors.size();
    ScanToken skipped;
    do
        nextToken(skipped);
    while (skipped.type != type && skipped.type != tokenEndOfStream);
    // Cuts the list back to its length on entry, so skipping adds no errors to the one that caused
    // it.
    _errors.resize(recorded);
    return false;
}

bool Reader::noteErrorAndSkip(const std::string& message, const ScanToken& token, TokenKind skipTo)
{
    noteError(message, token);
    return skipToToken(skipTo);
}

}  // namespace flJson
