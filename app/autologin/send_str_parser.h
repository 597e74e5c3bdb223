#pragma once

#include <QString>

// Send texts: tokens for control characters ([ctrl+c], [^z], [ESC]) and for
// the trailing carriage return ("+\r" forces it, "-\r" drops it).
class SendStrParser {
public:
    static QString parseSendStr(const QString& sendStr);
};
