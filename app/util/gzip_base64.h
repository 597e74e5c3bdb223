#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Compresses a stream of bytes as gzip (RFC 1952, deflate at level 6) and
// writes the result as standard base64 with padding and no line breaks, as
// it goes: the input is fed in pieces of any size and never has to be held
// whole.
//
// The input is cut into pieces of memberBytes, each compressed as one gzip
// member of its own on the thread pool, several at once; the members follow
// one another in input order, which RFC 1952 reads as one stream (a gzip
// reader inflates them back to back). Only a few members are in flight at a
// time, so a large file is never held whole either.
class GzipBase64Encoder {
public:
    // Input bytes per gzip member.
    // Half a megabyte: a member's compressed bytes then stay below the size
    // the C library maps fresh pages for, which are costly to touch.
    static constexpr qsizetype memberBytes = 1 << 19;

    GzipBase64Encoder();
    ~GzipBase64Encoder();
    GzipBase64Encoder(const GzipBase64Encoder&) = delete;
    GzipBase64Encoder& operator=(const GzipBase64Encoder&) = delete;

    // Throws std::runtime_error when the compressor fails.
    void add(const char* data, qsizetype size);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // Ends the stream; the base64 text. The encoder is spent afterwards.
    // Throws std::runtime_error when the compressor failed.
    QString finish();

    // The whole of the bytes at once.
    static QString encode(const QByteArray& data);
    // A text's UTF-8 bytes (converted a member at a time, on the pool too).
    static QString encodeText(const QString& text);
    // The file's bytes, read in pieces of chunkSize; none when it cannot be
    // opened or read.
    static std::optional<QString> encodeFile(const QString& path, qsizetype chunkSize = 1 << 20);

private:
    // Makes one member on the pool; none when the compressor fails.
    using Member = std::function<std::optional<QByteArray>()>;
    void _submit(Member member);
    void _submitOpen();
    // Appends the oldest member to the text; with all, every member.
    void _collect(bool all);

    struct State;
    std::unique_ptr<State> _state;
};
