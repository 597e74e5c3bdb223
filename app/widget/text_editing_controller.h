#pragma once

#include <QObject>
#include <QString>

// The text of a field, owned by the dialog that shows the field: it outlives
// the field's rebuilds, and the field and its owner both read and write it.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject* parent = nullptr)
        : QObject(parent), _text(std::move(text))
    {
    }

    QString text() const { return _text; }
    void setText(const QString& text)
    {
        if (text != _text) {
            _text = text;
            emit changed();
        }
    }

signals:
    void changed();

private:
    QString _text;
};
