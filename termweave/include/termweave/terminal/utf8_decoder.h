#pragma once

#include <cstddef>
#include <cstdint>

namespace termweave {

// Streaming UTF-8 decoder: a character split between two chunks is completed;
// malformed input becomes U+FFFD, one per maximal bad subsequence.
class Utf8Decoder {
public:
    // Decodes up to n bytes into out (room for n code points); returns the count written.
    size_t decode(const unsigned char *in, size_t n, char32_t *out);
    void reset() { _need = 0; }
    // True when no multi-byte sequence is waiting for its continuation bytes.
    bool idle() const { return _need == 0; }

private:
    char32_t _cp = 0;
    int _need = 0;
    unsigned char _lower = 0x80;
    unsigned char _upper = 0xBF;
};

} // namespace termweave
