#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

class QProcess;

// Turns a private key kept as text into a key file plink can load, with the
// key generator puttygen from the folder of external tools. A new PuttyGen
// serves one conversion.
class PuttyGen : public QObject {
    Q_OBJECT
public:
    explicit PuttyGen(QObject* parent = nullptr);
    ~PuttyGen() override;

    // The path of the key file to give plink: the converted file, else (when
    // puttygen made none, e.g. for a key already in its format) a private
    // copy of the key text. Empty when the conversion failed. Throws only when
    // the key text cannot be written at all.
    QCoro::Task<QString> saveKeyFile(QString keyText, QString passPhrase);

    static QString puttyGenPath();

    // Deletes key files that an earlier run left in the temporary folder.
    // Files younger than minAge may belong to a session of another running
    // instance and stay.
    static void removeLeftoverKeyFiles(const QString& tempDir,
                                       std::chrono::seconds minAge = std::chrono::seconds(60));

    // One piece of the generator's output: answers its pass-phrase question.
    void _onMesage(const QString& piece);

    // How long the generator may run before it is asked to end (and again
    // each time this passes).
    std::chrono::milliseconds timeout{5000};
    // The generator's output since the last answer.
    QString output;

private:
    QProcess* _puttygenProcess = nullptr;
    QString _password;
    QString _failure;
};
