/*
 * Clears string contents with OPENSSL_cleanse, which the compiler does not drop as a dead store
 * the way it may drop a memset.
 */
#include "wipe.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace plink {

void wipe(std::string &s)
{
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

void eraseFrontWiped(std::string &s, size_t n)
{
    n = std::min(n, s.size());
    const size_t rest = s.size() - n;
    // Removing 2 from "abcde" first gives "cdede"; the last two bytes are then cleared and cut
    // off.
    std::memmove(s.data(), s.data() + n, rest);
    OPENSSL_cleanse(s.data() + rest, n);
    s.resize(rest);
}

void reserveWiped(std::string &s, size_t capacity)
{
    if (capacity <= s.capacity())
        return;
    std::string bigger;
    bigger.reserve(std::max(capacity, 2 * s.capacity()));
    bigger.append(s);
    OPENSSL_cleanse(s.data(), s.size());
    s.swap(bigger);
}

}  // namespace plink
