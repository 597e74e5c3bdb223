/*
 * Encrypts and decrypts text with a password through two functions found at run time in a shared
 * library, and decodes base64 and UTF-8 strictly. The pbEncrypt and pbDecrypt overloads end in
 * callExport, which gets the function from lookUp, passes it UTF-8 copies of both inputs and
 * decodes the buffer it fills. Failures on that path become an empty text, while the decoding
 * functions throw to their caller. The map of opened libraries is shared by all threads and
 * guarded by a mutex.
 */
#include "util/aes.h"

#include "app.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <dlfcn.h>
#include <string.h>

namespace {

using PbExport = std::uint8_t (*)(const char* in, char** out, const char* password);

// Opened libraries stay loaded for the run; the exports are looked up once
// per file.
struct LoadedExports {
    PbExport encrypt = nullptr;
    PbExport decrypt = nullptr;
};

// A failed open throws before anything is stored, so the next call tries again. A missing symbol
// is stored as null and throws whenever that export is asked for, while the other one stays
// usable.
PbExport lookUp(const QString& libraryPath, const char* name)
{
    static std::mutex mutex;
    static std::map<QString, LoadedExports> loaded;
    // Held across dlopen as well, so two threads asking for a new path cannot both open and insert
    // it.
    std::lock_guard lock(mutex);
    auto it = loaded.find(libraryPath);
    if (it == loaded.end()) {
        // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, and not in
        // the middle of a later call.
        void* handle = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            throw std::runtime_error(error ? error : "cannot open the crypto library");
        }
        LoadedExports exports;
        exports.encrypt = reinterpret_cast<PbExport>(::dlsym(handle, "TQPBEncrypt"));
        exports.decrypt = reinterpret_cast<PbExport>(::dlsym(handle, "TQPBDecrypt"));
        it = loaded.emplace(libraryPath, exports).first;
    }
    const bool encrypt = std::string_view(name) == "TQPBEncrypt";
    PbExport fn = encrypt ? it->second.encrypt : it->second.decrypt;
    if (!fn) {
        throw std::runtime_error(libraryPath.toStdString() + ": undefined symbol: " + name);
    }
    return fn;
}

// The library's result holds a record's plain text when decrypting: wiped
// before it goes back to the heap.
struct FreeBuffer {
    void operator()(char* p) const
    {
        if (p) {
            ::explicit_bzero(p, std::strlen(p));
        }
        std::free(p);
    }
};

// Our own UTF-8 copies of a password and of a plain text (which holds the
// device passwords of a record) are wiped on every way out.
class WipedBytes {
public:
    explicit WipedBytes(QByteArray bytes) : _bytes(std::move(bytes)) {}
    // data() detaches a shared array and would wipe only the fresh copy, so the array handed in
    // must be the sole owner of its bytes.
    ~WipedBytes() { ::explicit_bzero(_bytes.data(), static_cast<size_t>(_bytes.size())); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    const char* constData() const { return _bytes.constData(); }

private:
    QByteArray _bytes;
};

void logError(const QString& text)
{
    if (app.log) {
        app.log->error(Logs::main, text);
    }
}

// One call of a password export. Inputs are our own buffers; the output is
// the library's malloc buffer, released here on every path.
QString callExport(const char* name, const char* failText, const QString& text, const QString& password,
                   const QString& libraryPath)
{
    try {
        const PbExport fn = lookUp(libraryPath, name);
        const WipedBytes in(text.toUtf8());
        const WipedBytes pass(password.toUtf8());
        // Starts as null so that an export which leaves it untouched counts as a failure below.
        char* raw = nullptr;
        const std::uint8_t status = fn(in.constData(), &raw, pass.constData());
        // Takes ownership before the status is looked at, so a buffer that comes with a failure is
        // released too.
        std::unique_ptr<char, FreeBuffer> out(raw);
        if (status == 0 || !out) {
            return QString();
        }
        // Decoded straight from the library's buffer: no further copy.
        return Aes::decodeUtf8Strict(QByteArray::fromRawData(out.get(), static_cast<qsizetype>(std::strlen(out.get()))));
    } catch (const std::exception& e) {
        logError(QLatin1String(failText) + QString::fromUtf8(e.what()));
    }
    return QString();
}

} // namespace

// The file name is appended without a separator, so the folder has to end in one.
QString Aes::dllPath()
{
    const QString dir = app.fileSys ? app.fileSys->getDllDir() : FileSys().getDllDir();
    return dir + QStringLiteral("libvaultmere.so");
}

QString Aes::pbEncrypt(const QString& plainText, const QString& password)
{
    return pbEncrypt(plainText, password, dllPath());
}

QString Aes::pbDecrypt(const QString& cipherText, const QString& password)
{
    return pbDecrypt(cipherText, password, dllPath());
}

QString Aes::pbEncrypt(const QString& plainText, const QString& password, const QString& libraryPath)
{
    return callExport("TQPBEncrypt", "encrypt fail, ", plainText, password, libraryPath);
}

QString Aes::pbDecrypt(const QString& cipherText, const QString& password, const QString& libraryPath)
{
    return callExport("TQPBDecrypt", "decrypt fail, ", cipherText, password, libraryPath);
}

QByteArray Aes::decodeBase64Strict(const QByteArray& text)
{
    QByteArray standard = text;
    standard.replace('-', '+').replace('_', '/');
    auto result = QByteArray::fromBase64Encoding(standard, QByteArray::Base64Encoding
                                                               | QByteArray::AbortOnBase64DecodingErrors);
    // The length test turns away text without its padding: "QUI" has 3 characters and throws,
    // "QUI=" has 4 and passes.
    if (!result || (standard.size() % 4) != 0) {
        throw std::invalid_argument("Invalid base64 text");
    }
    return std::move(*result);
}

QString Aes::decodeUtf8Strict(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would keep it
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError() has an answer only after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw std::invalid_argument("Invalid UTF-8 text");
    }
    return text;
}

QByteArray Aes::base64Decode(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    while (bytes.size() % 4 != 0) {
        bytes.append('=');
    }
    return decodeBase64Strict(bytes);
}

QString Aes::base64DecodeToString(const QString& text)
{
    return decodeUtf8Strict(base64Decode(text));
}
