#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The named arguments of RenameDlg::show.
struct RenameDlgOptions {
    QString label = QStringLiteral("Connection Name:");
    QString title = QStringLiteral("Rename");
    QString warningMsg = QStringLiteral("The connection name can't be empty.");
};

// The one-line name dialog: a label, a field of at most 48 characters,
// Cancel and OK. OK with an empty field warns and keeps the dialog open; any
// other text is returned as typed (not trimmed).
class RenameDlg {
public:
    static constexpr int maxLength = 48;

    // The entered name, or none when cancelled or closed.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QString name, RenameDlgOptions options = {});
};
