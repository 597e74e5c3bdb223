#include "util/gzip_base64.h"

#include <QFile>
#include <QFuture>
#include <QStringEncoder>
#include <QStringView>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <libdeflate.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

namespace {

constexpr int level = 6;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the base64 of whole 3-byte groups of [data, data + size) to out,
// straight into the text that is handed on (no Latin-1 copy to widen).
void appendBase64(QString& out, const unsigned char* data, qsizetype size, bool final)
{
    const qsizetype groups = size / 3;
    const qsizetype rest = final ? size % 3 : 0;
    const qsizetype start = out.size();
    out.resize(start + (groups + (rest ? 1 : 0)) * 4);
    char16_t* p = reinterpret_cast<char16_t*>(out.data()) + start;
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

// What one pool thread compresses with: the compressor and the room for its
// output are made once per thread and reused, member after member, so a
// member costs no allocation of their size (and no fresh pages).
struct MemberScratch {
    struct Free {
        void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    };
    // Room that grows only, left uninitialised: only the pages written are touched.
    struct Room {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        char* atLeast(size_t n)
        {
            if (n > size) {
                data = std::make_unique_for_overwrite<char[]>(n);
                size = n;
            }
            return data.get();
        }
    };

    std::unique_ptr<libdeflate_compressor, Free> compressor{libdeflate_alloc_compressor(level)};
    Room out;
    Room utf8; // a member's text as UTF-8
};

MemberScratch& scratchOfThisThread()
{
    thread_local MemberScratch scratch;
    return scratch;
}

// One complete gzip member of the bytes; none when the compressor fails.
std::optional<QByteArray> gzipMember(const char* bytes, qsizetype count)
{
    MemberScratch& scratch = scratchOfThisThread();
    if (!scratch.compressor) {
        return std::nullopt;
    }
    const auto size = static_cast<size_t>(count);
    const size_t room = libdeflate_gzip_compress_bound(scratch.compressor.get(), size);
    char* out = scratch.out.atLeast(room);
    const size_t made = libdeflate_gzip_compress(scratch.compressor.get(), bytes, size, out, room);
    if (made == 0) {
        return std::nullopt;
    }
    return QByteArray(out, static_cast<qsizetype>(made));
}

// Members compressed at once: a few cores, at least two so that reading the
// next piece overlaps compressing the last. More would shorten the wait
// little and cost more: every thread that joins in touches its own
// compressor and buffers first.
int membersInFlight()
{
    return std::clamp(QThread::idealThreadCount(), 2, 4);
}

} // namespace

struct GzipBase64Encoder::State {
    std::deque<QFuture<std::optional<QByteArray>>> running; // members in input order
    QByteArray open;       // input gathered for the next member
    QByteArray compressed; // compressed bytes not yet encoded (fewer than 3 between members)
    QString text;          // the base64 so far
    bool anyMember = false;
    bool finished = false;
};

GzipBase64Encoder::GzipBase64Encoder() : _state(std::make_unique<State>()) {}

GzipBase64Encoder::~GzipBase64Encoder()
{
    // The members still running own their input; they are not waited for
    // beyond their end.
    for (QFuture<std::optional<QByteArray>>& member : _state->running) {
        member.waitForFinished();
    }
}

void GzipBase64Encoder::add(const char* data, qsizetype size)
{
    if (_state->finished) {
        throw std::logic_error("The attachment encoder has finished.");
    }
    while (size > 0) {
        const qsizetype n = std::min(size, memberBytes - _state->open.size());
        _state->open.append(data, n);
        data += n;
        size -= n;
        if (_state->open.size() == memberBytes) {
            _submitOpen();
        }
    }
}

void GzipBase64Encoder::_submitOpen()
{
    _submit([bytes = std::exchange(_state->open, QByteArray())] { return gzipMember(bytes.constData(), bytes.size()); });
}

void GzipBase64Encoder::_submit(Member member)
{
    _state->anyMember = true;
    _state->running.push_back(QtConcurrent::run(std::move(member)));
    if (static_cast<int>(_state->running.size()) > membersInFlight()) {
        _collect(false);
    }
}

void GzipBase64Encoder::_collect(bool all)
{
    while (!_state->running.empty()) {
        const std::optional<QByteArray> member = _state->running.front().result();
        _state->running.pop_front();
        if (!member) {
            throw std::runtime_error("Cannot compress the attachment.");
        }
        QByteArray& buffer = _state->compressed;
        buffer += *member;
        const qsizetype whole = buffer.size() - buffer.size() % 3;
        appendBase64(_state->text, reinterpret_cast<const unsigned char*>(buffer.constData()), whole, false);
        buffer.remove(0, whole);
        if (!all) {
            return;
        }
    }
}

QString GzipBase64Encoder::finish()
{
    if (!_state->finished) {
        _state->finished = true;
        // No input at all is still one (empty) member.
        if (!_state->open.isEmpty() || !_state->anyMember) {
            _submitOpen();
        }
        _collect(true);
        const QByteArray& rest = _state->compressed;
        appendBase64(_state->text, reinterpret_cast<const unsigned char*>(rest.constData()), rest.size(), true);
        _state->compressed.clear();
    }
    return std::move(_state->text);
}

QString GzipBase64Encoder::encode(const QByteArray& data)
{
    GzipBase64Encoder encoder;
    // About a tenth of the input is typical for device text; growth beyond
    // it is amortised.
    encoder._state->text.reserve(data.size() / 6 + 64);
    // Slices of the shared bytes: nothing is copied before the pool.
    for (qsizetype at = 0; at < data.size(); at += memberBytes) {
        encoder._submit([data, at] {
            return gzipMember(data.constData() + at, std::min(memberBytes, data.size() - at));
        });
    }
    return encoder.finish();
}

QString GzipBase64Encoder::encodeText(const QString& text)
{
    GzipBase64Encoder encoder;
    encoder._state->text.reserve(text.size() / 6 + 64);
    // Device text is mostly ASCII: a member takes about memberBytes
    // characters, never half of a surrogate pair, so that each converts to
    // the UTF-8 the whole text would give.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = std::min(memberBytes, text.size() - at);
        if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate()) {
            ++n;
        }
        encoder._submit([text, at, n] {
            // Converted into the thread's own room: a fresh megabyte per
            // member would cost its pages each time. A lone surrogate is
            // written as toUtf8 writes it (the encoder would differ), so a
            // member that holds one takes that road.
            const QStringView part = QStringView(text).mid(at, n);
            QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            char* const utf8 = scratchOfThisThread().utf8.atLeast(static_cast<size_t>(encoder.requiredSpace(n)));
            const char* end = encoder.appendToBuffer(utf8, part);
            if (encoder.hasError()) {
                const QByteArray bytes = part.toUtf8();
                return gzipMember(bytes.constData(), bytes.size());
            }
            return gzipMember(utf8, end - utf8);
        });
        at += n;
    }
    return encoder.finish();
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
    return encoder.finish();
}
