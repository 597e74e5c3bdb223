#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QLineEdit;
class QToolButton;
class TextEditingController;

// A one-line search field: search glyph, the text, and a clear button while
// there is text. It reports on Enter and on clearing only, not on typing.
class SearchBox : public QFrame {
    Q_OBJECT
public:
    SearchBox(TextEditingController* controller, std::function<void(const QString&)> onSearch, QString hintText,
              QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QToolButton* clearButton() const { return _clear; }

protected:
    void showEvent(QShowEvent* event) override;
    // Enter searches; it never also presses the dialog's primary button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();

    QPointer<TextEditingController> _controller;
    std::function<void(const QString&)> _onSearch;
    QLineEdit* _edit;
    QToolButton* _clear;
    bool _focused = false;
};
