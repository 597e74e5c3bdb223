#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Compresses a stream of bytes as gzip (RFC 1952: deflate level 6, 15-bit
// window, memory level 8, default strategy) and writes the result as
// standard base64 with padding and no line breaks, as it goes: the input is
// fed in pieces of any size and never has to be held whole.
class GzipBase64Encoder {
public:
    GzipBase64Encoder();
    ~GzipBase64Encoder();
    GzipBase64Encoder(const GzipBase64Encoder&) = delete;
    GzipBase64Encoder& operator=(const GzipBase64Encoder&) = delete;

    // Throws std::runtime_error when the compressor fails.
    void add(const char* data, qsizetype size);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // Ends the stream; the base64 text (ASCII). The encoder is spent afterwards.
    QByteArray finish();

    // The whole of the bytes at once.
    static QString encode(const QByteArray& data);
    // A text's UTF-8 bytes.
    static QString encodeText(const QString& text);
    // The file's bytes, read in pieces of chunkSize; none when it cannot be
    // opened or read.
    static std::optional<QString> encodeFile(const QString& path, qsizetype chunkSize = 1 << 20);

private:
    void deflateSome(int flush);
    void flushBase64(bool final);

    struct State;
    std::unique_ptr<State> _state;
};
