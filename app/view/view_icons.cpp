/*
 * Paints the icons as vector strokes into a transparent pixmap, with positions and pen widths
 * given as fractions of the requested size, so one set of numbers serves every size. icon wraps
 * the result of pixmap.
 */
#include "view/view_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace ViewIcons {

// Needs a running QGuiApplication for the pixel ratio. At size 20 and ratio 1.5 the pixmap has 30
// x 30 pixels, while the drawing still uses coordinates 0 to 20 because the ratio is set before
// the painter starts.
QPixmap pixmap(Kind kind, int size, const QColor& color)
{
    const qreal dpr = qGuiApp->devicePixelRatio();
    QPixmap out(QSize(size, size) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPen stroke(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case Kind::ArrowUp:
    case Kind::ArrowDown: {
        p.setPen(stroke);
        const bool up = kind == Kind::ArrowUp;
        // The down arrow mirrors the up arrow about the middle. At size 20 the up tip is at y 4
        // with wings at 9.6, the down tip at 16 with wings at 10.4.
        const qreal tip = up ? s * 0.2 : s * 0.8;
        const qreal wing = up ? s * 0.48 : s * 0.52;
        p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        p.drawPolyline(QPolygonF{{s * 0.22, wing}, {s * 0.5, tip}, {s * 0.78, wing}});
        break;
    }
    case Kind::Close:
        p.setPen(stroke);
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    case Kind::CheckCircle:
    case Kind::MinusCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        // The mark is white whatever colour was asked for; the colour fills only the disc.
        p.setPen(QPen(Qt::white, s / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (kind == Kind::CheckCircle) {
            p.drawPolyline(QPolygonF{{s * 0.3, s * 0.52}, {s * 0.44, s * 0.66}, {s * 0.71, s * 0.37}});
        } else {
            p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
        }
        break;
    }
    }
    return out;
}

QIcon icon(Kind kind, int size, const QColor& color)
{
    // The icon holds this single pixmap, made for the pixel ratio at the time of the call.
    return QIcon(pixmap(kind, size, color));
}

} // namespace ViewIcons
