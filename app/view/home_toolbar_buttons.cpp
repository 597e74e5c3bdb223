// The toolbar's buttons for a given state, and the button control itself.

#include "view/home_toolbar.h"

#include "widget/widget_look.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>

#include <QSet>

// The order is a contract with HomeToolbar::rebuild(), which picks each handler by position. Live
// requires an open session, so selectedLive without sessionOpen still gives a disabled Reconnect.
// With no session just Connection and Connections can be pressed.
QList<HomeToolButtonInfo> HomeToolbar::buttonInfos(const HomeToolbarState& state)
{
    const bool open = state.sessionOpen;
    const bool live = open && state.selectedLive;
    return {
        {QStringLiteral("Connection"), QStringLiteral("connect.svg"), true, 0},
        {live ? QStringLiteral("Disconnect") : QStringLiteral("Reconnect"),
         live ? QStringLiteral("disconnect.svg") : QStringLiteral("reconnect.svg"), open, 0},
        {QStringLiteral("Connections"), QStringLiteral("connections.svg"), true, 0},
        {QStringLiteral("Copy"), QStringLiteral("copy.svg"), open, 15},
        {QStringLiteral("Paste"), QStringLiteral("paste.svg"), open, 0},
        {QStringLiteral("Find"), QStringLiteral("find.svg"), open, 0},
        {QStringLiteral("Automation"), QStringLiteral("automation.svg"), open, 10},
    };
}

// The set answers whether a command was seen while the list keeps the order: ls, pwd, ls becomes
// ls, pwd. The comparison is exact, so commands that differ in case or spacing both stay.
QStringList HomeToolbar::uniqueCommands(const QStringList& commands)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& command : commands) {
        if (!seen.contains(command)) {
            seen.insert(command);
            unique.append(command);
        }
    }
    return unique;
}

HomeToolButton::HomeToolButton(const HomeToolButtonInfo& info, std::function<void()> onPressed, QWidget* parent)
    : QPushButton(parent), _label(info.label), _icon(info.icon)
{
    setObjectName(QStringLiteral("homeToolButton"));
    setAccessibleName(info.label);
    setFixedSize(76, 48);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Keeps a click from moving the keyboard focus off the terminal.
    setFocusPolicy(Qt::NoFocus);
    // Comes after setCursor(): disabling raises EnabledChange, and changeEvent() then replaces the
    // hand with the arrow.
    setEnabled(info.enabled);
    if (onPressed) {
        connect(this, &QPushButton::clicked, this, [onPressed] { onPressed(); });
    }
}

void HomeToolButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void HomeToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(WidgetSpec::menuItemHovercolor());
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
    }
    const QIcon icon(assetImage(_icon));
    // Centred in the fixed width of 76: 38 - 11 leaves 27 px on each side of the 22 px icon. It
    // ends at y = 26, and the label starts below it at 28.
    const QRect iconRect(width() / 2 - 11, 4, 22, 22);
    icon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
    painter.setFont(WidgetSpec::textStyle(11));
    painter.drawText(QRect(0, 28, width(), height() - 28), Qt::AlignHCenter | Qt::AlignTop, _label);
}
