/*
 * An event filter on the whole application follows the keyboard focus and outlines the focused
 * control. FocusIn and FocusOut pick the target through follow(), which records it with its
 * ancestors up to the window; place() then works out the outline's geometry. Later moves, resizes,
 * shows and hides of a recorded widget run place() again, so the outline keeps up without polling.
 * The outline is a child of the target's window and is replaced when the focus enters another
 * window.
 */
#include "widget/focus_ring.h"

#include "widget/dialog_route.h"
#include "widget/widget_look.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr int ringWidth = 2;
constexpr int ringGap = 1; // between the control's edge and the ring

FocusRing* g_instance = nullptr;

// An overlay that lets mouse events through to the control beneath and takes no focus itself, so
// showing it cannot disturb the focus it marks.
class RingWidget : public QWidget {
public:
    explicit RingWidget(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    // The ring's rectangle in this widget's coordinates; the widget itself
    // may be cut where the control is scrolled out of view.
    QRect ringRect;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(WidgetSpec::primaryColor(), ringWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path. Moving the path in by half the pen, 1 px, keeps the 2 px
        // stroke inside ringRect and leaves ringGap free beside the control.
        const qreal half = ringWidth / 2.0;
        p.drawRoundedRect(QRectF(ringRect).adjusted(half, half, -half, -half), 4, 4);
    }
};

} // namespace

void FocusRing::ensureInstalled()
{
    // Without an application object nothing is created, so a later call can still install the
    // filter.
    if (g_instance || !qApp) {
        return;
    }
    g_instance = new FocusRing(qApp);
    qApp->installEventFilter(g_instance);
}

QWidget* FocusRing::ringed()
{
    // While the ring is hidden or fully cut away this gives none, although _target may still be
    // set.
    return g_instance && g_instance->_ring && g_instance->_ring->isVisible() ? g_instance->_target.data() : nullptr;
}

bool FocusRing::wantsRing(const QWidget* widget)
{
    // A layer that covers a host is a child widget, not a window, so it needs its own test.
    if (!widget || widget->isWindow() || qobject_cast<const DialogRoute*>(widget)) {
        return false;
    }
    // Text fields draw a focused border; the terminal and lists show their
    // cursor or current row.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractScrollArea*>(widget) || widget->testAttribute(Qt::WA_InputMethodEnabled)) {
        return false;
    }
    // A page that holds the focus while nothing else does is no control.
    const QSize window = widget->window()->size();
    // Being under half the window in one direction is enough: in an 800 by 600 window a 780 by 30
    // button qualifies, a 400 by 300 page does not.
    return widget->width() * 2 < window.width() || widget->height() * 2 < window.height();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        if (!watched->isWidgetType()) {
            break;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason && widget == _target) {
            place(); // back from its own menu
        } else if (reason != Qt::MouseFocusReason && wantsRing(widget)) {
            follow(widget);
        } else {
            follow(nullptr);
        }
        break;
    }
    case QEvent::FocusOut:
        // A menu of the control opening keeps the ring; anything else ends it.
        if (watched == _target && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            follow(nullptr);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Scrolling moves an ancestor while the target keeps its position in its parent, hence the
        // search through the whole chain. The ring is not in the chain, so the events place()
        // causes by moving it do not lead back into place().
        if (_target && watched->isWidgetType()) {
            for (const QPointer<QWidget>& link : std::as_const(_chain)) {
                if (link == watched) {
                    place();
                    break;
                }
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::follow(QWidget* target)
{
    if (target == _target) {
        // Also reached with null after the target was destroyed: the QPointer has cleared itself,
        // and place() hides the ring left behind.
        place();
        return;
    }
    _chain.clear();
    _target = target;
    if (!target) {
        if (_ring) {
            _ring->hide();
        }
        return;
    }
    for (QWidget* w = target; w; w = w->parentWidget()) {
        _chain.append(w);
        if (w->isWindow()) {
            break;
        }
    }
    QWidget* window = target->window();
    if (!_ring || _ring->parentWidget() != window) {
        delete _ring.data();
        _ring = new RingWidget(window);
    }
    place();
}

void FocusRing::place()
{
    if (!_ring) {
        return;
    }
    QWidget* target = _target;
    // Hiding keeps the target and its chain, so a later Show of an ancestor brings the ring back.
    if (!target || !target->isVisible() || target->window() != _ring->parentWidget()) {
        _ring->hide();
        return;
    }
    QWidget* window = target->window();
    const int pad = ringWidth + ringGap;
    // With a pad of 3, an 80 by 24 control at (10, 10) gives a rectangle at (7, 7) of 86 by 30.
    const QRect around(target->mapTo(window, QPoint(-pad, -pad)), target->size() + QSize(2 * pad, 2 * pad));
    // Cut where a scrolled area or the window hides the control.
    QRect visible = around;
    for (QWidget* w = target->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(w)) {
            const QWidget* port = static_cast<QAbstractScrollArea*>(w)->viewport();
            visible &= QRect(port->mapTo(window, QPoint(0, 0)), port->size());
        }
    }
    visible &= window->rect();
    if (visible.isEmpty()) {
        _ring->hide();
        return;
    }
    auto* ring = static_cast<RingWidget*>(_ring.data());
    ring->setGeometry(visible);
    // The offset is negative where the left or top is cut: a ring from x 7 in a viewport from x 20
    // gets x -13, so its left edge falls outside the widget instead of being squeezed into view.
    ring->ringRect = around.translated(-visible.topLeft());
    ring->raise();
    ring->show();
    ring->update();
}
