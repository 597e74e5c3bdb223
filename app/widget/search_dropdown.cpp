/*
 * Runs a search field whose results drop down in a list below it. Typing restarts a delay, whose
 * end runs the owner's search, and the list is rebuilt from the owner's builder when typing, when
 * the search starts and when it is done. The editor's focus opens and closes the list, and its
 * arrow and Enter keys go to a shared model, whose signal makes the list view scroll to the
 * highlighted row or tap it. The list must never take the focus, since the editor losing it closes
 * the list.
 */
#include "widget/search_dropdown.h"

#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/scrollable_view.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// ---- SearchDropdownModel -------------------------------------------------------

void SearchDropdownModel::setIndex(int i)
{
    // An index outside the rows is ignored and does not wrap: with 3 rows, 3 and -1 change
    // nothing. The current index again emits nothing, so the list does not scroll needlessly.
    if (i >= 0 && i < count && i != index) {
        index = i;
        action = moved;
        emit changed();
    }
}

// The index stays as it is; the signal with this action makes the list view tap the highlighted
// row. Without a highlighted row nothing is tapped.
void SearchDropdownModel::enterSelection()
{
    action = entered;
    emit changed();
}

// ---- SearchDelay ---------------------------------------------------------------

SearchDelay::SearchDelay(std::function<QCoro::Task<>()> onSearch, std::function<void()> onRedraw,
                         SearchDropdownModel* model, const KitTimerFactory& timerFactory, QObject* parent)
    : QObject(parent),
      _onSearch(std::move(onSearch)),
      _onRedraw(std::move(onRedraw)),
      _model(model),
      _timer(makeKitTimer(timerFactory))
{
    // The search may still be waiting when this object goes, so the coroutine gets a guarded
    // pointer and not a bare this.
    _timer->onTimeout = [this] { detach(runSearch(QPointer<SearchDelay>(this))); };
}

// Redraws at once, then starts the delay afresh, so a burst of keystrokes leads to one search
// after the last of them.
void SearchDelay::input()
{
    redraw();
    _timer->stop();
    _timer->start(delay);
}

void SearchDelay::redraw()
{
    if (_onRedraw) {
        _onRedraw();
    }
}

QCoro::Task<> SearchDelay::runSearch(QPointer<SearchDelay> self)
{
    if (!self || !self->_onSearch) {
        co_return;
    }
    // The task starts running as soon as it is called, so the redraw after it already sees
    // whatever state the owner set before its first wait.
    auto search = self->_onSearch();
    // At once, so that the owner can show a row saying the search runs.
    self->redraw();
    co_await std::move(search);
    // The owner may have been destroyed during the wait, so the pointer is tested again before any
    // member is used.
    if (!self) {
        co_return;
    }
    // Also after a newer keystroke: the owner fills the list from its newest results.
    if (self->_model) {
        // The rows are about to change, so the old highlight is dropped before they are redrawn.
        self->_model->resetIndex();
    }
    self->redraw();
}

// ---- SearchDropdownItem --------------------------------------------------------

SearchDropdownItem::SearchDropdownItem(SearchDropdownItemOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("searchDropdownItem"));
    // The fixed height is what the list view adds up in sizeHint(), before any layout has run.
    setFixedHeight(_options.height);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(_options.padding, 0, 3, 0);
    row->setSpacing(0);
    if (_options.icon) {
        row->addWidget(_options.icon);
    }
    if (_options.content) {
        row->addWidget(_options.content, 1);
    } else {
        // Without content, the stretch keeps the delete button at the right edge.
        row->addStretch(1);
    }
    if (_options.onDelete) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("searchDropdownDelete"));
        button->setIcon(QIcon(assetImage(QStringLiteral("delete.svg"))));
        // A click that took the focus would close the list before the deletion could run.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("#searchDropdownDelete { border: none; padding: 3px; }"));
        button->hide();
        connect(button, &QPushButton::clicked, this, [this] {
            if (_options.onDelete) {
                _options.onDelete();
            }
        });
        row->addWidget(button);
        _delete = button;
    }
}

// Shared by the mouse press and by the list view when Enter is pressed on the highlighted row.
void SearchDropdownItem::tap()
{
    if (_options.onTap) {
        _options.onTap();
    }
}

