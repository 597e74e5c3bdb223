#include "util/gzip_base64.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

constexpr int level = 6;
constexpr int windowBits = 15 + 16; // 16: a gzip header and trailer around the deflate stream
constexpr int memLevel = 8;
constexpr qsizetype outChunk = 256 * 1024;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the base64 of whole 3-byte groups of [data, data + size) to out.
void appendBase64(QByteArray& out, const unsigned char* data, qsizetype size, bool final)
{
    const qsizetype groups = size / 3;
    const qsizetype rest = final ? size % 3 : 0;
    const qsizetype start = out.size();
    out.resize(start + (groups + (rest ? 1 : 0)) * 4);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < groups; ++i, data += 3) {
        const unsigned v = (unsigned(data[0]) << 16) | (unsigned(data[1]) << 8) | unsigned(data[2]);
        *p++ = alphabet[(v >> 18) & 63];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = alphabet[(v >> 6) & 63];
        *p++ = alphabet[v & 63];
    }
    if (rest == 1) {
        const unsigned v = unsigned(data[0]) << 16;
        *p++ = alphabet[(v >> 18) & 63];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (rest == 2) {
        const unsigned v = (unsigned(data[0]) << 16) | (unsigned(data[1]) << 8);
        *p++ = alphabet[(v >> 18) & 63];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = alphabet[(v >> 6) & 63];
        *p++ = '=';
    }
}

} // namespace

struct GzipBase64Encoder::State {
    z_stream stream{};
    QByteArray compressed; // compressed bytes not yet encoded (fewer than 3 between calls)
    QByteArray text;       // the base64 so far
    bool finished = false;
};

GzipBase64Encoder::GzipBase64Encoder() : _state(std::make_unique<State>())
{
    if (deflateInit2(&_state->stream, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("Cannot start compression.");
    }
    _state->compressed.reserve(outChunk + 3);
}

GzipBase64Encoder::~GzipBase64Encoder()
{
    deflateEnd(&_state->stream);
}

void GzipBase64Encoder::add(const char* data, qsizetype size)
{
    if (_state->finished) {
        throw std::logic_error("The attachment encoder has finished.");
    }
    // zlib counts in 32 bits: feed very large inputs in slices.
    constexpr qsizetype slice = std::numeric_limits<uInt>::max() / 2;
    while (size > 0) {
        const qsizetype n = std::min(size, slice);
        _state->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        _state->stream.avail_in = static_cast<uInt>(n);
        deflateSome(Z_NO_FLUSH);
        data += n;
        size -= n;
    }
}

QByteArray GzipBase64Encoder::finish()
{
    if (!_state->finished) {
        _state->stream.next_in = nullptr;
        _state->stream.avail_in = 0;
        deflateSome(Z_FINISH);
        flushBase64(true);
        _state->finished = true;
    }
    return std::move(_state->text);
}

void GzipBase64Encoder::deflateSome(int flush)
{
    z_stream& s = _state->stream;
    QByteArray& buffer = _state->compressed;
    for (;;) {
        const qsizetype held = buffer.size();
        buffer.resize(held + outChunk);
        s.next_out = reinterpret_cast<Bytef*>(buffer.data() + held);
        s.avail_out = static_cast<uInt>(outChunk);
        const int result = deflate(&s, flush);
        buffer.resize(held + outChunk - static_cast<qsizetype>(s.avail_out));
        if (result == Z_STREAM_ERROR) {
            throw std::runtime_error("Cannot compress the attachment.");
        }
        flushBase64(false);
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END) {
                return;
            }
        } else if (s.avail_in == 0 && s.avail_out != 0) {
            return;
        }
    }
}

void GzipBase64Encoder::flushBase64(bool final)
{
    QByteArray& buffer = _state->compressed;
    const qsizetype whole = final ? buffer.size() : buffer.size() - buffer.size() % 3;
    if (whole == 0) {
        return;
    }
    appendBase64(_state->text, reinterpret_cast<const unsigned char*>(buffer.constData()), whole, final);
    buffer.remove(0, whole);
}

QString GzipBase64Encoder::encode(const QByteArray& data)
{
    GzipBase64Encoder encoder;
    // About a tenth of the input is typical for device text; growth beyond
    // it is amortised.
    encoder._state->text.reserve(data.size() / 6 + 64);
    encoder.add(data);
    return QString::fromLatin1(encoder.finish());
}

QString GzipBase64Encoder::encodeText(const QString& text)
{
    return encode(text.toUtf8());
}

std::optional<QString> GzipBase64Encoder::encodeFile(const QString& path, qsizetype chunkSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    GzipBase64Encoder encoder;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunkSize);
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        encoder.add(chunk.constData(), n);
    }
    return QString::fromLatin1(encoder.finish());
}
