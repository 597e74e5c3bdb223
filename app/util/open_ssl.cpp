#include "util/open_ssl.h"

#include "app.h"
#include "util/aes.h"
#include "util/file_sys.h"

// Declarations only: every function is resolved from the opened file.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QFile>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>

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
};

namespace {

const char* const systemLibrary = "libcrypto.so.3";

// Hands the pass phrase to the key reader. Without one the read fails
// instead of asking on the console, which a window program must never do.
int passPhraseCallback(char* buffer, int size, int /*writing*/, void* userData)
{
    if (!userData || size <= 0) {
        return 0;
    }
    const char* pass = static_cast<const char*>(userData);
    const int length = static_cast<int>(std::min<size_t>(std::strlen(pass), static_cast<size_t>(size)));
    std::memcpy(buffer, pass, static_cast<size_t>(length));
    return length;
}

struct Failure {
    QString text;
};

} // namespace

OpenSSL::OpenSSL() : _api(std::make_shared<Api>())
{
    _loadLibrary();
}

QString OpenSSL::getDllPath()
{
    const QString dir = app.fileSys ? app.fileSys->getDllDir() : FileSys().getDllDir();
    return dir + QLatin1String(systemLibrary);
}

void OpenSSL::_loadLibrary()
{
    const QString path = getDllPath();
    _handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (_handle) {
        _libraryPath = path;
        return;
    }
    _handle = ::dlopen(systemLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        const char* error = ::dlerror();
        throw std::runtime_error(error ? error : "cannot open libcrypto");
    }
    _libraryPath = QLatin1String(systemLibrary);
}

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
    for (unsigned long code = getError(); code != 0; code = getError()) {
        text += QStringLiteral("Error (0x") + QString::number(code, 16) + QStringLiteral("): ")
                + QString::fromUtf8(errorString(code, buffer.data())) + QLatin1Char('\n');
    }
    return text.trimmed();
}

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
        auto bioFree = bind(api.bioFree, "BIO_free");
        auto pkeyFree = bind(api.evpPkeyFree, "EVP_PKEY_free");
        auto ctxFree = bind(api.evpPkeyCtxFree, "EVP_PKEY_CTX_free");
        auto fail = [this](const char* prefix) { return Failure{QLatin1String(prefix) + getError()}; };

        // Declared in the reverse of the order they are released in.
        const QByteArray keyBuffer = privateKey.toUtf8();
        std::unique_ptr<BIO, decltype(bioFree)> bio(nullptr, bioFree);
        QByteArray passBuffer;
        std::unique_ptr<EVP_PKEY, decltype(pkeyFree)> key(nullptr, pkeyFree);
        std::unique_ptr<EVP_PKEY_CTX, decltype(ctxFree)> ctx(nullptr, ctxFree);
        QByteArray input;
        std::vector<unsigned char> output;

        bio.reset(bind(api.bioNewMemBuf, "BIO_new_mem_buf")(keyBuffer.constData(), -1));
        if (!bio) {
            throw fail("failed to create bio:");
        }
        passBuffer = passPhrase.toUtf8();
        void* pass = passPhrase.isEmpty() ? nullptr : passBuffer.data();
        key.reset(bind(api.pemReadBioPrivateKey, "PEM_read_bio_PrivateKey")(bio.get(), nullptr,
                                                                            passPhraseCallback, pass));
        if (!key) {
            throw fail("failed to load private key: ");
        }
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
        size_t length = output.size();
        const int rc = bind(api.evpPkeyDecrypt, "EVP_PKEY_decrypt")(
            ctx.get(), output.data(), &length, reinterpret_cast<const unsigned char*>(input.constData()),
            static_cast<size_t>(input.size()));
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
        return {QString(), QString::fromUtf8(e.what())};
    }
}
