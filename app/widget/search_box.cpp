/*
 * Keeps a line edit and a shared text controller in step and calls a search callback. Typing goes
 * to the controller, and a change of the controller comes back to the edit through its changed
 * signal. Enter passes the current text to the callback, the clear button an empty one. sync()
 * follows each of these text changes to show or hide that button.
 */
#include "widget/search_box.h"

#include "widget/text_editing_controller.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {
QIcon closeIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 138), 1.6));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
    return QIcon(pixmap);
}
} // namespace

SearchBox::SearchBox(TextEditingController* controller, std::function<void(const QString&)> onSearch,
                     QString hintText, QWidget* parent)
    : QFrame(parent), _controller(controller), _onSearch(std::move(onSearch))
{
    setObjectName(QStringLiteral("searchBox"));
    setFixedHeight(34);
    setStyleSheet(WidgetSpec::borderDecoration(6).styleSheetFor(objectName()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 2, 0);
    row->setSpacing(2);
    row->addWidget(UtilWidgets::searchIcon());
    _edit = new QLineEdit(_controller ? _controller->text() : QString());
    _edit->setObjectName(QStringLiteral("searchBoxEdit"));
    _edit->setFrame(false);
    _edit->setPlaceholderText(hintText);
    _edit->setFont(Themes::defaultTextStyle());
    row->addWidget(_edit, 1);
    _clear = new QToolButton;
    _clear->setObjectName(QStringLiteral("searchBoxClear"));
    _clear->setIcon(closeIcon());
    _clear->setAutoRaise(true);
    _clear->setFixedWidth(26);
    // Without focus of its own, the button leaves the caret in the edit when clicked.
    _clear->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_clear);
    // textEdited fires for the user's typing only, so the setText() calls below do not come back
    // through here.
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_controller) {
            _controller->setText(text);
        }
        sync();
    });
    connect(_edit, &QLineEdit::returnPressed, this, [this] {
        if (_onSearch) {
            _onSearch(_edit->text());
        }
    });
    connect(_clear, &QToolButton::clicked, this, [this] {
        // The edit is emptied before the controller, so the changed handler finds both equal and
        // leaves the edit alone.
        _edit->clear();
        if (_controller) {
            _controller->setText(QString());
        }
        sync();
        if (_onSearch) {
            _onSearch(QString());
        }
    });
    if (_controller) {
        connect(_controller, &TextEditingController::changed, this, [this] {
            // Setting an equal text again would move the caret to the end while the user types in
            // the middle.
            if (_controller->text() != _edit->text()) {
                _edit->setText(_controller->text());
            }
            sync();
        });
    }
    sync();
}

void SearchBox::sync()
{
    _clear->setVisible(!_edit->text().isEmpty());
}

void SearchBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchBox::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Only the first show takes the focus; a later one leaves it where it is.
    if (!_focused) {
        _focused = true;
        _edit->setFocus(Qt::OtherFocusReason);
    }
}
