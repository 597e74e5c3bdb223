#pragma once

#include <cstddef>
#include <string>

namespace plink {

// Passwords, pass phrases and private keys pass through std::string. These
// helpers overwrite their bytes once used, and keep a string from leaving a
// copy behind in memory it frees or no longer counts as its contents.

// Overwrites every byte of s and empties it.
void wipe(std::string &s);

// Removes the first n bytes; the consumed bytes and the vacated tail are
// overwritten rather than left in the buffer.
void eraseFrontWiped(std::string &s, size_t n);

// Makes room for at least `capacity` bytes; the buffer given up on the way is
// overwritten before it is freed. Growing by doubling keeps appends cheap.
void reserveWiped(std::string &s, size_t capacity);

// A string wiped when it goes out of scope.
struct Secret {
    std::string value;
    Secret() = default;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { wipe(value); }
};

}  // namespace plink
