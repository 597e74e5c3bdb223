#pragma once

#include <cstring>
#include <map>

#include "fljson/value.h"

namespace flJson {

// The one empty text every tree shares: never freed.
__attribute__((visibility("hidden"))) extern const char sharedEmptyText[1];

struct __attribute__((visibility("hidden"))) MemberKeyLess {
    bool operator()(const Value::MemberKey& a, const Value::MemberKey& b) const
    {
        if (a.text == nullptr || b.text == nullptr)
            return static_cast<ArrayIndex>(a.indexOrPolicy) < static_cast<ArrayIndex>(b.indexOrPolicy);
        return std::strcmp(a.text, b.text) < 0;  // strcmp compares unsigned bytes
    }
};

// Children live inside the map's nodes, so their addresses stay stable while
// the container grows, and each child costs one allocation.
class Value::ChildMap : public std::map<Value::MemberKey, Value, MemberKeyLess> {};

}  // namespace flJson
