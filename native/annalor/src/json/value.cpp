/*
 * A JSON value is a tagged union: the kind says which payload member is live, and conversions
 * throw on a kind they can't convert. Arrays and objects own a sorted map whose nodes hold the
 * children, and each child points back to its parent. Strings and member names are carved from a
 * block allocator, found by climbing the parent links, so a child must be linked before it takes
 * text. Assignments release the old payload through clearPayload before setting a new one, and
 * const lookups yield a shared null instead of creating a member.
 */
#include "fljson/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "fljson/writer.h"
#include "value_internal.h"

namespace flJson {

// Stands in for a zero-length text, so code that frees texts must compare against this address
// first.
const char sharedEmptyText[1] = {'\0'};

// The const lookups return a reference to this for a missing child. constinit guarantees it is
// built at compile time, so other static initialisers can already use it.
constinit const Value Value::sharedNull{Value::ZeroTag{}};
// Gives asBinary something to refer to when a binary value holds no byte string.
const std::string Value::emptyBinary;

namespace {

[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

[[noreturn]] void allocationFailed(const char* text)
{
#if defined(FLJSON_EMBEDDED)
    // The embedded build has no texts of its own for this: the platform's exception.
    (void)text;
    throw std::bad_alloc();
#else
    fail(text);
#endif
}

// Both limits are exact as doubles, whereas the largest Int64 and UInt64 are not and would round
// up to them. Range checks therefore use "less than" against these powers.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

}  // namespace

// An infinity has a zero fraction and counts as whole, so callers need their own range check. NaN
// yields NaN, which is not equal to 0, and so is rejected.
bool isWholeNumber(double value)
{
    double integral = 0;
    return std::modf(value, &integral) == 0.0;
}

// ---------------------------------------------------------------------------
// StringAllocator

Value::StringAllocator::~StringAllocator()
{
    // Covers the shared buckets and the blocks made for one oversized text alike, as both are in
    // the list.
    for (char* block : _blocks)
        std::free(block);
}

// The size follows from the number of blocks so far: none gives 128, one gives 256, nine or more
// give 65536. Oversized blocks are in the same list, so they advance the size too.
int Value::StringAllocator::nextBucketSize() const
{
    std::size_t k = _blocks.size();
    if (k > 9)
        k = 9;
    return 128 << k;  // 128 bytes doubling up to 64 KiB
}

// Makes a fresh bucket current. The unused tail of the previous one is given up, but its texts
// stay valid because the block remains in the list.
bool Value::StringAllocator::appendBucket()
{
    const int size = nextBucketSize();
    char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    if (block == nullptr)
        return false;
    _blocks.push_back(block);
    _current = block;
    _bucketSize = size;
    _offset = 0;
    return true;
}

char* Value::StringAllocator::AllocData(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return AllocData(text, std::strlen(text));
}

// Copies a text into the current bucket and returns a pointer that lives as long as the allocator.
// Single texts can't be released: a replaced string keeps its space until the whole allocator
// goes.
char* Value::StringAllocator::AllocData(const char* text, std::size_t length)
{
    if (text == nullptr)
        return nullptr;
    // Stored texts are later read with strlen and strcmp, so a text is cut at its first NUL here,
    // and the length matches what readers will see.
    const void* nul = std::memchr(text, '\0', length);
    if (nul != nullptr)
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    if (length == 0)
        return const_cast<char*>(sharedEmptyText);

    constexpr const char* kBucketText = "in Value::StringAllocator::AllocData(): Failed to allocate bucket buffer";
    constexpr const char* kStringText = "in Value::StringAllocator::AllocData(): Failed to allocate string buffer";

    // A bucket size of 0 means there is no bucket yet, so an allocator that is never given text
    // costs no block.
    if (_bucketSize == 0 && !appendBucket())
        allocationFailed(kBucketText);

    const std::size_t needed = length + 1;
    // With 100 of 128 bytes used, a 40 character text needs 41 bytes but finds 28. It fits an
    // empty bucket, so a new one is opened. A 200 character text exceeds 128 and gets its own
    // block.
    if (static_cast<std::size_t>(_bucketSize) - _offset < needed) {
        if (needed > static_cast<std::size_t>(_bucketSize)) {
            // Too big for the current bucket size: a block of its own, leaving the
            // current bucket in use.
            char* block = static_cast<char*>(std::malloc(needed));
            if (block == nullptr)
                allocationFailed(kStringText);
            _blocks.push_back(block);
            std::memcpy(block, text, length);
            block[length] = '\0';
            return block;
        }
        if (!appendBucket())
            allocationFailed(kBucketText);
    }
    char* target = _current + _offset;
    std::memcpy(target, text, length);
    target[length] = '\0';
    _offset += needed;
    return target;
}

// ---------------------------------------------------------------------------
// Construction and assignment

Value::Value(ValueKind type, bool ignoreCase)
    : _ignoreCase(ignoreCase), _payload{.integer = 0}, _type(type), _comments(nullptr), _key{sharedEmptyText, 0}, _parent(nullptr), _allocator(nullptr)
{
    // The map exists from the start, even for an empty container, so code that has checked the
    // kind can dereference it without a null test.
    if (type == arrayValue || type == objectValue)
        _payload.map = new ChildMap();
}

Value::Value(const std::string& bytes) : Value(binaryValue)
{
    if (!bytes.empty())
        _payload.bytes = new std::string(bytes);  // no bytes: no byte string at all
}

// Starts as a null value because copyFrom expects nothing in the payload that would need
// releasing.
Value::Value(const Value& other) : Value(nullValue)
{
    copyFrom(other);
}

Value::~Value()
{
    clearPayload();
    // A policy of 1 marks a name this value must free itself. Names made by resolveReference carry
    // 0 and belong to the allocator. An array element at index 1 also holds 1 here, which is why
    // the text is tested for null.
    if (_key.text != nullptr && _key.indexOrPolicy == 1 && _key.text != sharedEmptyText)
        std::free(const_cast<char*>(_key.text));
}

// Climbs the parent links from this value. A value counts as being in its own subtree.
bool Value::isInSubtreeOf(const Value* ancestor) const
{
    for (const Value* v = this; v != nullptr; v = v->_parent) {
        if (v == ancestor)
            return true;
    }
    return false;
}

// Replaces kind, payload, comments and case flag, but keeps the key and parent, so the target
// stays where it is in its own tree.
Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    // The second test covers the opposite nesting: this value lies inside the source, so filling
    // it would alter the source while it is being read.
    if (other.isInSubtreeOf(this) || isInSubtreeOf(&other)) {
        // Clearing this value would destroy (part of) the source: copy it first.
        Value copy(other);
        // The copy is a root of its own and unrelated to this value, so the nested call takes the
        // direct path below.
        return *this = copy;
    }
    clearPayload();
    copyFrom(other);
    return *this;
}

// Deep copy into a value whose payload has already been released. Texts are duplicated into the
// target's tree, so source and copy share no storage.
void Value::copyFrom(const Value& other)
{
    // Must come before the members are copied, since resolveReference folds names according to
    // this flag.
    _ignoreCase = other._ignoreCase;
    switch (other._type) {
    case stringValue:
        _type = stringValue;
        _payload.text = other._payload.text == nullptr ? nullptr : treeAllocator(true)->AllocData(other._payload.text);
        break;
    case arrayValue:
    case objectValue: {
        _type = other._type;
        _payload.map = new ChildMap();
        for (const auto& [key, child] : *other._payload.map) {
            Value* slot;
            if (other._type == arrayValue) {
                // The source map is walked in ascending order, so each element belongs at the end.
                // Passing the original index keeps gaps: elements 0 and 5 stay at 0 and 5.
                auto where = _payload.map->end();
                slot = &createChild(MemberKey{nullptr, key.indexOrPolicy}, &where);
            } else {
                slot = &resolveReference(key.text);
            }
            // The slot is already linked to its parent, so the recursion finds the allocator of
            // the target tree rather than making one per child.
            slot->copyFrom(child);
        }
        break;
    }
    case binaryValue:
        _type = binaryValue;
        _payload.bytes = other._payload.bytes == nullptr || other._payload.bytes->empty() ? nullptr : new std::string(*other._payload.bytes);
        break;
    default:
        _type = other._type;
        // The remaining kinds hold their data in the union itself, with no pointer to duplicate.
        _payload = other._payload;
        break;
    }
    if (other._comments != nullptr) {
        // The braces zero the slots, so positions without a comment stay null. Comment texts come
        // from malloc, one by one, and not from the tree's allocator.
        _comments = new CommentSlot[3]{};
        for (int i = 0; i < 3; ++i) {
            const char* text = other._comments[i].text;
            if (text != nullptr)
                _comments[i].text = duplicateStringValue(text);
        }
    }
}

// Like the other assignments, this also drops the value's comments, because clearPayload releases
// them.
Value& Value::assignInteger(LargestInt number)
{
    clearPayload();
    _type = intValue;
    _payload.integer = number;
    return *this;
}

Value& Value::assignUnsigned(LargestUInt number)
{
    clearPayload();
    _type = uintValue;
    _payload.uinteger = number;
    return *this;
}

// A null text gives a string value without text, which is distinct from an empty string: the
// writer prints nothing for the first and a pair of quotes for the second.
void Value::assignText(const char* text, std::size_t length)
{
    if (text == nullptr) {
        clearPayload();
        _type = stringValue;
        _payload.text = nullptr;
        return;
    }
    // The text may live in what clearPayload releases: this value's byte string,
    // one of its children, its comments or, on a root, the allocator itself. So
    // the copy is made first, into an allocator that survives the release: the
    // tree's, which belongs to an ancestor, or a fresh one for a root.
    std::unique_ptr<StringAllocator> own;
    StringAllocator* allocator = nullptr;
    // Having an allocator of its own also means clearPayload will delete it, so such a value is
    // treated like a root even if it has a parent.
    if (_parent == nullptr || _allocator != nullptr) {
        own = std::make_unique<StringAllocator>();
        allocator = own.get();
    } else {
        allocator = treeAllocator(true);
    }
    // If this allocation throws, the old value is still untouched, and the unique_ptr frees a
    // fresh allocator.
    char* copy = allocator->AllocData(text, length);
    clearPayload();
    // Has to follow clearPayload, which would otherwise delete the allocator that holds the new
    // copy.
    if (own)
        _allocator = own.release();
    _type = stringValue;
    _payload.text = copy;
}

Value& Value::operator=(const char* text)
{
    assignText(text, text == nullptr ? 0 : std::strlen(text));
    return *this;
}

Value& Value::operator=(const std::string& text)
{
    assignText(text.c_str(), text.size());
    return *this;
}

// Returns the value to null and releases what it owns, leaving key, parent and case flag alone.
// Calling it again is harmless, as the pointers and the kind have been reset.
void Value::clearPayload()
{
    switch (_type) {
    case arrayValue:
    case objectValue:
        delete _payload.map;
        break;
    case binaryValue:
        delete _payload.bytes;
        break;
    default:
        break;
    }
    _payload.integer = 0;
    if (_comments != nullptr) {
        for (int i = 0; i < 3; ++i) {
            // An empty comment points at the shared text, which did not come from malloc.
            if (_comments[i].text != sharedEmptyText)
                std::free(_comments[i].text);
        }
        delete[] _comments;
        _comments = nullptr;
    }
    // Texts of the whole tree go at once, after the children that point into them.
    delete _allocator;
    _allocator = nullptr;
    _type = nullValue;
}

// Finds the nearest allocator on the way up to the root. If there is none, the root gets one when
// create is set, otherwise the result is null. The embedded build ignores the flag and creates one
// regardless.
Value::StringAllocator* Value::treeAllocator(bool create)
{
    Value* v = this;
    for (;;) {
        if (v->_allocator != nullptr)
            return v->_allocator;
        if (v->_parent == nullptr)
            break;
        v = v->_parent;
    }
#if defined(FLJSON_EMBEDDED)
    (void)create;
    v->_allocator = new StringAllocator();
#else
    if (create)
        v->_allocator = new StringAllocator();
#endif
    return v->_allocator;
}

// Makes a separate malloc copy that the caller frees individually, unlike AllocData, whose texts
// go together. An empty text returns the shared one, which must not be freed. Embedded NULs are
// copied as they are.
char* Value::duplicateStringValue(const char* text, std::size_t length)
{
    if (length == npos)
        length = std::strlen(text);
    if (length == 0)
        return const_cast<char*>(sharedEmptyText);
    char* copy = nullptr;
    // The limit keeps length + 1 within 32 bits. A longer text leaves the copy null and ends in
    // the same failure as an exhausted heap.
    if (length < 4294967295u)
        copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        fail("in flJson::Value::duplicateStringValue(): Failed to allocate string value buffer");
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// ---------------------------------------------------------------------------
// Access

Value& Value::createChild(MemberKey key, void* hint)
{
    auto where = *static_cast<ChildMap::iterator*>(hint);
    // Piecewise construction builds the child directly in the map node, so no temporary value is
    // made and copied.
    auto it = _payload.map->emplace_hint(where, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    Value& child = it->second;
    child._parent = this;
    child._key = key;
    return child;
}

// Returns the element, adding a null one if it is missing. A null value first turns into an array.
Value& Value::operator[](ArrayIndex index)
{
    if (_type == nullValue)
        *this = Value(arrayValue);
    else if (_type != arrayValue)
        fail("in flJson::Value::operator[](ArrayIndex): requires arrayValue");
    ChildMap& map = *_payload.map;
    const MemberKey key{nullptr, static_cast<int>(index)};
    ChildMap::iterator where;
    // With elements 0 and 3, index 5 is past the last and is appended. Index 2 goes through
    // lower_bound, which stops at 3, and the new element is placed before it.
    if (map.empty() || static_cast<ArrayIndex>(map.rbegin()->first.indexOrPolicy) < index) {
        where = map.end();  // appending, the common case
    } else {
        where = map.lower_bound(key);
        if (where != map.end() && static_cast<ArrayIndex>(where->first.indexOrPolicy) == index)
            return where->second;
    }
    return createChild(key, &where);
}

Value& Value::operator[](int index)
{
    // Must precede the cast, which would turn -1 into a huge valid-looking index.
    if (index < 0)
        fail("in flJson::Value::operator[](int index): index cannot be negative");
    return (*this)[static_cast<ArrayIndex>(index)];
}

// Unlike the non-const form, this adds nothing: a null value or a missing index gives the shared
// null, so lookups can be chained.
const Value& Value::operator[](ArrayIndex index) const
{
    if (_type == nullValue)
        return sharedNull;
    if (_type != arrayValue)
        fail("in flJson::Value::operator[](ArrayIndex)const: requires arrayValue");
    auto it = _payload.map->find(MemberKey{nullptr, static_cast<int>(index)});
    return it == _payload.map->end() ? sharedNull : it->second;
}

const Value& Value::operator[](int index) const
{
    if (index < 0)
        fail("in flJson::Value::operator[](int index) const: index cannot be negative");
    return (*this)[static_cast<ArrayIndex>(index)];
}

// Lowers ASCII letters and leaves other bytes alone, so UTF-8 sequences pass unchanged and the
// result does not depend on the locale. The key must not be null.
std::string Value::foldKey(const char* key) const
{
    std::string folded(key);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

const Value& Value::operator[](const char* key) const
{
    if (_type == nullValue)
        return sharedNull;
    if (_type != objectValue)
        fail("in flJson::Value::operator[](char const*)const: requires objectValue");
    if (key == nullptr)
        key = sharedEmptyText;
    ChildMap::const_iterator it;
    // Names were folded when inserted, so the search key has to be folded too: "Name" finds the
    // stored "name".
    if (_ignoreCase) {
        const std::string folded = foldKey(key);
        it = _payload.map->find(MemberKey{folded.c_str(), 0});
    } else {
        it = _payload.map->find(MemberKey{key, 0});
    }
    return it == _payload.map->end() ? sharedNull : it->second;
}

const Value& Value::operator[](const std::string& key) const
{
    // Passing the C string means that a name ends at its first NUL.
    return (*this)[key.c_str()];
}

// Finds a member or adds a null one, turning a null value into an object first. With the case flag
// set, the folded name is what gets stored, and getMemberNames returns that form.
Value& Value::resolveReference(const char* key)
{
    // The assignment takes over the temporary's case flag, so the current one is handed to it to
    // survive.
    if (_type == nullValue)
        *this = Value(objectValue, _ignoreCase);
    else if (_type != objectValue)
        fail("in flJson::Value::resolveReference(): requires objectValue");
    if (key == nullptr)
        key = sharedEmptyText;
    std::string folded;
    if (_ignoreCase) {
        folded = foldKey(key);
        key = folded.c_str();
    }
    ChildMap& map = *_payload.map;
    ChildMap::iterator where;
    // A name beyond the last one is appended without a search, which suits copyFrom, where names
    // arrive sorted. strcmp gives the same order as the map's own comparison.
    if (map.empty() || std::strcmp(map.rbegin()->first.text, key) < 0) {
        where = map.end();
    } else {
        where = map.lower_bound(MemberKey{key, 0});
        if (where != map.end() && std::strcmp(where->first.text, key) == 0)
            return where->second;
    }
    // One copy of the name serves both the map key and the child's own key.
    const char* name = treeAllocator(true)->AllocData(key);
    return createChild(MemberKey{name, 0}, &where);
}

// Counts the elements held, not the highest index plus one: an array with elements 0 and 5 has
// size 2. Scalars give 0.
int Value::size() const
{
    if (_type == arrayValue || _type == objectValue)
        return static_cast<int>(_payload.map->size());
    return 0;
}

std::vector<std::string> Value::getMemberNames() const
{
    std::vector<std::string> names;
    if (_type == nullValue)
        return names;
    if (_type != objectValue)
        fail("in flJson::Value::getMemberNames(), value must be objectValue");
    names.reserve(_payload.map->size());
    for (const auto& entry : *_payload.map)
        names.emplace_back(entry.first.text);
    return names;
}

// ---------------------------------------------------------------------------
// Conversions

int Value::asInt() const
{
    switch (_type) {
    case nullValue:
        return 0;
    case intValue:
        if (_payload.integer < std::numeric_limits<int>::min() || _payload.integer > std::numeric_limits<int>::max())
            fail("LargestInt out of Int range");
        return static_cast<int>(_payload.integer);
    case uintValue:
        if (_payload.uinteger >= 2147483648u)
            fail("LargestUInt out of Int range");
        return static_cast<int>(_payload.uinteger);
    case realValue:
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!(_payload.real >= -2147483648.0 && _payload.real <= 2147483647.0))
            fail("double out of Int range");
        return static_cast<int>(_payload.real);
    case booleanValue:
        return _payload.boolean ? 1 : 0;
    default:
        fail("Value is not convertible to Int.");
    }
}

// Dates are refused here although they are stored as an integer; asTime reads them.
Int64 Value::asInt64() const
{
    switch (_type) {
    case nullValue:
        return 0;
    case intValue:
        return _payload.integer;
    case uintValue:
        if (_payload.uinteger >= (UInt64{1} << 63))
            fail("LargestUInt out of Int64 range");
        return static_cast<Int64>(_payload.uinteger);
    case realValue:
        if (!(_payload.real >= -kTwoPow63 && _payload.real < kTwoPow63))
            fail("double out of Int64 range");
        return static_cast<Int64>(_payload.real);
    case booleanValue:
        return _payload.boolean ? 1 : 0;
    default:
        fail("Value is not convertible to Int64.");
    }
}

UInt64 Value::asUInt64() const
{
    switch (_type) {
    case nullValue:
        return 0;
    case intValue:
        if (_payload.integer < 0)
            fail("LargestInt out of UInt64 range");
        return static_cast<UInt64>(_payload.integer);
    case uintValue:
        return _payload.uinteger;
    case realValue:
        if (!(_payload.real >= 0.0 && _payload.real < kTwoPow64))
            fail("double out of UInt64 range");
        return static_cast<UInt64>(_payload.real);
    case booleanValue:
        return _payload.boolean ? 1 : 0;
    default:
        fail("Value is not convertible to UInt64.");
    }
}

double Value::asDouble() const
{
    switch (_type) {
    case nullValue:
        return 0.0;
    case intValue:
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(_payload.integer);
    case uintValue:
        return static_cast<double>(_payload.uinteger);
    case realValue:
        return _payload.real;
    case booleanValue:
        return _payload.boolean ? 1.0 : 0.0;
    default:
        fail("Value is not convertible to double.");
    }
}

bool Value::asBool() const
{
    switch (_type) {
    case nullValue:
        return false;
    case intValue:
        return _payload.integer != 0;
    case uintValue:
        return _payload.uinteger != 0;
    case realValue:
        return _payload.real != 0.0;  // NaN counts as true
    case stringValue: {
        const char* text = _payload.text;
        if (text == nullptr)
            return false;
        // The comparison is exact, so an empty text and "False" both count as true.
        return std::strcmp(text, "0") != 0 && std::strcmp(text, "false") != 0;
    }
    case booleanValue:
        return _payload.boolean;
    default:
        fail("Value is not convertible to bool.");
    }
}

// Scalars use the writer's own formatting. Strings come back without quotes or escapes and binary
// data as raw bytes, while a date gives its JSON object form.
std::string Value::asString() const
{
    switch (_type) {
    case nullValue:
        return std::string();
    case intValue:
        return numberText(static_cast<LargestInt>(_payload.integer));
    case uintValue:
        return numberText(static_cast<LargestUInt>(_payload.uinteger));
    case realValue:
        return numberText(_payload.real);
    case stringValue:
        return _payload.text == nullptr ? std::string() : std::string(_payload.text);
    case booleanValue:
        return _payload.boolean ? "true" : "false";
    case dateValue:
        return dateText(_payload.integer);
    case binaryValue:
        return _payload.bytes == nullptr ? std::string() : *_payload.bytes;
    default: {
        // Arrays and objects end here, and their compact JSON goes into the message to help find
        // the culprit.
        std::string message = "Type is not convertible to string, value is: ";
        message += toCompactString(*this);
        message += ", type is: ";
        message += std::to_string(static_cast<int>(_type));
        throw std::runtime_error(message);
    }
    }
}

// The pointer leads into the tree's allocator and dies with it. It is null for a string value
// without text.
const char* Value::asCString() const
{
    if (_type != stringValue)
        fail("in flJson::Value::asCString(): requires stringValue");
    return _payload.text;
}

const std::string& Value::asBinary() const
{
    if (_type != binaryValue)
        fail("in flJson::Value::asBinary(): requires binaryValue");
    return _payload.bytes == nullptr ? emptyBinary : *_payload.bytes;
}

// Accepts a date or a string that parses as one. Null gives 0, and plain numbers are refused.
Int64 Value::asTime() const
{
    switch (_type) {
    case nullValue:
        return 0;
    case dateValue:
        return _payload.integer;
    case stringValue: {
        Int64 milliseconds = 0;
        const std::string text = _payload.text == nullptr ? std::string() : std::string(_payload.text);
        if (parseIsoDate(text, milliseconds))
            return milliseconds;
        break;
    }
    default:
        break;
    }
    fail("Value is not convertible to time.");
}

// Stricter than asInt: a real must be whole, so 3.9 does not fit although asInt would cut it. Null
// and booleans report false even though asInt converts them.
bool Value::fitsInt() const
{
    switch (_type) {
    case intValue:
        return _payload.integer >= std::numeric_limits<int>::min() && _payload.integer <= std::numeric_limits<int>::max();
    case uintValue:
        return _payload.uinteger < 2147483648u;
    case realValue:
        return isWholeNumber(_payload.real) && _payload.real >= -2147483648.0 && _payload.real <= 2147483647.0;
    default:
        return false;
    }
}

bool Value::fitsInt64() const
{
    switch (_type) {
    case intValue:
        return true;
    case uintValue:
        return _payload.uinteger < (UInt64{1} << 63);
    case realValue:
        // The range test also removes the infinities that isWholeNumber lets through.
        return isWholeNumber(_payload.real) && _payload.real >= -kTwoPow63 && _payload.real < kTwoPow63;
    default:
        return false;
    }
}

bool Value::fitsUInt64() const
{
    switch (_type) {
    case intValue:
        return _payload.integer >= 0;
    case uintValue:
        return true;
    case realValue:
        return isWholeNumber(_payload.real) && _payload.real >= 0.0 && _payload.real < kTwoPow64;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Comments

void Value::setComment(const std::string& text, CommentPosition slot)
{
    if (slot < commentBefore || slot > commentAfter)
        return;
    if (_comments == nullptr)
        _comments = new CommentSlot[3]{};
    CommentSlot& target = _comments[slot];
    if (target.text != sharedEmptyText)
        std::free(target.text);
    // Cleared before the check below can throw, so the slot never keeps a pointer to freed memory.
    target.text = nullptr;
    // An empty text passes the check and is stored as the shared empty text.
    if (!text.empty() && text[0] != '/')
        fail("in flJson::Value::setComment(): Comments must start with /");
    target.text = duplicateStringValue(text.data(), text.size());
}

std::string Value::getComment(CommentPosition slot) const
{
    if (_comments == nullptr || slot < commentBefore || slot > commentAfter || _comments[slot].text == nullptr)
        return std::string();
    return _comments[slot].text;
}

}  // namespace flJson
