#include "widget/dialog_route.h"

#include "widget/focus_ring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Open layers that cover a window, oldest first.
QList<QPointer<DialogRoute>>& openRoutes()
{
    static QList<QPointer<DialogRoute>> routes;
    return routes;
}

QWidget* widgetOf(QObject* object)
{
    while (object && !object->isWidgetType()) {
        object = object->parent();
    }
    return static_cast<QWidget*>(object);
}

bool isInside(const QWidget* widget, const QWidget* ancestor)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

bool takesText(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool isKitButton(const QPushButton* button, const char* kind)
{
    return button->property("kitButton").toString() == QLatin1String(kind);
}

// Holds back the input that would reach a window's widgets beneath its
// topmost layer: the child layer is not a window, so the toolkit's own
// modality does not cover it.
class RouteModality : public QObject {
public:
    static void ensureInstalled()
    {
        static RouteModality* filter = nullptr;
        if (!filter) {
            filter = new RouteModality(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
            break;
        default:
            return false;
        }
        if (openRoutes().isEmpty()) {
            return false;
        }
        QWidget* widget = widgetOf(watched);
        if (!widget) {
            return false;
        }
        DialogRoute* top = DialogRoute::topmost(widget->window());
        if (top && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
            // The mouse's Back button goes back wherever the pointer is.
            top->goBack();
            return true;
        }
        if (!top || isInside(widget, top)) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            // What the window beneath gives the focus to (a session opened
            // by the dialog) gets it once the layer has gone.
            top->deferFocus(widget);
            QPointer<DialogRoute> guard(top);
            QTimer::singleShot(0, top, [guard] {
                if (!guard) {
                    return;
                }
                QWidget* first = guard->firstFocus();
                (first ? first : guard.data())->setFocus(Qt::OtherFocusReason);
            });
            return false;
        }
        return true;
    }

private:
    using QObject::QObject;
};

} // namespace

DialogRoute::DialogRoute(QWidget* context, Options options)
    : QDialog(nullptr), _options(options), _host(context ? context->window() : nullptr)
{
    setObjectName(QStringLiteral("dialogRoute"));
    FocusRing::ensureInstalled();
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_host) {
        setParent(_host, Qt::Widget);
        _host->installEventFilter(this);
        RouteModality::ensureInstalled();
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setWindowModality(Qt::ApplicationModal);
    }
    // It takes the focus only when its content has nothing to focus: never a
    // stop of its own on the Tab round.
    setFocusPolicy(Qt::ClickFocus);
}

DialogRoute::~DialogRoute()
{
    openRoutes().removeAll(QPointer<DialogRoute>(this));
    openRoutes().removeAll(QPointer<DialogRoute>());
}

void DialogRoute::setContent(QWidget* content)
{
    _content = content;
    auto* grid = static_cast<QGridLayout*>(layout());
    if (_options.fill) {
        grid->addWidget(content, 0, 0);
    } else {
        grid->addWidget(content, 0, 0, Qt::AlignCenter);
    }
}

void DialogRoute::open()
{
    if (_host) {
        fitHost();
        openRoutes().append(this);
        raise();
    } else {
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    }
    QWidget* before = _host ? _host->focusWidget() : nullptr;
    _focusBefore = before ? before : QApplication::focusWidget();
    show();
    // A control that focused itself as it was shown (an autofocus field) keeps it.
    if (QWidget* focused = QApplication::focusWidget(); !focused || !_content || !owns(focused)
                                                        || !isInside(focused, _content)) {
        setFocus(Qt::OtherFocusReason);
        if (QWidget* first = firstFocus()) {
            first->setFocus(Qt::TabFocusReason);
        }
    }
    // A control that gives up the focus without handing it on (a search
    // field closing its list, a screen rebuilt under the focus) leaves the
    // keyboard nowhere: the layer takes it back once the new controls show.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now || !old || _closing || !isAncestorOf(old)) {
            return;
        }
        QPointer<DialogRoute> self(this);
        QTimer::singleShot(0, this, [self] {
            QTimer::singleShot(0, self, [self] {
                if (self && !self->_closing && !QApplication::focusWidget() && self->_host
                    && topmost(self->_host) == self && self->_host->isActiveWindow()) {
                    QWidget* first = self->firstFocus();
                    (first ? first : self.data())->setFocus(Qt::OtherFocusReason);
                }
            });
        });
    });
    fade(0, 1, [this] { emit opened(); });
}

QWidget* DialogRoute::firstFocus() const
{
    // The first field to type into; else the primary button, so that Enter
    // and Space answer a box; else the first control on the Tab round.
    const QList<QWidget*> round = tabRound();
    for (QWidget* w : round) {
        if (takesText(w)) {
            return w;
        }
    }
    if (QPushButton* primary = primaryButton(); primary && primary->isEnabled()
                                               && (primary->focusPolicy() & Qt::TabFocus)) {
        return primary;
    }
    return round.isEmpty() ? nullptr : round.first();
}

QList<QWidget*> DialogRoute::tabRound() const
{
    QList<QWidget*> round;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // A control that hands its focus on (a field's frame) is no stop of its own.
        if (isInside(w, this) && owns(w) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(this)
            && (w->focusPolicy() & Qt::TabFocus)) {
            round.append(w);
        }
    }
    return round;
}

