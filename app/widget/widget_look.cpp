/*
 * Turns the look's colours and sizes into fonts, style sheets and a palette, and runs the kit's
 * hover tooltip. The style sheet functions assemble their text anew at each call, while the
 * default font and the palette are built on first use and kept. applyLightTheme hands these two to
 * the toolkit. A NormalTooltip follows its widget through an event filter: entering starts a
 * timer, the timeout shows the popup, and leaving, pressing or hiding cancels both.
 */
#include "widget/widget_look.h"

#include "app.h"
#include "util/file_sys.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace {

// Writes a colour in style sheet syntax with the alpha on a 0 to 255 scale: 0xff1f77c9 becomes
// "rgba(31,119,201,255)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Swallows the toolkit's tooltip events in a widget and every widget that is
// or will be put under it.
class TooltipBlocker : public QObject {
public:
    // The watched root is also the parent, so the blocker lives exactly as long as the widget and
    // nobody else has to delete it.
    explicit TooltipBlocker(QWidget* root) : QObject(root) { watch(root); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true ends delivery here, so the widget never gets to raise its own tooltip.
        // Enter and Leave still pass, which is why a NormalTooltip keeps working under a blocker.
        if (event->type() == QEvent::ToolTip) {
            return true;
        }
        // A new child may bring a subtree of its own, so it is watched whole. Once watched, it
        // reports later additions beneath itself, which covers any depth. Children that are not
        // widgets fail the cast and are skipped.
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
                watch(child);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget* widget)
    {
        // Installing the same filter twice only moves it to the front in Qt, so a widget that is
        // taken out and put back is not filtered twice.
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
};

} // namespace

QString BorderDecoration::styleSheetFor(const QString& objectName) const
{
    // The arguments fill the markers in ascending order, so their sequence must follow the
    // numbering. With the default decoration and the name "box" this starts "#box { border: 1px
    // solid rgba(222,222,222,255); border-radius: 4px;".
    return QStringLiteral("#%1 { border: %2px solid %3; border-radius: %4px; background: transparent; }")
        .arg(objectName)
        .arg(width)
        .arg(rgba(color))
        .arg(radius);
}

QColor WidgetSpec::listItemBackcolor(int index)
{
    // Even rows, counting from 0, are white and odd rows light grey.
    return index % 2 == 0 ? QColor(Qt::white) : QColor::fromRgba(0xfff4f5f5);
}

BorderDecoration WidgetSpec::borderDecoration(int radius)
{
    return BorderDecoration{borderColor(), 1, radius};
}

QFont WidgetSpec::textStyle(int pixelSize, int weight)
{
    // This is a copy, so the changes below leave the cached default font alone.
    QFont font = Themes::defaultTextStyle();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont WidgetSpec::listItemTextStyle()
{
    return textStyle(14, 400);
}

QFont WidgetSpec::normalTooltipTextStyle()
{
    return textStyle(15, 400);
}

QString WidgetSpec::defaultButtonStyle()
{
    const QColor primary = primaryColor();
    // Rules that match together are settled by the later one. A pressed button is usually hovered
    // too, so the pressed rule has to stay after the hover rule. The minimum sizes apply to the
    // content without padding: 64 px plus 16 px on either side makes a button at least 96 px wide.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                          " min-width: 64px; min-height: 35px; padding: 0 16px; }"
                          " QPushButton:hover { background: %2; }"
                          " QPushButton:pressed { background: %3; }"
                          " QPushButton:disabled { background: %4; color: %5; }")
        .arg(rgba(primary), rgba(primary.lighter(110)), rgba(primary.darker(115)),
             rgba(disabledFillColor()), rgba(QColor(Qt::gray)));
}

QString WidgetSpec::nonDefaultButtonStyle()
{
    const QSize mini = buttonMiniSize();
    QColor tint = primaryColor();
    tint.setAlpha(30);
    // The mini size is again the content's minimum, so with the padding the button is at least 80
    // + 2 * 16 = 112 px wide.
    return QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 5px;"
                          " min-width: %2px; min-height: %3px; padding: 0 16px; }"
                          " QPushButton:hover { background: %4; }"
                          " QPushButton:disabled { color: gray; }")
        .arg(rgba(nonDefaultButtonBackcolor()))
        .arg(mini.width())
        .arg(mini.height())
        .arg(rgba(menuItemHovercolor()));
}

