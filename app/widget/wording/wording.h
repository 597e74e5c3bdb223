#pragma once

#include <QString>

// Input checks of the editing dialogs: each returns the message to show, or
// an empty text when the input is valid.

// A dotted IPv4 address, each part 0..255 without leading zeros.
QString verifyIpAddress(const QString& text);
// A name that will become part of a file name on the server side.
QString verifySpecilChar(const QString& text, const QString& label = QStringLiteral("Name"));
