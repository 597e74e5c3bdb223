#include "widget/dialog_route.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVariantAnimation>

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

bool isInside(QWidget* widget, QWidget* ancestor)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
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
        if (!top || isInside(widget, top)) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, top, [top] { top->setFocus(Qt::OtherFocusReason); });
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
    setFocusPolicy(Qt::StrongFocus);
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
    show();
    setFocus(Qt::OtherFocusReason);
    if (_content) {
        if (QWidget* first = _content->nextInFocusChain(); first && isInside(first, _content)) {
            first->setFocus(Qt::OtherFocusReason);
        }
    }
    fade(0, 1, [this] { emit opened(); });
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
        openRoutes().removeAll(QPointer<DialogRoute>(this));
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
