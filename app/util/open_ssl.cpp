/*
 * Decrypts and encrypts single RSA blocks with a libcrypto that is opened at run time. The
 * constructor opens the library, and bind() looks up each function on first use and keeps it in
 * Api. Both operations return a pair of result and error text: inside them a failure is thrown,
 * either as Failure or as a standard exception, and turned into the second element at the end.
 * OpenSSL objects are held in unique_ptr with the bound free functions as deleters, so each early
 * exit releases them.
 */
#include "util/open_ssl.h"

#include "app.h"
#include "util/aes.h"
#include "util/file_sys.h"

// Declarations only: every function is resolved from the opened file.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>

// The slots take their types from the headers through decltype, which is not evaluated and so
// needs no linking against the library. A slot is null until bind() fills it.
struct OpenSSL::Api {
    decltype(&ERR_get_error) errGetError = nullptr;
    decltype(&ERR_error_string) errErrorString = nullptr;
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&PEM_read_bio_PrivateKey) pemReadBioPrivateKey = nullptr;
    decltype(&EVP_PKEY_get_base_id) evpPkeyGetBaseId = nullptr;
    decltype(&EVP_PKEY_get_size) evpPkeyGetSize = nullptr;
    decltype(&EVP_PKEY_CTX_new) evpPkeyCtxNew = nullptr;
    decltype(&EVP_PKEY_decrypt_init) evpPkeyDecryptInit = nullptr;
    decltype(&EVP_PKEY_CTX_set_rsa_padding) evpPkeyCtxSetRsaPadding = nullptr;
    decltype(&EVP_PKEY_decrypt) evpPkeyDecrypt = nullptr;
    decltype(&EVP_PKEY_CTX_free) evpPkeyCtxFree = nullptr;
    decltype(&EVP_PKEY_free) evpPkeyFree = nullptr;
    decltype(&BN_hex2bn) bnHex2bn = nullptr;
    decltype(&BN_free) bnFree = nullptr;
    decltype(&OSSL_PARAM_BLD_new) paramBldNew = nullptr;
    decltype(&OSSL_PARAM_BLD_push_BN) paramBldPushBn = nullptr;
    decltype(&OSSL_PARAM_BLD_to_param) paramBldToParam = nullptr;
    decltype(&OSSL_PARAM_BLD_free) paramBldFree = nullptr;
    decltype(&OSSL_PARAM_free) paramFree = nullptr;
    decltype(&EVP_PKEY_CTX_new_from_name) evpPkeyCtxNewFromName = nullptr;
    decltype(&EVP_PKEY_fromdata_init) evpPkeyFromdataInit = nullptr;
    decltype(&EVP_PKEY_fromdata) evpPkeyFromdata = nullptr;
    decltype(&EVP_PKEY_encrypt_init) evpPkeyEncryptInit = nullptr;
    decltype(&EVP_PKEY_encrypt) evpPkeyEncrypt = nullptr;
};