QString WidgetSpec::normalMenuItemButtonStyle()
{
    return QStringLiteral("QPushButton { font-weight: 400; min-width: 24px; min-height: 40px; padding: 0 12px;"
                          " border: none; background: transparent; text-align: left; }"
                          " QPushButton:hover, QPushButton:pressed { background: %1; }")
        .arg(rgba(menuItemHovercolor()));
}

QString WidgetSpec::normalTextButtonStyle()
{
    // Both button classes are named, so the same sheet can be set on a push button or a tool
    // button.
    return QStringLiteral("QPushButton, QToolButton { font-weight: 400; color: black; padding: 1px 4px;"
                          " border: none; background: transparent; }"
                          " QPushButton:hover, QToolButton:hover { background: %1; }")
        .arg(rgba(menuItemHovercolor()));
}

QString WidgetSpec::normalIconButtonStyle()
{
    return QStringLiteral("QToolButton, QPushButton { padding: 2px; border: none; background: transparent; }"
                          " QToolButton:hover, QPushButton:hover { background: %1; }")
        .arg(rgba(menuItemHovercolor()));
}

QString WidgetSpec::textButtonStyle()
{
    return QStringLiteral("QPushButton { padding: 0; border: none; background: transparent; text-align: left; }");
}

QString WidgetSpec::checkBoxStyle()
{
    // The markers are filled by number, not by position, so %4 may stand before %3 and %2 may
    // appear twice. A box that is both checked and disabled takes its background from the last
    // rule but keeps the tick and border of the checked one.
    return QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px;"
                          " border: 1px solid %1; background: white; }"
                          " QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(%4); }"
                          " QCheckBox::indicator:disabled { background: %3; }")
        .arg(checkBoxBorderColor().name(), checkBoxColor().name(), disabledFillColor().name(),
             assetImage(QStringLiteral("check.svg")));
}

QString WidgetSpec::normalMenuStyle()
{
    return QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: %2px; padding: 4px 0; }"
                          " QMenu::item { min-height: 30px; padding: 0 12px; font-weight: 400; color: black; }"
                          " QMenu::item:selected { background: %3; }"
                          " QMenu::item:disabled { color: gray; }")
        .arg(rgba(borderColor()))
        .arg(normalBorderRadius())
        .arg(rgba(menuItemHovercolor()));
}

// The tooltip object becomes a child of the widget and is deleted with it. The widget itself is
// returned so that the call can be nested while building a layout. Calling this twice on one
// widget gives it two independent tooltips.
QWidget* WidgetSpec::normalTooltip(QWidget* child, const QString& message, int waitMilliseconds)
{
    new NormalTooltip(child, message, waitMilliseconds);
    return child;
}

QWidget* WidgetSpec::removeChildTooltip(QWidget* context, QWidget* child)
{
    Q_UNUSED(context);
    new TooltipBlocker(child);
    return child;
}

// ---- Themes ---------------------------------------------------------------

QFont Themes::defaultTextStyle()
{
    // Built once from the application font of that moment. Later changes to the application font
    // do not reach it.
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setPixelSize(14);
        return f;
    }();
    return font;
}

const QPalette& Themes::lightTheme()
{
    static const QPalette palette = [] {
        QPalette p(QColor(Qt::white));
        // Setting a role without a group writes it for all groups. The Disabled entries at the end
        // must therefore stay after these lines, or they would be overwritten.
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::Base, Qt::white);
        // Uses the odd row's shade, so item views alternate in the same colours as the kit's own
        // lists.
        p.setColor(QPalette::AlternateBase, WidgetSpec::listItemBackcolor(1));
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::ButtonText, Qt::black);
        p.setColor(QPalette::Button, WidgetSpec::nonDefaultButtonBackcolor());
        p.setColor(QPalette::Highlight, WidgetSpec::primaryColor());
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, WidgetSpec::primaryColor());
        p.setColor(QPalette::ToolTipBase, Qt::white);
        p.setColor(QPalette::ToolTipText, Qt::black);
        p.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
        p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::gray);
        p.setColor(QPalette::Disabled, QPalette::Base, WidgetSpec::disabledFillColor());
        return p;
    }();
    return palette;
}

void Themes::applyLightTheme()
{
    QApplication::setPalette(lightTheme());
    QApplication::setFont(defaultTextStyle());
    // QToolTip keeps a font and palette of its own, so it is set separately from the application.
    QToolTip::setFont(WidgetSpec::normalTooltipTextStyle());
    QToolTip::setPalette(lightTheme());
}

// ---- NormalTooltip --------------------------------------------------------

