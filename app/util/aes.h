#pragma once

#include <QByteArray>
#include <QString>

// Password-based encryption through Vaultmere's flat exports, and the base64
// decoding the server client needs. Vaultmere is opened by path from the
// assets folder's native-library folder at run time; it is never linked.
// Every operation may be called from any thread.
class Aes {
public:
    // The Vaultmere library file in the native-library folder.
    static QString dllPath();

    // The cipher record of `plainText`, or the empty text on any failure.
    static QString pbEncrypt(const QString& plainText, const QString& password);
    // The plain text of a cipher record, or the empty text on any failure
    // (a wrong password looks the same as an empty text).
    static QString pbDecrypt(const QString& cipherText, const QString& password);
    // The same with the library file named by the caller, for work that runs
    // off the UI thread and took the path there.
    static QString pbEncrypt(const QString& plainText, const QString& password, const QString& libraryPath);
    static QString pbDecrypt(const QString& cipherText, const QString& password, const QString& libraryPath);

    // Standard or URL-safe base64, padded with "=" to a multiple of 4 first.
    // Throws std::invalid_argument when the text is still not base64.
    static QByteArray base64Decode(const QString& text);
    // The decoded bytes as UTF-8; malformed UTF-8 throws std::invalid_argument.
    static QString base64DecodeToString(const QString& text);

    // Decodes base64 in either alphabet exactly as given (no padding added).
    static QByteArray decodeBase64Strict(const QByteArray& text);
    // UTF-8 to text; std::invalid_argument on malformed input.
    static QString decodeUtf8Strict(const QByteArray& bytes);
};
