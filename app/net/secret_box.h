#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

// Secrets that come down in lists are encrypted under a one-time key; each
// costs one key derivation, so a list of hundreds would stall the window if
// decrypted on the UI thread. This decrypts them on the thread pool and
// writes each plain text back into its field (the empty text for one that
// cannot be decrypted). The caller keeps the fields alive while it awaits.
QCoro::Task<> openSecrets(std::vector<QString*> fields, QString key);