namespace {

// Serves both as the file name in the program's own library folder and, without a folder, as the
// name for the system's search.
const char* const systemLibrary = "libcrypto.so.3";

// Hands the pass phrase to the key reader. Without one the read fails
// instead of asking on the console, which a window program must never do.
int passPhraseCallback(char* buffer, int size, int /*writing*/, void* userData)
{
    // userData is null when the caller gave no pass phrase.
    if (!userData || size <= 0) {
        return 0;
    }
    const char* pass = static_cast<const char*>(userData);
    // The copy is bounded by the reader's buffer. No terminator is added, because the reader goes
    // by the returned length.
    const int length = static_cast<int>(std::min<size_t>(std::strlen(pass), static_cast<size_t>(size)));
    std::memcpy(buffer, pass, static_cast<size_t>(length));
    return length;
}

// Carries a finished message up to the catch at the end of an operation. It is not a
// std::exception, so it has a handler of its own there.
struct Failure {
    QString text;
};

// A hexadecimal number as the server writes it; BN_hex2bn alone would take a
// sign and stop quietly at the first non-digit.
bool isHexNumber(const QString& text)
{
    // 4096 digits correspond to a number of 16384 bits.
    if (text.isEmpty() || text.size() > 4096) {
        return false;
    }
    for (const QChar ch : text) {
        // toLatin1() gives 0 for a character outside Latin-1, which is no digit. The second test
        // refuses the upper half of Latin-1, where isxdigit could depend on the locale, and the
        // cast keeps a negative char from reaching isxdigit.
        if (!std::isxdigit(static_cast<unsigned char>(ch.toLatin1())) || ch.unicode() > 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

// Throws std::runtime_error when no library can be opened, so the constructor completes only with
// a usable _handle for bind().
OpenSSL::OpenSSL() : _api(std::make_shared<Api>())
{
    _loadLibrary();
}

QString OpenSSL::getDllPath()
{
    // app.fileSys may not be set yet; a temporary FileSys then supplies the folder. The name is
    // appended without a separator, so the folder has to end in one.
    const QString dir = app.fileSys ? app.fileSys->getDllDir() : FileSys().getDllDir();
    return dir + QLatin1String(systemLibrary);
}

void OpenSSL::_loadLibrary()
{
    const QString path = getDllPath();
    // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of an
    // operation. RTLD_LOCAL keeps its symbols out of the global scope, where they could get mixed
    // up with another libcrypto in the process.
    _handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (_handle) {
        _libraryPath = path;
        return;
    }
    _handle = ::dlopen(systemLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        // dlerror() describes the latest failure, thus the attempt with the system library and not
        // the one with the program's own file. It may return null, hence the fixed text.
        const char* error = ::dlerror();
        throw std::runtime_error(error ? error : "cannot open libcrypto");
    }
    _libraryPath = QLatin1String(systemLibrary);
}

// Looks the symbol up once and returns the kept pointer afterwards. The name must belong to the
// function whose type the slot has: the cast hides a mismatch from the compiler. A missing symbol
// throws, and inside the RSA operations this ends up as their error text.
template<typename Fn>
Fn OpenSSL::bind(Fn& slot, const char* name)
{
    if (!slot) {
        slot = reinterpret_cast<Fn>(::dlsym(_handle, name));
        if (!slot) {
            throw std::runtime_error(std::string("undefined symbol: ") + name);
        }
    }
    return slot;
}

QString OpenSSL::getError()
{
    auto getError = bind(_api->errGetError, "ERR_get_error");
    auto errorString = bind(_api->errErrorString, "ERR_error_string");
    std::vector<char> buffer(4096, '\0');
    QString text;
    // ERR_get_error removes the oldest entry of the calling thread's queue and returns 0 when none
    // is left, so this loop empties the queue, oldest error first. With an empty queue the result
    // is an empty text.
    for (unsigned long code = getError(); code != 0; code = getError()) {
        text += QStringLiteral("Error (0x") + QString::number(code, 16) + QStringLiteral("): ")
                + QString::fromUtf8(errorString(code, buffer.data())) + QLatin1Char('\n');
    }
    return text.trimmed();
}

// Takes Base64 text and a PEM private key and returns the plain text. The steps are: read the key,
// check that it is RSA, decode the input, decrypt with PKCS#1 v1.5 padding, and decode the bytes
// as UTF-8.
std::pair<QString, QString> OpenSSL::rsaDecrpty(const QString& cipherText, const QString& privateKey,
                                                const QString& passPhrase)
{
    if (cipherText.isEmpty()) {
        return {QString(), QStringLiteral("encrypt text is empty")};
    }
    if (privateKey.isEmpty()) {
        return {QString(), QStringLiteral("private key is empty")};
    }
    try {
        Api& api = *_api;
        // The free functions are bound before anything is allocated: the deleters below need them,
        // and a missing one then fails while there is nothing to release.
        auto bioFree = bind(api.bioFree, "BIO_free");
        auto pkeyFree = bind(api.evpPkeyFree, "EVP_PKEY_free");
        auto ctxFree = bind(api.evpPkeyCtxFree, "EVP_PKEY_CTX_free");
        // Reads the error queue while the exception is being built, before unwinding runs the
        // deleters.
        auto fail = [this](const char* prefix) { return Failure{QLatin1String(prefix) + getError()}; };

        // Declared in the reverse of the order they are released in.
        const QByteArray keyBuffer = privateKey.toUtf8();
        std::unique_ptr<BIO, decltype(bioFree)> bio(nullptr, bioFree);
        QByteArray passBuffer;
        std::unique_ptr<EVP_PKEY, decltype(pkeyFree)> key(nullptr, pkeyFree);
        std::unique_ptr<EVP_PKEY_CTX, decltype(ctxFree)> ctx(nullptr, ctxFree);
        QByteArray input;
        std::vector<unsigned char> output;

        // The BIO reads keyBuffer in place without copying it, so the buffer has to outlive it; -1
        // means up to the terminating zero.
        bio.reset(bind(api.bioNewMemBuf, "BIO_new_mem_buf")(keyBuffer.constData(), -1));
        if (!bio) {
            throw fail("failed to create bio:");
        }
        passBuffer = passPhrase.toUtf8();
        // Points into passBuffer, which must stay unchanged until the key is read. An empty pass
        // phrase is passed as null, the callback's sign for none.
        void* pass = passPhrase.isEmpty() ? nullptr : passBuffer.data();
        key.reset(bind(api.pemReadBioPrivateKey, "PEM_read_bio_PrivateKey")(bio.get(), nullptr,
                                                                            passPhraseCallback, pass));
        if (!key) {
            throw fail("failed to load private key: ");
        }
        // The size is that of the modulus in bytes, 256 for a 2048-bit key. Keys of other types,
        // such as EC, can be read from PEM too and are refused here.
        const int size = bind(api.evpPkeyGetSize, "EVP_PKEY_get_size")(key.get());
        if (bind(api.evpPkeyGetBaseId, "EVP_PKEY_get_base_id")(key.get()) != EVP_PKEY_RSA || size < 1) {
            throw fail("failed to get key rsa: ");
        }
        try {
            input = Aes::decodeBase64Strict(cipherText.toUtf8());
        } catch (const std::exception& e) {
            throw Failure{QString::fromUtf8(e.what())};
        }
        output.assign(static_cast<size_t>(size), 0);

        ctx.reset(bind(api.evpPkeyCtxNew, "EVP_PKEY_CTX_new")(key.get(), nullptr));
        if (!ctx || bind(api.evpPkeyDecryptInit, "EVP_PKEY_decrypt_init")(ctx.get()) <= 0
            || bind(api.evpPkeyCtxSetRsaPadding, "EVP_PKEY_CTX_set_rsa_padding")(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
            throw fail("failed to rsa decrpty: ");
        }
        // On the way in, length is the room in output; on return it is the number of bytes
        // written. With a 2048-bit key it goes in as 256 and comes back as at most 245.
        size_t length = output.size();
        const int rc = bind(api.evpPkeyDecrypt, "EVP_PKEY_decrypt")(
            ctx.get(), output.data(), &length, reinterpret_cast<const unsigned char*>(input.constData()),
            static_cast<size_t>(input.size()));
        // An empty plain text counts as a failure, so a successful result has at least one byte.
        if (rc <= 0 || length < 1) {
            throw fail("failed to rsa decrpty: ");
        }
        QString plain;
        try {
            plain = Aes::decodeUtf8Strict(QByteArray(reinterpret_cast<const char*>(output.data()),
                                                     static_cast<qsizetype>(length)));
        } catch (const std::exception& e) {
            throw Failure{QString::fromUtf8(e.what())};
        }
        return {plain, QString()};
    } catch (const Failure& failure) {
        return {QString(), failure.text};
    } catch (const std::exception& e) {
        // Also takes what bind() throws for a missing symbol, so the caller gets that as text too.
        return {QString(), QString::fromUtf8(e.what())};
    }
}

std::pair<QByteArray, QString> OpenSSL::rsaEncrypt(const QByteArray& data, const QString& modulusHex,
                                                   const QString& exponentHex)
{
    if (!isHexNumber(modulusHex) || !isHexNumber(exponentHex)) {
        return {QByteArray(), QStringLiteral("invalid hexadecimal key: the modulus and the exponent must be "
                                             "base-16 numbers")};
    }
    try {
        Api& api = *_api;
        auto bnFree = bind(api.bnFree, "BN_free");
        auto bldFree = bind(api.paramBldFree, "OSSL_PARAM_BLD_free");
        auto paramFree = bind(api.paramFree, "OSSL_PARAM_free");
        auto pkeyFree = bind(api.evpPkeyFree, "EVP_PKEY_free");
        auto ctxFree = bind(api.evpPkeyCtxFree, "EVP_PKEY_CTX_free");
        auto fail = [this](const char* prefix) { return Failure{QLatin1String(prefix) + getError()}; };

        const QByteArray modulusText = modulusHex.toLatin1();
        const QByteArray exponentText = exponentHex.toLatin1();
        // BN_hex2bn allocates a new number only when the pointer it is given holds null.
        BIGNUM* modulusRaw = nullptr;
        BIGNUM* exponentRaw = nullptr;
        auto hex2bn = bind(api.bnHex2bn, "BN_hex2bn");
        const int modulusDigits = hex2bn(&modulusRaw, modulusText.constData());
        std::unique_ptr<BIGNUM, decltype(bnFree)> modulus(modulusRaw, bnFree);
        const int exponentDigits = hex2bn(&exponentRaw, exponentText.constData());
        std::unique_ptr<BIGNUM, decltype(bnFree)> exponent(exponentRaw, bnFree);
        // The returned count is the number of digits read and must cover the whole text: "10001"
        // gives 5 digits and the value 65537.
        if (!modulus || !exponent || modulusDigits != modulusText.size() || exponentDigits != exponentText.size()) {
            throw fail("failed to read rsa key: ");
        }

        // The builder keeps pointers to the pushed numbers and reads them only in
        // OSSL_PARAM_BLD_to_param, so modulus and exponent must live at least until then.
        std::unique_ptr<OSSL_PARAM_BLD, decltype(bldFree)> builder(bind(api.paramBldNew, "OSSL_PARAM_BLD_new")(),
                                                                   bldFree);
        auto push = bind(api.paramBldPushBn, "OSSL_PARAM_BLD_push_BN");
        if (!builder || push(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1
            || push(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
            throw fail("failed to build rsa key: ");
        }
        std::unique_ptr<OSSL_PARAM, decltype(paramFree)> params(
            bind(api.paramBldToParam, "OSSL_PARAM_BLD_to_param")(builder.get()), paramFree);
        std::unique_ptr<EVP_PKEY_CTX, decltype(ctxFree)> keyCtx(
            bind(api.evpPkeyCtxNewFromName, "EVP_PKEY_CTX_new_from_name")(nullptr, "RSA", nullptr), ctxFree);
        if (!params || !keyCtx || bind(api.evpPkeyFromdataInit, "EVP_PKEY_fromdata_init")(keyCtx.get()) <= 0) {
            throw fail("failed to build rsa key: ");
        }
        EVP_PKEY* keyRaw = nullptr;
        // The selection EVP_PKEY_PUBLIC_KEY matches the parameters, which hold just the modulus
        // and the public exponent.
        if (bind(api.evpPkeyFromdata, "EVP_PKEY_fromdata")(keyCtx.get(), &keyRaw, EVP_PKEY_PUBLIC_KEY, params.get())
            <= 0) {
            throw fail("failed to build rsa key: ");
        }
        std::unique_ptr<EVP_PKEY, decltype(pkeyFree)> key(keyRaw, pkeyFree);
        const int size = bind(api.evpPkeyGetSize, "EVP_PKEY_get_size")(key.get());
        // The padding takes at least 11 bytes of the block, so a 256-byte modulus has room for 245
        // bytes of data, and 12 is the smallest size that leaves room for one. Longer data is
        // refused and not split.
        if (size < 12 || data.size() > size - 11) {
            throw Failure{QStringLiteral("text too long for one rsa block: %1 bytes, at most %2")
                              .arg(data.size())
                              .arg(std::max(size - 11, 0))};
        }
        std::unique_ptr<EVP_PKEY_CTX, decltype(ctxFree)> ctx(
            bind(api.evpPkeyCtxNew, "EVP_PKEY_CTX_new")(key.get(), nullptr), ctxFree);
        if (!ctx || bind(api.evpPkeyEncryptInit, "EVP_PKEY_encrypt_init")(ctx.get()) <= 0
            || bind(api.evpPkeyCtxSetRsaPadding, "EVP_PKEY_CTX_set_rsa_padding")(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
            throw fail("failed to rsa encrypt: ");
        }
        QByteArray output(size, '\0');
        // As in decryption, length goes in as the capacity and comes back as the bytes written, to
        // which the output is then cut.
        size_t length = static_cast<size_t>(output.size());
        if (bind(api.evpPkeyEncrypt, "EVP_PKEY_encrypt")(ctx.get(), reinterpret_cast<unsigned char*>(output.data()),
                                                          &length,
                                                          reinterpret_cast<const unsigned char*>(data.constData()),
                                                          static_cast<size_t>(data.size()))
            <= 0) {
            throw fail("failed to rsa encrypt: ");
        }
        output.truncate(static_cast<qsizetype>(length));
        return {output, QString()};
    } catch (const Failure& failure) {
        return {QByteArray(), failure.text};
    } catch (const std::exception& e) {
        return {QByteArray(), QString::fromUtf8(e.what())};
    }
}
