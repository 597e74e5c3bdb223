/*
 * Draws tags as chips and drives what happens when the pointer rests on them or a delete badge is
 * clicked. Each HoverDelay turns a resting pointer into one action, either revealing a chip's
 * badge or opening the floating list from the "..." chip. A badge click in a MultiTag reaches
 * deleteAt, which closes the floating list and asks the owner in a coroutine; on consent the tag
 * leaves the owner's list and the strip is rebuilt. Chips keep their own copy of a tag, while
 * MultiTag works through a pointer to the owner's list, which must stay alive while the control
 * uses it.
 */
#include "widget/tag.h"

#include "util/coro.h"
#include "util/string_helper.h"
#include "util/time_helper.h"
#include "widget/widget_look.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// ---- HoverDelay --------------------------------------------------------------------

HoverDelay::HoverDelay(int milliseconds, std::function<void()> onRested, const KitTimerFactory& timerFactory)
    : _wait(milliseconds), _onRested(std::move(onRested)), _timer(makeKitTimer(timerFactory))
{
    // The flag backs up the stop in leave(): a timeout that still arrives after the pointer has
    // gone does nothing.
    _timer->onTimeout = [this] {
        if (_hovered && _onRested) {
            _onRested();
        }
    };
}

void HoverDelay::enter()
{
    _hovered = true;
    _timer->start(_wait);
}

void HoverDelay::leave()
{
    _hovered = false;
    _timer->stop();
}

// ---- Tag -----------------------------------------------------------------------------

namespace {
QIcon badgeIcon()
{
    QPixmap pixmap(12, 12);
    // A new pixmap has undefined contents, so it is cleared before the white cross is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(3, 3), QPointF(9, 9));
    p.drawLine(QPointF(9, 3), QPointF(3, 9));
    return QIcon(pixmap);
}
} // namespace

QString Tag::tooltipText(const TagInfo& tag)
{
    // Any type other than auto_ reads as manual, and an empty description gets a placeholder
    // instead of a blank line.
    return QStringList{
        QStringLiteral("Tag: ") + tag.tagName,
        QStringLiteral("Type: ") +
            (tag.type == TagType::auto_ ? QStringLiteral("Automatic Tag") : QStringLiteral("Manual Tag")),
        QStringLiteral("Description: ") + (tag.tagDesc.isEmpty() ? QStringLiteral("No Description") : tag.tagDesc),
        QStringLiteral("Creator: ") + tag.opUser,
        QStringLiteral("Create Time: ") + TimeHelper::ymdhms12(tag.opTime),
    }
        .join(QLatin1Char('\n'));
}

QString Tag::ellipses(const TagInfo& tag, int maxLength)
{
    return StringHelper::ellipses(tag.tagName, maxLength);
}

QString Tag::decorationStyle(const QString& objectName)
{
    const TagDecoration d = decoration();
    // The id selector keeps the border off child widgets. For "tagChip" this gives "#tagChip {
    // background: #dff0fa; border: 1px solid #72b7d2; border-radius: 8px; }".
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(objectName, d.fill.name(), d.border.name())
        .arg(d.radius);
}

Tag::Tag(TagInfo tag, int maxLength, std::function<void()> onDelete, const KitTimerFactory& timerFactory,
         QWidget* parent)
    : QFrame(parent), _tag(std::move(tag)), _onDelete(std::move(onDelete))
{
    // Named before styling, because the style's selector is built from this name.
    setObjectName(QStringLiteral("tagChip"));
    setStyleSheet(decorationStyle(objectName()));
    setMinimumWidth(20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 1, 5, 2);
    // Reads the member, since the parameter was moved from in the initializer list.
    _name = new QLabel(ellipses(_tag, maxLength));
    _name->setObjectName(QStringLiteral("tagName"));
    _name->setFont(WidgetSpec::textStyle(12));
    _name->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(_name);
    WidgetSpec::normalTooltip(this, tooltipText(_tag));
    // Automatic tags are the server's: they never offer deletion.
    if (_onDelete && _tag.type != TagType::auto_) {
        // The badge is in no layout: it floats over the name without widening the chip, and
        // placeBadge() positions it.
        _badge = new QPushButton(this);
        _badge->setObjectName(QStringLiteral("tagDeleteBadge"));
        _badge->setIcon(badgeIcon());
        _badge->setIconSize(QSize(12, 12));
        _badge->setFixedSize(16, 16);
        _badge->setFocusPolicy(Qt::NoFocus);
        // A radius of 8 on a 16 px square makes a circle.
        _badge->setStyleSheet(
            QStringLiteral("#tagDeleteBadge { background: #ef9a9a; border: none; border-radius: 8px; }"));
        _badge->hide();
        connect(_badge, &QPushButton::clicked, this, [this] {
            if (_onDelete) {
                _onDelete();
            }
        });
        _hover = std::make_unique<HoverDelay>(
            badgeDelay,
            [this] {
                placeBadge();
                _badge->show();
                _badge->raise();
            },
            timerFactory);
    }
}

