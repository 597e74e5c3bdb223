#pragma once

#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SearchTextField;
class TextEditingController;

// The highlighted row of a search field's result list and the last keyboard
// action, shared by the field and the rows. Owned by the dialog.
class SearchDropdownModel : public QObject {
    Q_OBJECT
public:
    enum Action { none = 0, moved = 1, entered = 2 };

    using QObject::QObject;

    int index = -1; // the highlighted selectable row; -1 = none
    int count = 0;  // selectable rows in the list as last drawn
    int action = none;

    // No highlight; the rows are not told.
    void resetIndex() { index = -1; }
    // Highlights a selectable row; nothing for an index outside them or the current one.
    void setIndex(int i);
    // No wrap-around: past either end nothing moves.
    void selectNext() { setIndex(index + 1); }
    void selectPrevois() { setIndex(index - 1); }
    // Enter: the highlighted row (if any) picks itself.
    void enterSelection();

signals:
    void changed();
};

// The search field's delay: every change of the text restarts it; when it
// runs out the owner's search runs, and once that has finished the highlight
// is cleared (the rows are new). The list is redrawn at each of these steps.
class SearchDelay : public QObject {
    Q_OBJECT
public:
    static constexpr int delay = 500;

    SearchDelay(std::function<QCoro::Task<>()> onSearch, std::function<void()> onRedraw, SearchDropdownModel* model,
                const KitTimerFactory& timerFactory = {}, QObject* parent = nullptr);

    // A change of the text (and the first showing of the field).
    void input();
    bool pending() const { return _timer->isActive(); }

private:
    static QCoro::Task<> runSearch(QPointer<SearchDelay> self);
    void redraw();

    std::function<QCoro::Task<>()> _onSearch;
    std::function<void()> _onRedraw;
    QPointer<SearchDropdownModel> _model;
    std::unique_ptr<KitTimer> _timer;
};

struct SearchDropdownItemOptions {
    QWidget* icon = nullptr;
    QWidget* content = nullptr; // fills the width
    int padding = 10;           // space before the content (3 px after it)
    int height = 30;
    // Picks the row; a row without it is a caption, divider or message.
    std::function<void()> onTap;
    std::function<void()> onDelete; // a delete button while the pointer is over the row
};

// One row of a search field's result list. A selectable row picks itself on
// the press of the button, not its release.
class SearchDropdownItem : public QWidget {
    Q_OBJECT
public:
    explicit SearchDropdownItem(SearchDropdownItemOptions options, QWidget* parent = nullptr);

    bool selectable() const { return bool(_options.onTap); }
    int index() const { return _index; }
    void setIndex(int index) { _index = index; }
    void setModel(SearchDropdownModel* model) { _model = model; }
    bool highlighted() const { return _model && _index != -1 && _model->index == _index; }
    void tap();
    QWidget* deleteButton() const { return _delete; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SearchDropdownItemOptions _options;
    int _index = -1;
    QPointer<SearchDropdownModel> _model;
    QWidget* _delete = nullptr;
};

// The rows of a result list, numbered for the highlight: selectable rows
// get 0, 1, 2... in order, others -1; controls that are not rows are dropped.
// At most as high as SearchDropdown::maxListHeight, then it scrolls.
class SearchDropdownListView : public QScrollArea {
    Q_OBJECT
public:
    SearchDropdownListView(const QList<QWidget*>& items, SearchDropdownModel* model, QWidget* parent = nullptr);

    const QList<SearchDropdownItem*>& items() const { return _items; }
    QSize sizeHint() const override;

private:
    void onModelChanged();

    QList<SearchDropdownItem*> _items;
    QPointer<SearchDropdownModel> _model;
};

struct SearchDropdownOptions {
    bool enableSearch = true; // the search glyph in the field
    std::optional<int> listWidth; // none = the field's width - 4
    SearchDropdownModel* model = nullptr; // none = no keyboard moves in the list
    std::function<void(const QString&)> onSubmitted;
    KitTimerFactory timerFactory; // the search delay's timer (tests)
};

// A search field whose result list floats under it exactly while the field
// has the keyboard focus. The list lives in the field's window (never a
// window of its own, so it never takes the focus from the field); the owner
// searches 500 ms after the last keystroke; Down, Up and Enter move through
// and pick the rows.
class SearchDropdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxListHeight = 300;

    SearchDropdown(std::function<SearchDropdownListView*()> dropdownBuilder, TextEditingController* searchEditController,
                   std::function<void()> onClear, std::function<QCoro::Task<>()> onSearch, QString placeholder,
                   SearchDropdownOptions options = {}, QWidget* parent = nullptr);
    ~SearchDropdown() override;

    SearchTextField* field() const { return _field; }
    QWidget* editor() const;
    // The floating list while it is shown, else null.
    QFrame* floatingList() const { return _list.data(); }
    SearchDelay* searchDelay() const { return _delay; }
    // Rebuilds the shown list from the owner's state (results that arrived
    // without a keystroke); nothing while no list is shown.
    void refreshList() { redrawList(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showList();
    void removeList();
    void redrawList();

    std::function<SearchDropdownListView*()> _builder;
    QPointer<TextEditingController> _controller;
    std::function<void()> _onClear;
    SearchDropdownOptions _options;
    SearchTextField* _field;
    SearchDelay* _delay;
    QPointer<QFrame> _list;
    bool _firstBuild = true;
    bool _syncing = false;
};
