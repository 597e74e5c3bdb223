#pragma once

#include <QString>

#include <stdexcept>

// A login script that cannot be built: an expect text that is no valid
// pattern, a malformed "hex:" text or JSON item, or an unsafe jump-box value.
class AutoLoginException : public std::runtime_error {
public:
    explicit AutoLoginException(const QString& message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    const QString& message() const { return _message; }
    QString toString() const { return QStringLiteral("Compile Autologin Script Error:\n") + _message; }

private:
    QString _message;
};
