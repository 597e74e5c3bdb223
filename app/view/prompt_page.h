#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

class DialogRoute;
class QPlainTextEdit;
class QPushButton;

// The "Define CLI Prompt Character" dialog: the texts that end a device's
// prompt, one per line, tried in order when a terminal line is split into
// prompt and command. Saving applies them at once.
class PromptPage : public QWidget {
    Q_OBJECT
public:
    explicit PromptPage(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the dialog modally over the context; completes when it closes.
    static QCoro::Task<> open(QWidget* context);

    // The separators of a text: one per line, trimmed, blank lines dropped.
    static QStringList parseSpliters(const QString& text);

    void onPressedOk();
    QCoro::Task<> onPressedCancel();

    QPlainTextEdit* textField() const { return _text; }
    QString initialText() const { return _initialText; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    DialogRoute* _route;
    QString _initialText;
    bool _asking = false;
    QPlainTextEdit* _text = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
};
