/*
 * Turns a byte stream into code points, keeping an unfinished sequence in _need, _cp, _lower and
 * _upper so that a character may be split between two decode calls. A carried-over sequence can
 * end in U+FFFD before the first new byte is decoded, so out needs room for n + 1 entries.
 */
#include <termweave/terminal/utf8_decoder.h>

namespace termweave {

size_t Utf8Decoder::decode(const unsigned char *in, size_t n, char32_t *out)
{
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = in[i];
        if (_need == 0) {
            if (b < 0x80) {
                // ASCII runs are the common case.
                out[o++] = b;
                ++i;
                while (i < n && in[i] < 0x80)
                    out[o++] = in[i++];
                continue;
            }
            _lower = 0x80;
            _upper = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                _need = 1;
                _cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // Below A0 the result would be overlong; above 9F after ED it would be a
                // surrogate.
                if (b == 0xE0)
                    _lower = 0xA0;
                else if (b == 0xED)
                    _upper = 0x9F;
                _need = 2;
                _cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0)
                    _lower = 0x90;
                else if (b == 0xF4)
                    _upper = 0x8F;
                _need = 3;
                _cp = b & 0x07;
            } else {
                out[o++] = 0xFFFD;
            }
            ++i;
            continue;
        }
        // i stays put, so E4 41 gives U+FFFD and then 'A'.
        if (b < _lower || b > _upper) {
            // Bad continuation: report the broken sequence and look at b afresh.
            _need = 0;
            out[o++] = 0xFFFD;
            continue;
        }
        // Only the first continuation byte has narrowed bounds.
        _lower = 0x80;
        _upper = 0xBF;
        _cp = (_cp << 6) | (b & 0x3F);
        ++i;
        if (--_need == 0)
            out[o++] = _cp;
    }
    return o;
}

} // namespace termweave
