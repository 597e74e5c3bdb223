#pragma once

#include <openssl/crypto.h>

#include <string>

namespace TQCryptoService::detail {

// Wipes a string parameter taken by value (a password copy) on every way
// out of the function that owns it, so the copy never goes back to the heap
// or the stack readable.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : _text(text) {}
    ~WipeOnExit() { OPENSSL_cleanse(_text.data(), _text.capacity()); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& _text;
};

}  // namespace TQCryptoService::detail