bool DialogRoute::focusNextPrevChild(bool next)
{
    // Tab goes round the layer's own controls: the window beneath is held back.
    const QList<QWidget*> round = tabRound();
    if (round.isEmpty()) {
        return true;
    }
    const qsizetype at = round.indexOf(QApplication::focusWidget());
    const qsizetype count = round.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : -1) + count) % count;
    round.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool DialogRoute::owns(const QWidget* widget) const
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* route = qobject_cast<const DialogRoute*>(w)) {
            return route == this;
        }
    }
    return false;
}

QPushButton* DialogRoute::primaryButton() const
{
    QPushButton* last = nullptr;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (!owns(button) || !button->isVisibleTo(this)) {
            continue;
        }
        if (button->isDefault()) {
            return button;
        }
        if (isKitButton(button, "default")) {
            last = button;
        }
    }
    return last;
}

void DialogRoute::goBack()
{
    if (_closing) {
        return;
    }
    if (_options.closeByOutside) {
        pop();
        return;
    }
    if (_options.onBack) {
        _options.onBack();
        return;
    }
    for (QPushButton* close : findChildren<QPushButton*>(QStringLiteral("dialogClose"))) {
        if (owns(close) && close->isVisibleTo(this) && close->isEnabled()) {
            close->click();
            return;
        }
    }
}

void DialogRoute::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || _closing) {
        event->ignore();
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused button takes Enter itself; from anywhere else Enter
        // presses the primary button.
        QPushButton* target = qobject_cast<QPushButton*>(focused);
        if (!target || !owns(target)) {
            target = primaryButton();
        }
        if (target && target->isEnabled()) {
            target->click();
        }
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        goBack();
        event->accept();
        return;
    default:
        break;
    }
    // A box's answer by its first letter ("Y" for "Yes"), when exactly one
    // button of the kit starts with it; never in a layer with fields to type into.
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).isLetter() && !hasTextFields()) {
        QPushButton* match = nullptr;
        int matches = 0;
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (owns(button) && button->isVisibleTo(this) && button->isEnabled()
                && (isKitButton(button, "default") || isKitButton(button, "nonDefault"))
                && button->text().startsWith(text, Qt::CaseInsensitive)) {
                match = button;
                ++matches;
            }
        }
        if (matches == 1) {
            match->click();
            event->accept();
            return;
        }
    }
    event->ignore();
}

bool DialogRoute::hasTextFields() const
{
    const QList<QWidget*> children = findChildren<QWidget*>();
    return std::any_of(children.cbegin(), children.cend(),
                       [this](const QWidget* w) { return takesText(w) && w->isVisibleTo(this); });
}

void DialogRoute::returnFocus()
{
    QWidget* target = _focusBefore;
    if (!target || !target->isVisible() || !target->isEnabled()) {
        // What opened the layer is gone: the layer beneath, else the window.
        DialogRoute* beneath = _host ? topmost(_host) : nullptr;
        target = beneath ? static_cast<QWidget*>(beneath) : _host.data();
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

DialogRoute* DialogRoute::topmost(QWidget* window)
{
    const auto& routes = openRoutes();
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        DialogRoute* route = it->data();
        if (route && route->_host == window && route->isVisible()) {
            return route;
        }
    }
    return nullptr;
}

DialogRoute* DialogRoute::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<DialogRoute*>(w)) {
            return route;
        }
    }
    return nullptr;
}

void DialogRoute::pop(const QVariant& value)
{
    if (_closing) {
        return;
    }
    _closing = true;
    _value = value;
    fade(1, 0, [this] {
        _finishing = true;
        QWidget* focused = QApplication::focusWidget();
        const bool hadFocus = !focused || focused == this || isAncestorOf(focused);
        openRoutes().removeAll(QPointer<DialogRoute>(this));
        if (hadFocus) {
            returnFocus();
        }
        done(_value.isValid() ? QDialog::Accepted : QDialog::Rejected);
    });
}

void DialogRoute::reject()
{
    if (_finishing) {
        QDialog::reject();
    } else if (_options.closeByOutside) {
        pop();
    }
}


void DialogRoute::closeEvent(QCloseEvent* event)
{
    // A window manager's close counts as a tap outside.
    if (!_finishing) {
        event->ignore();
        if (_options.closeByOutside) {
            pop();
        }
        return;
    }
    QDialog::closeEvent(event);
}

void DialogRoute::paintEvent(QPaintEvent* event)
{
    if (_host && _options.barrier) {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(barrierColor));
    }
    QDialog::paintEvent(event);
}

void DialogRoute::mousePressEvent(QMouseEvent* event)
{
    const bool outside = !_content || !_content->geometry().contains(event->position().toPoint());
    if (outside && _options.closeByOutside) {
        pop();
    }
    event->accept();
}

bool DialogRoute::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fitHost();
    }
    return QDialog::eventFilter(watched, event);
}

void DialogRoute::fitHost()
{
    if (_host) {
        setGeometry(_host->rect());
    }
}

void DialogRoute::fade(qreal from, qreal to, std::function<void()> then)
{
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
    }
    if (_options.fadeMs <= 0) {
        then();
        return;
    }
    if (_host && !_opacity) {
        _opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_opacity);
    }
    auto* animation = new QVariantAnimation(this);
    _animation = animation;
    animation->setDuration(_options.fadeMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (_opacity) {
            _opacity->setOpacity(v.toReal());
        } else {
            setWindowOpacity(v.toReal());
        }
    });
    connect(animation, &QVariantAnimation::finished, this, [this, then = std::move(then), to] {
        if (to >= 1 && _opacity) {
            // A settled layer draws without the effect (cheaper, sharper).
            setGraphicsEffect(nullptr);
            _opacity = nullptr;
        }
        then();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
