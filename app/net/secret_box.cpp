#include "net/secret_box.h"

#include "util/aes.h"

#include <QCoro/QCoroFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>

QCoro::Task<> openSecrets(std::vector<QString*> fields, QString key)
{
    // Awaiting a future reads its first result, which an empty mapping lacks.
    if (fields.empty()) {
        co_return;
    }
    QStringList ciphers;
    ciphers.reserve(static_cast<qsizetype>(fields.size()));
    for (const QString* field : fields) {
        ciphers.append(*field);
    }
    // The library path is read here, on the UI thread.
    const QString library = Aes::dllPath();
    QFuture<QString> opening = QtConcurrent::mapped(ciphers, [key, library](const QString& cipher) {
        return cipher.isEmpty() ? QString() : Aes::pbDecrypt(cipher, key, library);
    });
    co_await opening;
    const QList<QString> plain = opening.results();
    for (size_t i = 0; i < fields.size() && i < static_cast<size_t>(plain.size()); ++i) {
        *fields[i] = plain.at(static_cast<qsizetype>(i));
    }
}
