/*
 * Draws a search bar and runs the searches through two callbacks, one for each direction. The
 * arrow buttons and Return lead to search, which collects the text and switches, calls the
 * callback and keeps its answer in _found; redraw then shows or hides the red line. The text and
 * the two switches live outside the widget, so a bar opened later starts with the last ones used.
 * The bar does not close itself: closing is left to the onClose callback.
 */
#include "view/find_box.h"

#include "view/util_functions.h"

#include "view/view_icons.h"
#include "widget/text_editing_controller.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Kept for the whole run, shared by every bar.
bool g_matchCase = false;
bool g_wholeWord = false;

QToolButton* iconButton(const QString& name, ViewIcons::Kind kind, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(ViewIcons::icon(kind, 18, QColor(0x55, 0x55, 0x55)));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 28);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    // Without focus on click, the keyboard stays in the search field while the buttons are used.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(WidgetSpec::normalIconButtonStyle());
    return button;
}

QToolButton* toggleButton(const QString& name, const QString& text)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(text);
    button->setCheckable(true);
    button->setFixedHeight(28);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(WidgetSpec::textStyle(13));
    // On: a light grey framed background.
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 4px;"
                                         " padding: 0 6px; background: transparent; color: #333; }"
                                         " QToolButton:hover { background: #eeeeee; }"
                                         " QToolButton:checked { background: #e0e0e0; border-color: #b8b8b8; }"));
    return button;
}

} // namespace

TextEditingController* FindBox::editController()
{
    // Lives until the program ends, like the search text it holds.
    static auto* controller = new TextEditingController();
    return controller;
}

bool FindBox::matchCase()
{
    return g_matchCase;
}

bool FindBox::wholeWord()
{
    return g_wholeWord;
}

FindBox::FindBox(Search onPrevious, Search onNext, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent), _onPrevious(std::move(onPrevious)), _onNext(std::move(onNext)), _onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("findBox"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#findBox { background: #f7f7f7; border: 1px solid #d0d0d0; border-radius: 4px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    auto* field = new QFrame;
    field->setObjectName(QStringLiteral("findBoxField"));
    field->setFixedSize(200, 28);
    field->setStyleSheet(QStringLiteral("#findBoxField { background: white; border: 1px solid #d0d0d0;"
                                        " border-radius: 6px; }"));
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(2, 0, 4, 0);
    fieldRow->setSpacing(2);
    fieldRow->addWidget(UtilWidgets::searchIcon());
    _edit = new QLineEdit(editController()->text());
    _edit->setObjectName(QStringLiteral("findBoxEdit"));
    _edit->setFrame(false);
    _edit->setFont(WidgetSpec::textStyle(14));
    fieldRow->addWidget(_edit, 1);
    // textEdited fires for the user's edits only, not for text set by code. The text is passed on
    // as typed, with its outer spaces; option trims its own copy.
    connect(_edit, &QLineEdit::textEdited, this, [](const QString& text) { editController()->setText(text); });
    connect(_edit, &QLineEdit::returnPressed, this, &FindBox::findNext);

    _matchCase = toggleButton(QStringLiteral("findMatchCase"), QStringLiteral("Match Case"));
    _wholeWord = toggleButton(QStringLiteral("findWholeWord"), QStringLiteral("Match Whole Word"));
    // A checkable button flips itself on a click; the shared flag is flipped separately and redraw
    // then sets the button from it, so the flag decides. The change starts no search: it counts
    // from the next one on.
    connect(_matchCase, &QToolButton::clicked, this, [this] {
        g_matchCase = !g_matchCase;
        redraw();
    });
    connect(_wholeWord, &QToolButton::clicked, this, [this] {
        g_wholeWord = !g_wholeWord;
        redraw();
    });
    _previous = iconButton(QStringLiteral("findPrevious"), ViewIcons::Kind::ArrowUp, QStringLiteral("Find Previous"));
    _next = iconButton(QStringLiteral("findNext"), ViewIcons::Kind::ArrowDown, QStringLiteral("Find Next"));
    _close = iconButton(QStringLiteral("findClose"), ViewIcons::Kind::Close, QStringLiteral("Close"));
    connect(_previous, &QToolButton::clicked, this, &FindBox::findPrevious);
    connect(_next, &QToolButton::clicked, this, &FindBox::findNext);
    connect(_close, &QToolButton::clicked, this, [this] {
        // Unlike Escape, the button only calls the callback and does not move the focus to the
        // terminal view.
        if (_onClose) {
            _onClose();
        }
    });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(field);
    row->addWidget(_matchCase);
    row->addWidget(_wholeWord);
    row->addWidget(_previous);
    row->addWidget(_next);
    row->addWidget(_close);

    _noMore = new QLabel(QStringLiteral("No more result."));
    _noMore->setObjectName(QStringLiteral("findNoMore"));
    _noMore->setStyleSheet(QStringLiteral("color: red;"));
    _noMore->setFont(WidgetSpec::textStyle(13));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 5, 6, 5);
    column->setSpacing(3);
    column->addLayout(row);
    column->addWidget(_noMore);
    redraw();
}

FindBoxOption FindBox::option() const
{
    FindBoxOption option;
    // Spaces around the word are dropped, so " cat " searches for "cat". Text made only of spaces
    // becomes empty, which search takes as nothing to look for.
    option.text = _edit->text().trimmed();
    option.matchCase = g_matchCase;
    option.wholeWord = g_wholeWord;
    return option;
}

void FindBox::findNext()
{
    search(_onNext);
}

void FindBox::findPrevious()
{
    search(_onPrevious);
}

// An empty text or a missing callback returns before _found is touched, so the message of the last
// search stays as it was.
void FindBox::search(const Search& callback)
{
    const FindBoxOption current = option();
    if (current.text.isEmpty() || !callback) {
        return;
    }
    _found = callback(current);
    redraw();
}

void FindBox::redraw()
{
    _matchCase->setChecked(g_matchCase);
    _wholeWord->setChecked(g_wholeWord);
    _noMore->setVisible(!_found);
    // A hidden label takes no room in the layout, so the bar has to be resized after the message
    // appears or goes.
    adjustSize();
}

void FindBox::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, so Escape counts with or without it, while Shift+Escape goes
    // on to the base class.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        // Nothing below the callback touches a member; keep it that way, since the callback
        // decides what becomes of the bar.
        if (_onClose) {
            _onClose();
        }
        // The keys go back to the session that was being searched.
        UtilFunctions::focusTerminalView();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FindBox::showEvent(QShowEvent* event)
{
    // The zero timer below runs once control is back in the event loop, after this event has been
    // handled. _edit is its context object, so the call is dropped if the field is destroyed
    // first.
    QFrame::showEvent(event);
    // The field takes the keyboard once the bar is on screen.
    QTimer::singleShot(0, _edit, [edit = _edit] { edit->setFocus(Qt::OtherFocusReason); });
}
