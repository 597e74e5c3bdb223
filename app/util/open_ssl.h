#pragma once

#include <QString>

#include <memory>
#include <utility>

// The few libcrypto functions that answer a decode challenge: RSA private-key
// decryption (PKCS #1 v1.5) of a base64 challenge with a PEM key. libcrypto is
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
