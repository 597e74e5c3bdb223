#pragma once

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "fljson/fljson_export.h"
#include "fljson/value.h"

namespace flJson {

// Appends the UTF-8 bytes of a code point (nothing above U+10FFFF).
FLJSON_API std::string encodeUtf8(unsigned int codePoint);

// Recursive-descent JSON reader with one token of look-ahead. Besides JSON it
// accepts /* */ and // comments, ISODate(...) and b<count>(<raw bytes>) tokens,
// and folds the writer's {"$date":...} and {"$binary":...} objects back into
// date and byte-string values. Syntax errors are recorded and make parse return
// false; they never throw.
class FLJSON_API Reader {
public:
    enum TokenKind {
        tokenEndOfStream = 0,
        tokenObjectBegin = 1,
        tokenObjectEnd = 2,
        tokenArrayBegin = 3,
        tokenArrayEnd = 4,
        tokenString = 5,
        tokenNumber = 6,
        tokenTrue = 7,
        tokenFalse = 8,
        tokenNull = 9,
        tokenArraySeparator = 10,
        tokenMemberSeparator = 11,
        tokenComment = 12,
        tokenDate = 13,
        tokenBinary = 14,
        tokenError = 20,
    };

    struct ScanToken {
        TokenKind type;
        const char* start;
        const char* end;
    };

    // Positions are byte offsets into the parsed text, so an error stays readable
    // after the text is gone.
    struct ReadError {
        TokenKind tokenType;
        std::size_t tokenStart;
        std::size_t tokenEnd;
        std::string message;
        std::size_t extra;  // npos when there is none
    };

    // Arrays and objects nested deeper than this are a syntax error, so that no
    // input can exhaust the stack.
    static constexpr std::size_t maxNestingDepth = 1000;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Reader();

    // Reads the stream to its end or to its first 0xFF byte, then parses that.
    bool parse(std::istream& stream, Value& root, bool keepComments = true);
    bool parse(const char* begin, const char* end, Value& root, bool keepComments = true);

    const std::deque<ReadError>& errors() const { return _errors; }
    // One line per error: "byte <offset>: <message>".
    std::string errorText() const;

private:
    bool parseValue();
    bool parseObject();
    bool parseArray();
    bool decodeNumber(const ScanToken& token, Value& target);
    bool decodeReal(const ScanToken& token, Value& target);
    bool decodeString(const ScanToken& token, std::string& decoded);
    bool decodeCodePoint(const ScanToken& token, const char*& current, const char* end, unsigned int& codePoint);
    bool decodeHexUnit(const ScanToken& token, const char*& current, unsigned int& unit);
    void foldExtendedObject(Value& object, const std::string& lastName);

    void nextToken(ScanToken& token);
    void nextTokenSkippingComments(ScanToken& token);
    void skipSpaces();
    bool match(const char* pattern, std::size_t length);
    bool scanString();
    bool scanComment();
    bool scanDate();
    bool scanBinary();
    void placeComment(const char* start, const char* end, bool block);

    bool noteError(const std::string& message, const ScanToken& token, const char* extra = nullptr);
    bool skipToToken(TokenKind type);
    bool noteErrorAndSkip(const std::string& message, const ScanToken& token, TokenKind skipTo);
    Value& currentValue() { return *_valueStack.back(); }

    std::vector<Value*> _valueStack;
    std::deque<ReadError> _errors;
    std::string _inputText;
    const char* _begin = nullptr;
    const char* _end = nullptr;
    const char* _current = nullptr;
    const char* _previousValueEnd = nullptr;
    Value* _previousValue = nullptr;
    const char* _breakScanValueEnd = nullptr;
    const char* _breakScanned = nullptr;
    bool _breakSeen = false;
    std::string _pendingComments;
    const bool _commentsAllowed = true;
    const bool _containerRootRequired = false;
    const bool _emptyElementIsNull = false;
    const bool _numericNamesAllowed = false;
    bool _keepComments = false;
    std::string _scratch;
};

}  // namespace flJson
