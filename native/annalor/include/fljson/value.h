#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fljson/fljson_export.h"

namespace flJson {

using Int = int;
using UInt = unsigned int;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using LargestInt = std::int64_t;
using LargestUInt = std::uint64_t;
using ArrayIndex = unsigned int;

enum ValueKind : int {
    nullValue = 0,
    intValue = 1,
    uintValue = 2,
    realValue = 3,
    stringValue = 4,
    booleanValue = 5,
    arrayValue = 6,
    objectValue = 7,
    dateValue = 100,
    binaryValue = 110,
};

enum CommentPosition : int {
    commentBefore = 0,
    commentAfterOnSameLine = 1,
    commentAfter = 2,
};

// True when the fractional part of the number is zero.
FLJSON_API bool isWholeNumber(double value);

// Reads "yyyy-mm-ddThh:mm:ss[.mmm]Z" into milliseconds since 1970-01-01T00:00:00 UTC.
// False when the text does not have that shape. Annalor's build checks the calendar
// and throws std::out_of_range for an impossible date; an embedded build lets fields
// carry into the next unit instead (30 February is 1 March).
FLJSON_API bool parseIsoDate(const std::string& text, Int64& milliseconds);

// A JSON document node. Arrays and objects keep their children in one ordered map
// (arrays may be sparse); every text of a tree lives in a bump allocator owned by
// the tree's root. Misuse throws std::runtime_error with a fixed text.
class FLJSON_API Value {
public:
    using ArrayIndex = flJson::ArrayIndex;

    struct MemberKey {
        // null: an array index held in indexOrPolicy; otherwise a member name and
        // indexOrPolicy is 1 when the key owns a heap copy of the name.
        const char* text;
        int indexOrPolicy;
    };

    class ChildMap;

    struct CommentSlot {
        char* text = nullptr;
    };

    // Bump allocator for every text of one tree.
    class FLJSON_API StringAllocator {
    public:
        StringAllocator() = default;
        ~StringAllocator();
        StringAllocator(const StringAllocator&) = delete;
        StringAllocator& operator=(const StringAllocator&) = delete;

        // Copies a NUL-terminated text; null gives null, "" the shared empty text.
        char* AllocData(const char* text);
        // Same for the first `length` bytes of text (stops early at a NUL byte).
        char* AllocData(const char* text, std::size_t length);

        std::size_t blockCount() const { return _blocks.size(); }
        int bucketSize() const { return _bucketSize; }
        std::size_t offset() const { return _offset; }

    private:
        int nextBucketSize() const;
        bool appendBucket();

        std::vector<char*> _blocks;
        std::size_t _offset = 0;
        int _bucketSize = 0;
        char* _current = nullptr;
    };

    // The one null value that const lookups of missing entries return; callers
    // tell "missing" from "holds null" by comparing addresses with it.
    static const Value sharedNull;
    static const std::string emptyBinary;

    Value(ValueKind type = nullValue, bool ignoreCase = false);
    // A binaryValue holding a copy of the bytes.
    explicit Value(const std::string& bytes);
    Value(const Value& other);
    ~Value();

    Value& operator=(const Value& other);
    // Any integer becomes an intValue (64-bit), except an unsigned one above the
    // signed range, which stays a uintValue; bool is deliberately not accepted.
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value& operator=(T number)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(LargestInt)) {
            if (number > static_cast<T>(INT64_MAX))
                return assignUnsigned(static_cast<LargestUInt>(number));
        }
        return assignInteger(static_cast<LargestInt>(number));
    }
    // A stringValue; the text ends at its first NUL byte.
    Value& operator=(const char* text);
    Value& operator=(const std::string& text);

    Value& operator[](ArrayIndex index);
    Value& operator[](int index);
    const Value& operator[](ArrayIndex index) const;
    const Value& operator[](int index) const;
    const Value& operator[](const char* key) const;
    const Value& operator[](const std::string& key) const;
    Value& operator[](const char* key) { return resolveReference(key); }
    Value& operator[](const std::string& key) { return resolveReference(key.c_str()); }
    Value& resolveReference(const char* key);

    ValueKind type() const { return _type; }
    bool ignoreCase() const { return _ignoreCase; }
    int size() const;
    std::vector<std::string> getMemberNames() const;

    int asInt() const;
    Int64 asInt64() const;
    UInt64 asUInt64() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;
    const char* asCString() const;
    const std::string& asBinary() const;
    Int64 asTime() const;

    bool fitsInt() const;
    bool fitsInt64() const;
    bool fitsUInt64() const;

    void setComment(const std::string& text, CommentPosition slot);
    // The comment in a slot, or "" when there is none.
    std::string getComment(CommentPosition slot) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // A malloc'ed NUL-terminated copy (free with std::free); length 0 gives the
    // shared empty text, which must not be freed.
    static char* duplicateStringValue(const char* text, std::size_t length = npos);

    StringAllocator* treeAllocator(bool create);
    void clearPayload();

private:
    friend class Reader;
    friend class FastWriter;
    struct ZeroTag {};
    constexpr explicit Value(ZeroTag) : _ignoreCase(false), _payload{.integer = 0}, _type(nullValue), _comments(nullptr), _key{nullptr, 0}, _parent(nullptr), _allocator(nullptr) {}

    Value& assignInteger(LargestInt number);
    Value& assignUnsigned(LargestUInt number);
    void assignText(const char* text, std::size_t length);
    // Copies type, flag, payload and comments of `other` into this value, whose
    // payload is already clear.
    void copyFrom(const Value& other);
    Value& createChild(MemberKey key, void* hint);
    bool isInSubtreeOf(const Value* ancestor) const;
    std::string foldKey(const char* key) const;

    union Payload {
        LargestInt integer;
        LargestUInt uinteger;
        double real;
        char* text;
        bool boolean;
        ChildMap* map;
        std::string* bytes;
    };

    bool _ignoreCase;
    Payload _payload;
    ValueKind _type;
    CommentSlot* _comments;
    MemberKey _key;
    Value* _parent;
    StringAllocator* _allocator;
};

}  // namespace flJson
