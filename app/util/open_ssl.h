#pragma once

#include <QString>

#include <memory>
#include <utility>

// The few libcrypto functions the application needs: RSA private-key
// decryption (PKCS #1 v1.5) of a base64 decode challenge with a PEM key, and
// RSA public-key encryption of secrets sent to the server. libcrypto is
// opened at run time from the native-library folder, else the system's
// "libcrypto.so.3"; each function is looked up on first use.
class OpenSSL {
public:
    // Opens the library; throws std::runtime_error with the loader's error
    // when neither file opens.
    OpenSSL();
    // The library stays loaded for the run.
    ~OpenSSL() = default;
    OpenSSL(const OpenSSL&) = delete;
    OpenSSL& operator=(const OpenSSL&) = delete;

    // libcrypto in the native-library folder.
    static QString getDllPath();

    // (plain text, error text): exactly one of them is meaningful.
    std::pair<QString, QString> rsaDecrpty(const QString& cipherText, const QString& privateKey,
                                           const QString& passPhrase);

    // RSA public-key encryption (PKCS #1 v1.5, random padding) of one block
    // with the key given as hexadecimal modulus and exponent: (cipher bytes,
    // error text), exactly one of them meaningful. The data may be at most
    // the modulus length minus 11 bytes.
    std::pair<QByteArray, QString> rsaEncrypt(const QByteArray& data, const QString& modulusHex,
                                              const QString& exponentHex);

    // The drained error queue, one "Error (0x<code>): <text>" line per error.
    QString getError();

    // The file that was opened.
    QString libraryPath() const { return _libraryPath; }

private:
    struct Api;
    void _loadLibrary();
    template<typename Fn>
    Fn bind(Fn& slot, const char* name);

    void* _handle = nullptr;
    QString _libraryPath;
    std::shared_ptr<Api> _api;
};
