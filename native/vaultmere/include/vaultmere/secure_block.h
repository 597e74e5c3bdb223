#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// Overwrites n bytes with 0x00, then 0xFF, and reads back a sample of the
// last fill (a fifth of the range, at least 1 and at most 100 bytes).
VML_API bool wipeAndVerify(void* p, size_t n);

// Storage policy of SecureBlock: every allocation is a fresh page-locked
// mapping of its own, wiped before use and again before it is unmapped.
// Stateless: any two instances are interchangeable.
struct VML_API SecureAllocator {
    using value_type = uint8_t;
    uint8_t* allocate(size_t n);
    void deallocate(uint8_t* p, size_t n) noexcept;
    bool operator==(const SecureAllocator&) const noexcept { return true; }
};

// A growable byte array for secrets. Behaves like a vector of bytes, with
// capacities chosen exactly as documented (growth to max(c + c/2, needed),
// exact sizes on construction, copy and reserve), so that every byte it ever
// held lives only in locked pages that are overwritten before release.
class VML_API SecureBlock {
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    static constexpr size_t kMaxSize = 0x7FFFFFFFFFFFFFFFull;

    SecureBlock() noexcept = default;
    SecureBlock(const uint8_t* data, size_t size);
    SecureBlock(const uint8_t* first, const uint8_t* last);
    explicit SecureBlock(const std::string& bytes);
    // size zero bytes
    explicit SecureBlock(size_t size);
    SecureBlock(const SecureBlock& other);
    SecureBlock(SecureBlock&& other) noexcept;
    ~SecureBlock();

    SecureBlock& operator=(const SecureBlock& other);
    SecureBlock& operator=(SecureBlock&& other) noexcept;

    uint8_t* data() noexcept { return _first; }
    const uint8_t* data() const noexcept { return _first; }
    size_t size() const noexcept { return static_cast<size_t>(_last - _first); }
    size_t capacity() const noexcept { return static_cast<size_t>(_end - _first); }
    bool empty() const noexcept { return _first == _last; }
    static constexpr size_t max_size() noexcept { return kMaxSize; }

    iterator begin() noexcept { return _first; }
    iterator end() noexcept { return _last; }
    const_iterator begin() const noexcept { return _first; }
    const_iterator end() const noexcept { return _last; }
    uint8_t& operator[](size_t i) noexcept { return _first[i]; }
    const uint8_t& operator[](size_t i) const noexcept { return _first[i]; }

    void reserve(size_t n);
    void resize(size_t n);
    void push_back(uint8_t byte);
    iterator insert(const_iterator pos, uint8_t byte);
    void append(const uint8_t* data, size_t size);
    void assign(const uint8_t* data, size_t size);
    void clear() noexcept;
    void swap(SecureBlock& other) noexcept;

    // The bytes as an ordinary string (which is no longer secure storage).
    std::string toString() const { return std::string(reinterpret_cast<const char*>(_first), size()); }

private:
    size_t grownCapacity(size_t needed) const;
    void reallocate(size_t newCapacity);

    uint8_t* _first = nullptr;
    uint8_t* _last = nullptr;
    uint8_t* _end = nullptr;
};

}  // namespace TQCryptoService