bool Tag::badgeShown() const
{
    // Tests isHidden() rather than isVisible(), so the answer does not depend on whether the
    // chip's window is on screen.
    return _badge && !_badge->isHidden();
}

void Tag::pointerEntered()
{
    if (_hover) {
        _hover->enter();
    }
}

void Tag::pointerLeft()
{
    // _hover is created only together with _badge, so this one test covers both pointers.
    if (_hover) {
        _hover->leave();
        _badge->hide();
    }
}

void Tag::enterEvent(QEnterEvent* event)
{
    pointerEntered();
    QFrame::enterEvent(event);
}

void Tag::leaveEvent(QEvent* event)
{
    pointerLeft();
    QFrame::leaveEvent(event);
}

void Tag::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeBadge();
}

void Tag::placeBadge()
{
    if (_badge) {
        // Flush with the right edge and centred vertically: in a chip of 60 by 22 the 16 px badge
        // lands at (44, 3).
        _badge->move(width() - _badge->width(), (height() - _badge->height()) / 2);
    }
}

// ---- FloatingTagList ----------------------------------------------------------------

FloatingTagList::FloatingTagList(const KitTimerFactory& timerFactory) : _removal(makeKitTimer(timerFactory))
{
    _removal->onTimeout = [this] { remove(); };
}

FloatingTagList& FloatingTagList::instance()
{
    // Never destroyed: it may outlive the application object at exit.
    static auto* shared = new FloatingTagList;
    return *shared;
}

void FloatingTagList::show(QWidget* list)
{
    // Also stops a removal still counting down for the previous list, which would otherwise close
    // the new one early.
    remove();
    _list = list;
    list->show();
    list->raise();
}

void FloatingTagList::remove()
{
    _removal->stop();
    if (_list) {
        _list->hide();
        // Deferred because the removal may come from a click on a badge inside this very list,
        // whose handler is still running.
        _list->deleteLater();
    }
    // Cleared at once, since the QPointer would go on naming the hidden list until its deferred
    // deletion.
    _list = nullptr;
}

void FloatingTagList::scheduleRemoval()
{
    // Each call starts the full delay again.
    _removal->stop();
    _removal->start(removalDelay);
}

void FloatingTagList::cancelRemoval()
{
    _removal->stop();
}

// ---- MultiTag -------------------------------------------------------------------------

MultiTag::MultiTag(QList<TagInfo>* tags, MultiTagOptions options, QWidget* parent)
    : QWidget(parent), _tags(tags), _options(std::move(options))
{
    setObjectName(QStringLiteral("multiTag"));
    // The flag records that the hover really opened a list, so moreLeft() schedules a removal only
    // then.
    _moreHover = std::make_unique<HoverDelay>(Tag::badgeDelay, [this] {
        _openedByHover = true;
        openList();
    }, _options.timerFactory);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    rebuild();
}

MultiTag::~MultiTag()
{
    // Removes the list only if it is this control's own; another control's list stays. The chips'
    // delete callbacks point to this object, so the list must not outlive it in use.
    if (_list && floating().shown() == _list) {
        floating().remove();
    }
}

FloatingTagList& MultiTag::floating() const
{
    return _options.floatingList ? *_options.floatingList : FloatingTagList::instance();
}

