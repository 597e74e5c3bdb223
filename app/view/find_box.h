#pragma once

#include "mgr/find_mgr.h"

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class TextEditingController;

// The find bar: a search field, the "Match Case" and "Match Whole Word"
// toggles, Find Previous, Find Next and Close, and "No more result." under
// them after a search that found nothing. The field's text and the toggles
// belong to the whole run, not to one bar: a bar opened again shows them as
// they were left.
class FindBox : public QFrame {
    Q_OBJECT
public:
    using Search = std::function<bool(const FindBoxOption&)>;

    FindBox(Search onPrevious, Search onNext, std::function<void()> onClose, QWidget* parent = nullptr);

    // The text and toggles shared by every bar of the run.
    static TextEditingController* editController();
    static bool matchCase();
    static bool wholeWord();

    bool found() const { return _found; }
    FindBoxOption option() const;

    QLineEdit* lineEdit() const { return _edit; }
    QToolButton* matchCaseButton() const { return _matchCase; }
    QToolButton* wholeWordButton() const { return _wholeWord; }
    QToolButton* previousButton() const { return _previous; }
    QToolButton* nextButton() const { return _next; }
    QToolButton* closeButton() const { return _close; }
    QLabel* noMoreLabel() const { return _noMore; }

    void findNext();
    void findPrevious();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape in the bar closes it, as its Close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void search(const Search& callback);
    void redraw();

    Search _onPrevious;
    Search _onNext;
    std::function<void()> _onClose;
    bool _found = true;
    QLineEdit* _edit = nullptr;
    QToolButton* _matchCase = nullptr;
    QToolButton* _wholeWord = nullptr;
    QToolButton* _previous = nullptr;
    QToolButton* _next = nullptr;
    QToolButton* _close = nullptr;
    QLabel* _noMore = nullptr;
};
