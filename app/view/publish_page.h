#pragma once

#include <QDialog>
#include <QString>

// Stands in for the publish ("Share") dialog that posts a session's output
// with a message to its incident: it shows the message it would start with
// and closes; nothing is sent.
class PublishPage : public QDialog {
    Q_OBJECT
public:
    PublishPage(QString uniqueId, QString message, QWidget* parent = nullptr);

    QString uniqueId() const { return _uniqueId; }
    QString message() const { return _message; }

private:
    QString _uniqueId;
    QString _message;
};