void MultiTag::rebuild()
{
    QLayout* row = layout();
    // Empties the layout, including the stretch, which has no widget. A layout item does not own
    // its widget, so the two are deleted separately.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _last = nullptr;
    // From here a late event of the old "..." chip no longer matches in eventFilter().
    _more = nullptr;
    if (!_tags || _tags->isEmpty()) {
        return;
    }
    const int lastIndex = int(_tags->size()) - 1;
    // Stays empty without a delete action, and then the chip gets no badge.
    std::function<void()> deleteLast;
    if (_options.onDelete) {
        deleteLast = [this, lastIndex] { deleteAt(lastIndex); };
    }
    _last = new Tag(_tags->at(lastIndex), chipLength, deleteLast, _options.timerFactory);
    row->addWidget(_last);
    if (_tags->size() > 1) {
        auto* more = new QFrame;
        more->setObjectName(QStringLiteral("tagMore"));
        more->setStyleSheet(Tag::decorationStyle(more->objectName()));
        auto* inner = new QHBoxLayout(more);
        inner->setContentsMargins(5, 1, 5, 2);
        auto* dots = new QLabel(QStringLiteral("..."));
        dots->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        inner->addWidget(dots);
        more->installEventFilter(this);
        row->addWidget(more);
        _more = more;
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

bool MultiTag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _more) {
        if (event->type() == QEvent::Enter) {
            const auto* enter = static_cast<QEnterEvent*>(event);
            // Converted to window coordinates because the floating list is a child of the window
            // and is placed in them.
            moreEntered(_more->mapTo(_more->window(), enter->position().toPoint()));
        } else if (event->type() == QEvent::Leave) {
            moreLeft();
        }
    } else if (watched == _list.data()) {
        // Leaving the "..." chip has started the removal delay; reaching the list within it keeps
        // the list open.
        if (event->type() == QEvent::Enter) {
            floating().cancelRemoval();
        } else if (event->type() == QEvent::Leave) {
            floating().scheduleRemoval();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MultiTag::moreEntered(QPoint windowPos)
{
    _enterPos = windowPos;
    _moreHover->enter();
}

void MultiTag::moreLeft()
{
    _moreHover->leave();
    if (_openedByHover) {
        _openedByHover = false;
        floating().scheduleRemoval();
    }
}

void MultiTag::openList()
{
    // Parented to the window so the list can extend beyond this small control.
    QWidget* host = window();
    auto* list = new QFrame(host);
    list->setObjectName(QStringLiteral("floatingTagList"));
    list->setStyleSheet(QStringLiteral("#floatingTagList { background: white; border-radius: 7px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(list);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    list->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4); // 2 px around each tag
    for (int i = 0; i < _tags->size(); ++i) {
        std::function<void()> onDelete;
        if (_options.onDelete) {
            onDelete = [this, i] { deleteAt(i); };
        }
        column->addWidget(new Tag(_tags->at(i), listLength, onDelete, _options.timerFactory), 0, Qt::AlignLeft);
    }
    list->installEventFilter(this);
    list->adjustSize();
    // Right of the pointer and centred on its height. With the pointer at (200, 300) and the
    // initial height of 100 the list goes to (220, 250); with a measured height of 160, to (220,
    // 220).
    list->move(_enterPos.x() + 20, _enterPos.y() - _listHeight / 2);
    // Measured after its first layout; placed with it from the next opening on.
    _listHeight = list->sizeHint().height();
    _list = list;
    floating().show(list);
}

QList<Tag*> MultiTag::floatingTags() const
{
    return _list ? _list->findChildren<Tag*>() : QList<Tag*>{};
}

void MultiTag::deleteAt(int index)
{
    // Closes the list before the checks, so it goes away even when the index is rejected.
    floating().remove();
    if (!_options.onDelete || !_tags || index < 0 || index >= _tags->size()) {
        return;
    }
    // The id is read now, as the index may mean another tag by the time the owner answers.
    detach(runDelete(QPointer<MultiTag>(this), index, _tags->at(index).id, _options.onDelete));
}

// Static, with a guarded pointer and parameters by value, so the coroutine can outlive the control
// while it waits.
QCoro::Task<> MultiTag::runDelete(QPointer<MultiTag> self, int index, QString id,
                                  std::function<QCoro::Task<bool>(QString)> ask)
{
    auto asked = ask(id);
    const bool deleted = co_await std::move(asked);
    // Checked after the wait: a refusal or a control destroyed meanwhile leaves the list
    // untouched.
    if (!deleted || !self || !self->_tags) {
        co_return;
    }
    // The list may have changed while the owner was asked: remove by id.
    QList<TagInfo>& tags = *self->_tags;
    // The old index is only a shortcut. If c of a, b, c is deleted at index 2 and a vanished
    // meanwhile, index 2 is out of range and the search finds c at 1. An id already gone removes
    // nothing.
    if (index < tags.size() && tags.at(index).id == id) {
        tags.removeAt(index);
    } else {
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (tags.at(i).id == id) {
                tags.removeAt(i);
                break;
            }
        }
    }
    // Recreates the chips so that their delete callbacks carry current indexes.
    self->rebuild();
}