NormalTooltip::NormalTooltip(QWidget* child, QString message, int waitMilliseconds)
    : QObject(child), _child(child), _message(std::move(message)), _wait(waitMilliseconds), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("normalTooltip"));
    // One entry yields at most one popup; the timer does not fire again until the pointer enters
    // anew.
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &NormalTooltip::showPopup);
    child->setAttribute(Qt::WA_Hover);
    child->installEventFilter(this);
}

// The popup is a window without a parent, so nothing else would delete it. The guarded pointer is
// empty when it was never made or is already gone.
NormalTooltip::~NormalTooltip()
{
    if (_popup) {
        _popup->deleteLater();
    }
}

// Watches without consuming: apart from the toolkit's ToolTip event, everything goes on to the
// child.
bool NormalTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _child) {
        switch (event->type()) {
        case QEvent::Enter:
            // Starting a running timer restarts it, so the full wait counts from the latest entry.
            _timer->start(_wait);
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        // A child can be hidden with the pointer still over it; the popup, being a separate
        // window, would otherwise stay on screen.
        case QEvent::Hide:
            hidePopup();
            break;
        case QEvent::ToolTip:
            return true; // ours replaces the toolkit's
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void NormalTooltip::showPopup()
{
    // The state is checked again because the wait lies between the entry and this call.
    if (!_child->isVisible() || _message.isEmpty()) {
        return;
    }
    // Made on first showing and reused afterwards. The message has no setter, so the text set here
    // stays right.
    if (!_popup) {
        auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        _popup = label;
        label->setObjectName(QStringLiteral("normalTooltipPopup"));
        label->setText(_message);
        label->setFont(WidgetSpec::normalTooltipTextStyle());
        label->setStyleSheet(QStringLiteral("#normalTooltipPopup { background: white; color: black;"
                                             " border: 1px solid #dedede; border-radius: %1px; padding: 4px 8px; }")
                                  .arg(WidgetSpec::normalBorderRadius()));
        auto* shadow = new QGraphicsDropShadowEffect(label);
        shadow->setBlurRadius(7);
        shadow->setColor(Qt::gray);
        shadow->setOffset(0, 0);
        label->setGraphicsEffect(shadow);
    }
    // The size has to be settled before placing, since keptOnScreen calculates with it.
    _popup->adjustSize();
    QPoint at = QCursor::pos() + QPoint(0, 20);
    // When the pointer is no longer over the child, the popup goes 4 px below the child's lower
    // left corner instead of 20 px below the pointer.
    if (!_child->rect().contains(_child->mapFromGlobal(QCursor::pos()))) {
        at = _child->mapToGlobal(QPoint(0, _child->height() + 4));
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // No screen is found when the pointer's position lies outside all of them; the child's screen
    // then sets the limits.
    if (!screen) {
        screen = _child->screen();
    }
    if (screen) {
        at = keptOnScreen(at, _popup->size(), screen->availableGeometry(), QCursor::pos().y());
    }
    _popup->move(at);
    _popup->show();
}

QPoint NormalTooltip::keptOnScreen(QPoint wanted, QSize size, const QRect& screen, int pointerY)
{
    QPoint at = wanted;
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 px wide starting at
    // 0, a 200 px tooltip wanted at x = 1850 would end at 2050 and moves to 1720.
    if (at.x() + size.width() > screen.right() + 1) {
        at.setX(screen.right() + 1 - size.width());
    }
    // Applied after the right edge, so a tooltip wider than the screen keeps its beginning visible
    // and runs off on the right.
    at.setX(std::max(at.x(), screen.left()));
    if (at.y() + size.height() > screen.bottom() + 1) {
        // Flips above the pointer rather than sliding up, which could put the tooltip under it.
        // With the pointer at 1060 and a height of 30, the top lands at 1026.
        at.setY(pointerY - size.height() - 4);
    }
    at.setY(std::max(at.y(), screen.top()));
    return at;
}

// Stopping the timer also cancels a popup that is still waiting. The label is only hidden, ready
// for the next showing.
void NormalTooltip::hidePopup()
{
    _timer->stop();
    if (_popup) {
        _popup->hide();
    }
}

QString assetImage(const QString& fileName)
{
    // The folder is joined without adding a separator, so it must end in a slash, as the fallback
    // beside the executable does. The fallback serves while app.fileSys is not set.
    const QString dir = app.fileSys ? app.fileSys->getAssetsDir()
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/assets/");
    return dir + QStringLiteral("images/") + fileName;
}
