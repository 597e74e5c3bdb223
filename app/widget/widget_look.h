#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

// A bordered box: no fill, a line of the given colour, width and corner radius.
struct BorderDecoration {
    QColor color;
    int width = 1;
    int radius = 4;
    // The same box as a style-sheet rule for the widget with that object name.
    QString styleSheetFor(const QString& objectName) const;
};

// The one look of the application. Every value is fresh at each call; the
// sizes are pixels (the kit's point sizes are logical pixels, so fonts are
// made with setPixelSize). Style sheets are always set on the widget they
// style and selected by its object name or class, so that they never reach
// a child such as a terminal view.
class WidgetSpec {
public:
    static QColor primaryColor() { return QColor::fromRgba(0xff1f77c9); }
    static QSize buttonMiniSize() { return {80, 35}; }
    static int normalBorderRadius() { return 7; }
    static QColor menuItemHovercolor() { return QColor::fromRgba(0xffdeeaf3); }
    static QColor borderColor() { return QColor::fromRgba(0xffdedede); }
    static QColor dividerColor() { return QColor::fromRgba(0xffdedcdc); }
    static QColor listHoverBackcolor() { return QColor::fromRgba(0xffddedf8); }
    static QColor checkBoxBorderColor() { return QColor::fromRgba(0xffafafaf); }
    static QColor checkBoxColor() { return QColor::fromRgba(0xff3b88fd); }
    static QColor listSelectionBackcolor() { return QColor::fromRgba(0xffaad7f1); }
    static QColor listItemBackcolor(int index);
    static QColor listTitleBackcolor() { return QColor::fromRgba(0xfff5f5f5); }
    static QColor nonDefaultButtonBackcolor() { return QColor::fromRgba(0xfff5f5f5); }
    static QColor disabledFillColor() { return QColor::fromRgba(0xfff5f5f5); }
    static QColor listTitleSeparatorColor() { return QColor::fromRgba(0xffd6d6d6); }
    static QColor addButtonHovercolor() { return QColor::fromRgba(0xffeeeeee); }

    static BorderDecoration borderDecoration(int radius = 4);
    static QFont listItemTextStyle();
    static QFont normalTooltipTextStyle();
    // A font of the given pixel size and weight over the kit's default.
    static QFont textStyle(int pixelSize, int weight = 400);

    // Style sheets for one button (selectors name the button's class only).
    static QString defaultButtonStyle();
    static QString nonDefaultButtonStyle();
    static QString normalMenuItemButtonStyle();
    static QString normalTextButtonStyle();
    static QString normalIconButtonStyle();
    static QString textButtonStyle();
    // The kit's check box: a rounded 16 px box in checkBoxBorderColor,
    // filled with checkBoxColor and a white tick when checked.
    static QString checkBoxStyle();
    // The context menu: corner radius 7, entries of normalMenuItemButtonStyle.
    static QString normalMenuStyle();

    // The child with the kit's tooltip: the message shows once the pointer
    // has rested on the child for the wait, and hides when it leaves.
    static QWidget* normalTooltip(QWidget* child, const QString& message, int waitMilliseconds = 1000);
    // The child under which the toolkit's own tooltips never show; a
    // normalTooltip inside or around it still does.
    static QWidget* removeChildTooltip(QWidget* context, QWidget* child);
};

// The application-wide theme: made once, applied by the application's root.
class Themes {
public:
    // 14 px, everything else inherited.
    static QFont defaultTextStyle();
    static const QPalette& lightTheme();
    // Palette, default font and tooltip look of the whole application. Only
    // the palette and the font: no application-wide style sheet.
    static void applyLightTheme();
};

// The kit's tooltip on one widget (see WidgetSpec::normalTooltip).
class NormalTooltip : public QObject {
    Q_OBJECT
public:
    NormalTooltip(QWidget* child, QString message, int waitMilliseconds);
    ~NormalTooltip() override;

    QString message() const { return _message; }
    int waitMilliseconds() const { return _wait; }
    // The shown tooltip, or none.
    QWidget* popup() const { return _popup.data(); }

    // Where a tooltip of that size goes when it would be shown at `wanted`
    // below the pointer: moved left to end at the screen's right edge, and
    // above the pointer (`pointerY`) when it would run off the bottom.
    static QPoint keptOnScreen(QPoint wanted, QSize size, const QRect& screen, int pointerY);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPopup();
    void hidePopup();

    QWidget* _child;
    QString _message;
    int _wait;
    QTimer* _timer;
    QPointer<QWidget> _popup;
};

// The image of the assets folder's images/ with that file name.
QString assetImage(const QString& fileName);