void SearchDropdownItem::paintEvent(QPaintEvent*)
{
    if (selectable() && highlighted()) {
        QPainter(this).fillRect(rect(), WidgetSpec::listHoverBackcolor());
    }
}

void SearchDropdownItem::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not on the release. Other buttons and rows that cannot be selected go to
    // the base class.
    if (selectable() && event->button() == Qt::LeftButton) {
        tap();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchDropdownItem::enterEvent(QEnterEvent* event)
{
    if (selectable() && _delete) {
        _delete->show();
    }
    QWidget::enterEvent(event);
}

void SearchDropdownItem::leaveEvent(QEvent* event)
{
    if (_delete) {
        _delete->hide();
    }
    QWidget::leaveEvent(event);
}

// ---- SearchDropdownListView ------------------------------------------------------

SearchDropdownListView::SearchDropdownListView(const QList<QWidget*>& items, SearchDropdownModel* model,
                                               QWidget* parent)
    : QScrollArea(parent), _model(model)
{
    setObjectName(QStringLiteral("searchDropdownListView"));
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The kit's thin bar, always shown: the platform's bar spends a short
    // list's whole height on its arrows and leaves no room for a thumb.
    CustomizedScrollBehavior{}.apply(this);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("searchDropdownRows"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    int selectable = 0;
    for (QWidget* w : items) {
        auto* item = qobject_cast<SearchDropdownItem*>(w);
        // The view takes over the widgets it is given, so one that is not a dropdown item is
        // deleted and not left without an owner.
        if (!item) {
            delete w;
            continue;
        }
        item->setModel(model);
        // Only selectable rows are numbered, so the arrow keys pass over the others: a heading
        // followed by two results gets -1, 0 and 1, and the model's count becomes 2.
        item->setIndex(item->selectable() ? selectable++ : -1);
        layout->addWidget(item);
        _items.append(item);
    }
    layout->addStretch(1);
    setWidget(column);
    if (model) {
        model->count = selectable;
        connect(model, &SearchDropdownModel::changed, this, &SearchDropdownListView::onModelChanged);
    }
}

// The sum of the rows up to the maximum. No rows give 0, which redrawList() takes as the sign to
// hide the list.
QSize SearchDropdownListView::sizeHint() const
{
    int height = 0;
    for (const SearchDropdownItem* item : _items) {
        height += item->height();
    }
    return {QScrollArea::sizeHint().width(), std::min(height, SearchDropdown::maxListHeight)};
}

void SearchDropdownListView::onModelChanged()
{
    // All rows are repainted, as both the one that lost the highlight and the one that gained it
    // look different.
    for (SearchDropdownItem* item : std::as_const(_items)) {
        item->update();
    }
    for (SearchDropdownItem* item : std::as_const(_items)) {
        if (!item->selectable() || !item->highlighted()) {
            continue;
        }
        // The highlighted row's top at 30 % of the list's height.
        const int top = item->y() - int(viewport()->height() * 0.3);
        // In a 200 px high view, a row at 200 scrolls to 200 - 60 = 140, while one at 30 would
        // give -30 and stays at 0.
        verticalScrollBar()->setValue(std::clamp(top, 0, verticalScrollBar()->maximum()));
        if (_model && _model->action == SearchDropdownModel::entered) {
            item->tap();
        }
        break;
    }
}

// ---- SearchDropdown --------------------------------------------------------------

SearchDropdown::SearchDropdown(std::function<SearchDropdownListView*()> dropdownBuilder,
                               TextEditingController* searchEditController, std::function<void()> onClear,
                               std::function<QCoro::Task<>()> onSearch, QString placeholder,
                               SearchDropdownOptions options, QWidget* parent)
    : QWidget(parent),
      _builder(std::move(dropdownBuilder)),
      _controller(searchEditController),
      _onClear(std::move(onClear)),
      _options(std::move(options))
{
    setObjectName(QStringLiteral("searchDropdown"));
    // Created before the field, whose text callback uses it. Its redraw does nothing while the
    // list is closed.
    _delay = new SearchDelay(std::move(onSearch), [this] { redrawList(); }, _options.model, _options.timerFactory,
                             this);
    _field = new SearchTextField(
        _controller ? _controller->text() : QString(),
        [this](const QString& text) {
            // The flag marks a change made by this widget, so the controller's signal does not
            // write the same text back into the field.
            if (_controller && !_syncing) {
                _syncing = true;
                _controller->setText(text);
                _syncing = false;
            }
            _delay->input();
        },
        [this](const QString& text) {
            // An owner's handler takes precedence. Without one, a highlighted row needs nothing
            // more here, as the event filter has already had it tapped.
            if (_options.onSubmitted) {
                _options.onSubmitted(text);
            } else if (!_options.model || _options.model->index == -1) {
                // Keeps the list open for another try.
                editor()->setFocus(Qt::OtherFocusReason);
            }
        },
        [this] {
            if (_onClear) {
                _onClear();
            }
            _field->setText(QString());
        },
        std::move(placeholder), _options.enableSearch);
    _field->setFixedHeight(30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_field);
    if (_controller) {
        connect(_controller, &TextEditingController::changed, this, [this] {
            if (!_syncing && _controller->text() != _field->text()) {
                _syncing = true;
                _field->setText(_controller->text());
                _syncing = false;
            }
        });
    }
    editor()->installEventFilter(this);
}

SearchDropdown::~SearchDropdown()
{
    // The list is a child of the window or dialog layer, not of this widget, so it would otherwise
    // stay behind.
    removeList();
}

QWidget* SearchDropdown::editor() const
{
    return _field->editor();
}

void SearchDropdown::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the widget again starts no new search.
    if (_firstBuild) {
        // A prefilled field searches once, 500 ms after it is first shown.
        _firstBuild = false;
        _delay->input();
    }
}

bool SearchDropdown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor()) {
        switch (event->type()) {
        case QEvent::FocusIn:
            showList();
            break;
        case QEvent::FocusOut:
            removeList();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            SearchDropdownModel* model = _options.model;
            // With the list closed the keys keep their usual effect in the editor. Auto-repeat is
            // left out, so holding an arrow moves by one row only.
            if (!_list || !model || key->isAutoRepeat()) {
                break;
            }
            if (key->key() == Qt::Key_Down) {
                model->selectNext();
                // Consumed, so that the editor does not also act on the arrow.
                return true;
            }
            if (key->key() == Qt::Key_Up) {
                model->selectPrevois();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                model->enterSelection(); // the field's own Enter follows
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchDropdown::showList()
{
    // Focus can come in while a list is still open; removing it first keeps a single one.
    removeList();
    // Inside the layer that holds the field, if any: a layer holds back
    // pointer input to everything of its window outside it.
    DialogRoute* route = DialogRoute::of(this);
    QWidget* host = route ? static_cast<QWidget*>(route) : window();
    auto* list = new QFrame(host);
    list->setObjectName(QStringLiteral("searchDropdownList"));
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(QStringLiteral("#searchDropdownList { background: white; border-radius: 4px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(list);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    list->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must be set before redrawList(), which returns at once without a list.
    _list = list;
    redrawList();
    list->show();
    list->raise();
}

void SearchDropdown::removeList()
{
    if (_list) {
        _list->hide();
        // Deletion waits for the event loop, since the call can come from an event that a row of
        // this list is still handling. Clearing the pointer at once makes later redraws do
        // nothing.
        _list->deleteLater();
        _list = nullptr;
    }
}

void SearchDropdown::redrawList()
{
    if (!_list) {
        return;
    }
    QLayout* layout = _list->layout();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is deleted later because a redraw can start from one of its own rows.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    SearchDropdownListView* content = _builder ? _builder() : nullptr;
    int height = 0;
    if (content) {
        layout->addWidget(content);
        height = content->sizeHint().height();
    }
    // The field's place in the coordinates of the list's parent, which has to be an ancestor of
    // the field for mapTo().
    const QRect box(_field->mapTo(_list->parentWidget(), QPoint(0, 0)), _field->size());
    const int width = _options.listWidth.value_or(box.width() - 4);
    // bottom() is the field's last pixel row, hence the extra 1: a field at 100 with height 30
    // ends at 129, and the list starts at 135, after a gap of 5.
    _list->setGeometry(box.left() + 2, box.bottom() + 1 + 5, width, height);
    // Without content or rows the height is 0 and no empty frame is left on screen.
    _list->setVisible(height > 0);
    _list->raise();
}
