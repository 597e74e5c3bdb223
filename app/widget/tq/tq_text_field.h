#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QValidator;

// The options of one TQTextField.
struct TQTextFieldOptions {
    QString text;
    std::optional<QFont> style; // over the kit's default text style
    bool readOnly = false;
    bool obscureText = false;   // one "•" per character
    bool autofocus = false;
    int lines = 1;              // the field is exactly 25 px high per line
    std::optional<int> maxLength;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted; // Enter in a one-line field
    QValidator* inputFilter = nullptr;               // the field takes it over
    std::optional<bool> enabled;                     // none counts as enabled
    Qt::InputMethodHints keyboardType = Qt::ImhNone;
    QIcon leadingIcon;
    QString hintText;
};

// The kit's text field: one line (QLineEdit) or several (QPlainTextEdit),
// outlined, 8 px between border and text at the sides. A disabled field is
// grey and takes no input; a read-only obscured one cannot even be selected.
class TQTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineHeight = 25;

    explicit TQTextField(TQTextFieldOptions options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The editor inside: exactly one of them is set.
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* plainTextEdit() const { return _plain; }
    // The editor that takes the focus and the keys.
    QWidget* editor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A field with a submit action keeps its Enter: the dialog around it
    // does not press its primary button as well.
    void keyPressEvent(QKeyEvent* event) override;

private:
    TQTextFieldOptions _options;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _plain = nullptr;
};

// A one-line, digits-only field; reports the number, or none for an empty
// text or one that is not a number.
class IntTextField : public TQTextField {
    Q_OBJECT
public:
    IntTextField(std::optional<int> value, std::function<void(std::optional<int>)> onChanged,
                 QWidget* parent = nullptr);

    static std::optional<int> parse(const QString& text);
};

// The search field: a magnifier glyph (when asked for) and a clear cross.
class SearchTextField : public TQTextField {
    Q_OBJECT
public:
    SearchTextField(QString text, std::function<void(const QString&)> onChanged,
                    std::function<void(const QString&)> onSubmitted, std::function<void()> onClear,
                    QString placeholder, bool searchGlyph = true, QWidget* parent = nullptr);
};
