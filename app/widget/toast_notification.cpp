#include "widget/toast_notification.h"

#include "util/string_helper.h"
#include "widget/widget_look.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int fadeMs = 500;
constexpr int bottomGap = 100;
// Room around the box for its shadow (spread 5 plus the blur's reach).
constexpr int shadowRoom = 16;
} // namespace

ToastView::ToastView(const QString& text, QWidget* window, int lifeMs)
    : QWidget(window), _opacity(new QGraphicsOpacityEffect(this)), _fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("toastView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(15 + shadowRoom, 10 + shadowRoom, 15 + shadowRoom, 10 + shadowRoom);
    _label = new QLabel(StringHelper::ellipses(text, maxLength));
    _label->setObjectName(QStringLiteral("toastText"));
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(WidgetSpec::textStyle(14));
    _label->setStyleSheet(QStringLiteral("#toastText { color: white; }"));
    layout->addWidget(_label);
    // The shadow is painted around the box (paintEvent): the one effect slot
    // of the widget carries the fade.
    _opacity->setOpacity(0);
    setGraphicsEffect(_opacity);
    _fade->setDuration(fadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _opacity->setOpacity(v.toReal());
    });
    window->installEventFilter(this);
    place();
    // Visible after the first frame; invisible again half a second before
    // the notification removes it. A view removed earlier takes its timers
    // with it, so nothing is left pending.
    QTimer::singleShot(0, this, [this] { fadeTo(true); });
    QTimer::singleShot(std::max(0, lifeMs - fadeMs), this, [this] { fadeTo(false); });
}

QString ToastView::shownText() const
{
    return _label->text();
}

qreal ToastView::opacity() const
{
    return _opacity->opacity();
}

void ToastView::fadeTo(bool visible)
{
    _visible = visible;
    _fade->stop();
    _fade->setStartValue(_opacity->opacity());
    _fade->setEndValue(visible ? 1.0 : 0.0);
    _fade->start();
}

void ToastView::place()
{
    QWidget* window = parentWidget();
    adjustSize();
    // Room for the shadow around the box.
    const QSize box = sizeHint();
    resize(box);
    move((window->width() - box.width()) / 2, window->height() - bottomGap - box.height() + shadowRoom);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // Black at 26 % opacity: the layers beyond the spread of 5 px stack up,
    // so the shadow is full within the spread and fades out over the blur.
    const int blurLayers = shadowRoom - 5;
    p.setBrush(QColor(0, 0, 0, int(0.26 * 255 / blurLayers + 0.5)));
    for (int i = shadowRoom; i > 5; --i) {
        p.drawRoundedRect(box.adjusted(-i, -i, i, i), 6 + i, 6 + i);
    }
    p.setBrush(WidgetSpec::primaryColor());
    p.drawRoundedRect(box, 6, 6);
}

// ---- ToastNotification ----------------------------------------------------

ToastNotification::ToastNotification(QObject* parent, int lifeMs) : QObject(parent), _lifeMs(lifeMs) {}

void ToastNotification::show(QWidget* context, const QString& text)
{
    _removeOverlay();
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        return;
    }
    _createOverlay(text, window);
    _insertOverlay();
    if (_timer) {
        _timer->stop();
        _timer->deleteLater();
    }
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &ToastNotification::_removeOverlay);
    _timer->start(_lifeMs);
}

void ToastNotification::_createOverlay(const QString& text, QWidget* window)
{
    _entry = new ToastView(text, window, _lifeMs);
}

void ToastNotification::_insertOverlay()
{
    // Above the screens and the dialogs open at this moment.
    _entry->raise();
    _entry->show();
    _inserted = true;
}

void ToastNotification::_removeOverlay()
{
    if (_entry && _inserted) {
        _entry->hide();
        _entry->deleteLater();
    }
    _inserted = false;
}
