/*
 * Builds the shared dialog frames, message boxes, buttons, list rows and icons, and shows dialogs
 * as coroutines that a caller can await. A web failure travels from webExeptionMsgbox through
 * webMsgbox and msgBox to showDialogValue, which opens a DialogRoute around a NormalDialog.
 * Buttons made with closeWith pop a value into that route, and the value comes back along the same
 * chain as the awaited result. A route, dialog or context widget can be destroyed while a
 * coroutine is suspended, so these are held in a QPointer across the wait and checked afterwards.
 * The factories hand back heap widgets, which Qt frees with their parent once a layout has taken
 * them in.
 */
#include "widget/util_widgets.h"

#include "net/web_client.h"
#include "util/coro.h"
#include "view/util_functions.h"
#include "widget/tq/tq_controls.h"
#include "widget/widget_look.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QGuiApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int titleBarHeight = 36;
constexpr int boxContentMaxWidth = 480;

// The content area of a dialog: as large as its content, scrolling
// vertically once the window leaves less room.
class DialogScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The base class caps its hint at a multiple of the font height, so the content's own hint is
    // returned instead and a tall dialog opens at full height when the window has room.
    QSize sizeHint() const override
    {
        if (!widget()) {
            return QScrollArea::sizeHint();
        }
        QSize size = widget()->sizeHint();
        // A visible vertical bar takes its width from the viewport. Without this addition the
        // content would lose that strip, and NormalDialog switches horizontal scrolling off, so it
        // could not be reached.
        size.rwidth() += verticalScrollBar()->isVisible() ? verticalScrollBar()->sizeHint().width() : 0;
        return size;
    }
    // The width may not shrink below the content's, but the height may drop to 60 px, after which
    // the bar takes over: content 300 px high gives a minimum of 60, content 40 px high keeps 40.
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        return {hint.width(), std::min(hint.height(), 60)};
    }

protected:
    // A content that changes its layout (a dialog switching screens) asks
    // for a new size; without this the box keeps its first height and scrolls.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // QScrollArea installs itself as event filter on the widget given to setWidget(), so the
        // content's layout requests arrive here without further wiring. updateGeometry() makes the
        // outer layout ask sizeHint() again. The base filter must still run afterwards, because it
        // follows the widget's resizes.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

// The round close button of a title bar: a white cross, tinted red on hover.
class CloseButton : public QPushButton {
public:
    CloseButton()
    {
        setObjectName(QStringLiteral("dialogClose"));
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button when the pointer enters or leaves. paintEvent reads
        // underMouse() afresh on each paint, so the red disc depends on these repaints to appear
        // and vanish.
        setAttribute(Qt::WA_Hover);
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor red(Qt::red);
            red.setAlphaF(0.4);
            p.setBrush(red);
            p.setPen(Qt::NoPen);
            p.drawEllipse(rect());
        }
        // A 20 px cross glyph: its strokes span the inner 10 px.
        const QPointF c = QRectF(rect()).center();
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
    }
};

// A drawn glyph of `size` px: an expand-more or expand-less chevron, or a plus.
QPixmap glyph(const QString& kind, int size, const QColor& color)
{
    // The pixmap is allocated in device pixels but painted in logical ones, which keeps it sharp
    // on scaled screens: size 16 at a ratio of 2 gives a 32 x 32 buffer with coordinates still
    // running from 0 to 16.
    const qreal dpr = qGuiApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new QPixmap holds undefined pixels, so it must be cleared before strokes are drawn that
    // cover only part of it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the glyph: 2 px at size 16, 2.25 px at size 18.
    p.setPen(QPen(color, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    // The points are fractions of the size, with y growing downwards. At size 16, "more" runs from
    // about (4.3, 6.1) down to (8, 9.9) and up to (11.7, 6.1); "less" mirrors it. Any kind other
    // than these two draws the plus, so a misspelt kind gives no error.
    if (kind == QLatin1String("more")) {
        p.drawPolyline(QPolygonF{{s * 0.27, s * 0.38}, {s * 0.5, s * 0.62}, {s * 0.73, s * 0.38}});
    } else if (kind == QLatin1String("less")) {
        p.drawPolyline(QPolygonF{{s * 0.27, s * 0.62}, {s * 0.5, s * 0.38}, {s * 0.73, s * 0.62}});
    } else {
        p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
    }
    return pixmap;
}

QLabel* glyphLabel(const QString& kind, int size, const QColor& color, const QString& name)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setPixmap(glyph(kind, size, color));
    label->setFixedSize(size, size);
    return label;
}

QWidget* svgIcon(const QString& fileName, int size, const QString& name)
{
    auto* icon = new QSvgWidget(assetImage(fileName));
    icon->setObjectName(name);
    icon->setFixedSize(size, size);
    return icon;
}

} // namespace

// Lays out the icon and either the child or a text label. A given child takes the label's place,
// and the text is then not shown. The icon may be null; its width and the 10 px gap then go to the
// text.
QWidget* UtilWidgets::messageContent(QWidget* icon, const QString& text, QWidget* child)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("msgBoxContent"));
    content->setMaximumWidth(boxContentMaxWidth);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (icon) {
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addSpacing(10);
    }
    if (child) {
        row->addWidget(child, 1);
    } else {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("msgBoxText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(Themes::defaultTextStyle());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // With a 36 px icon, 46 px are taken, so the text may be at most 480 - 46 = 434 px wide;
        // without an icon it gets the full 480.
        const int iconSpace = icon ? icon->width() + 10 : 0;
        label->setMaximumWidth(boxContentMaxWidth - iconSpace);
        // A word-wrapping QLabel prefers a compact block and would break even a short text into
        // several lines. Measuring the text unwrapped in a huge rectangle gives its widest line,
        // and that becomes the minimum width: a 200 px line asks for 202 and stays whole, while a
        // 900 px line is held at the limit and wraps.
        const int natural = label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, text).width() + 2;
        label->setMinimumWidth(std::min(natural, boxContentMaxWidth - iconSpace));
        row->addWidget(label, 1);
    }
    return content;
}

// Returns a handler that closes the route with the given value. The value is copied into the
// handler, and the QPointer turns null when the route is destroyed, so a handler that outlives its
// dialog does nothing.
std::function<void()> UtilWidgets::closeWith(DialogRoute* route, QVariant value)
{
    QPointer<DialogRoute> guard(route);
    return [guard, value] {
        if (guard) {
            guard->pop(value);
        }
    };
}

// ---- NormalDialog ---------------------------------------------------------

NormalDialog::NormalDialog(DialogRoute* context, QWidget* content, const QString& title,
                           const QList<QWidget*>& actions, std::function<void()> onPressedClose)
{
    // Stacks the title bar, the scrolling content and, if there are actions, a button row. The
    // dialog adopts the content and the action widgets through its layouts. Only the scroll area
    // has a stretch factor, so the bar and the buttons stay in place while the content scrolls.
    setObjectName(QStringLiteral("normalDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("dialogTitleBar"));
    bar->setFixedHeight(titleBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 6, 0);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(WidgetSpec::textStyle(15));
    titleLabel->setStyleSheet(QStringLiteral("#dialogTitle { color: white; }"));
    barRow->addWidget(titleLabel, 1);
    _close = new CloseButton;
    barRow->addWidget(_close);
    QPointer<DialogRoute> route(context);
    // A given onPressedClose replaces the default pop, so it has to close the route itself. msgBox
    // passes a closeWith handler here that answers false.
    connect(_close, &QPushButton::clicked, this, [route, onPressedClose] {
        if (onPressedClose) {
            onPressedClose();
        } else if (route) {
            route->pop();
        }
    });
    column->addWidget(bar);

    auto* scroll = new DialogScrollArea;
    scroll->setObjectName(QStringLiteral("dialogContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A frame around the controls, not a stop on the Tab round.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the padded widget follow the viewport's width, which wrapping labels need to break
    // their lines to fit, as there is no horizontal scrolling.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("#dialogContent { background: transparent; }"));
    auto* padded = new QWidget;
    padded->setObjectName(QStringLiteral("dialogContentPadding"));
    padded->setAutoFillBackground(false);
    auto* paddedLayout = new QVBoxLayout(padded);
    // With actions, 12 px here and the 4 px top margin of the button row make a 16 px gap above
    // the buttons. Without them, the 28 px is the whole space below the content.
    paddedLayout->setContentsMargins(20, 20, 20, actions.isEmpty() ? 28 : 12);
    paddedLayout->addWidget(content);
    scroll->setWidget(padded);
    scroll->viewport()->setAutoFillBackground(false);
    // The content has to stay see-through, because paintEvent draws the white body on the dialog
    // itself. setWidget() turns autoFillBackground on for the widget it takes, so this style is
    // applied after that call.
    padded->setStyleSheet(QStringLiteral("#dialogContentPadding { background: transparent; }"));
    column->addWidget(scroll, 1);

    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 4, 20, 16);
        row->setSpacing(10);
        row->addStretch(1);
        for (QWidget* action : actions) {
            row->addWidget(action);
        }
        // The row has no parent widget until it joins the column; this call is what makes the
        // action buttons children of the dialog.
        column->addLayout(row);
    }
}

// Paints the white rounded body first and the title bar over it. The dialog's own painting
// supplies both backgrounds, so the bar and content widgets above it must not fill theirs.
void NormalDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int r = WidgetSpec::normalBorderRadius();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(outline, Qt::white);
    // The title bar: upper corners rounded, lower corners square.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, width(), titleBarHeight), r, r);
    p.fillPath(bar, WidgetSpec::primaryColor());
    // Squares off the bar's lower corners by filling it again from y = r to the bottom edge, which
    // leaves only the upper arcs visible. With r = 4 this strip is 32 px high.
    p.fillRect(QRectF(0, r, width(), titleBarHeight - r), WidgetSpec::primaryColor());
}

// ---- DialogItems ----------------------------------------------------------

DialogItems::DialogItems(const QList<DialogItem>& items, int rowHeight, int labelWidth, QWidget* parent)
    : QWidget(parent)
{
    // Puts one item in each grid row: a label cell of fixed width on the left and a value cell
    // that takes the remaining width. A ready-made labelWidget is used in place of the label text,
    // and a missing value leaves an empty cell that keeps the row height.
    setObjectName(QStringLiteral("dialogItems"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, labelWidth);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < items.size(); ++i) {
        const DialogItem& item = items.at(i);
        QWidget* label = item.labelWidget;
        if (!label) {
            // A text wider than its column is cut with an ellipsis (the
            // whole text in a tooltip), never clipped at its start.
            auto* text = new ElidedLabel(item.label);
            text->setObjectName(QStringLiteral("dialogItemText"));
            text->setFont(Themes::defaultTextStyle());
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The 5 px is the label cell's right margin, so the limit is the room the text really
            // has: in a 100 px column, text wider than 95 px is cut and gets the tooltip.
            if (text->fontMetrics().horizontalAdvance(item.label) > labelWidth - 5) {
                text->setToolTip(item.label);
            }
            label = text;
        }
        auto* labelCell = new QWidget;
        labelCell->setObjectName(QStringLiteral("dialogItemLabel"));
        labelCell->setFixedSize(labelWidth, rowHeight);
        auto* labelRow = new QHBoxLayout(labelCell);
        labelRow->setContentsMargins(0, 0, 5, 0);
        // An alignment passed to addWidget() keeps a widget at its preferred size. The elided
        // label has to fill the cell instead, so that its width is the room it cuts the text to,
        // and it aligns the text itself. Other widgets keep their size and are pushed to the right
        // edge.
        if (qobject_cast<ElidedLabel*>(label)) {
            labelRow->addWidget(label, 1);
        } else {
            labelRow->addWidget(label, 1, Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addWidget(labelCell, i, 0);

        auto* valueCell = new QWidget;
        valueCell->setObjectName(QStringLiteral("dialogItemValue"));
        valueCell->setFixedHeight(rowHeight);
        auto* valueRow = new QHBoxLayout(valueCell);
        valueRow->setContentsMargins(5, 0, 0, 0);
        if (item.value) {
            // A control that wants the width (a text field) gets the rest of
            // the row; any other sits at the left.
            const bool expands = item.value->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            // Leaving out a horizontal alignment lets the control fill the row's width; with
            // AlignLeft it keeps its preferred width.
            valueRow->addWidget(item.value, 1, expands ? Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        }
        grid->addWidget(valueCell, i, 1);
        grid->setRowMinimumHeight(i, rowHeight);
    }
}

// ---- ListItem -------------------------------------------------------------

ListItem::ListItem(int index, bool selected, QWidget* child, QWidget* parent)
    : QWidget(parent), _index(index), _selected(selected), _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("listItem"));
    setAttribute(Qt::WA_Hover);
    // Set directly rather than through animateTo(), so a new row shows its resting colour at once
    // instead of fading in. The later fades start from this value.
    _back = targetColor();
    _animation->setDuration(200);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setBackColor(v.value<QColor>()); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (child) {
        row->addWidget(child);
    }
}

void ListItem::setBackColor(const QColor& color)
{
    _back = color;
    update();
}

// Selection wins over hover, so a selected row keeps its colour under the pointer. The resting
// colour depends on the row's index.
QColor ListItem::targetColor() const
{
    if (_selected) {
        return WidgetSpec::listSelectionBackcolor();
    }
    return _hovered ? WidgetSpec::listHoverBackcolor() : WidgetSpec::listItemBackcolor(_index);
}

// Fades from the colour now on screen, not from the previous target. When the pointer leaves
// halfway through a fade, the row turns back from the shade it has reached without a jump.
void ListItem::animateTo(const QColor& color)
{
    _animation->stop();
    _animation->setStartValue(_back);
    _animation->setEndValue(color);
    _animation->start();
}

void ListItem::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), _back);
}

void ListItem::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    animateTo(targetColor());
    QWidget::enterEvent(event);
}

void ListItem::leaveEvent(QEvent* event)
{
    _hovered = false;
    animateTo(targetColor());
    QWidget::leaveEvent(event);
}

// Taps count on release. Qt sends the release to the widget that was pressed even if the pointer
// has since moved off it, so the rectangle check lets the user cancel a tap by dragging away.
// Callbacks that are not set are skipped.
void ListItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    if (event->button() == Qt::LeftButton && onTap) {
        onTap(_index);
    } else if (event->button() == Qt::RightButton && onRightTap) {
        onRightTap(event->globalPosition().toPoint(), _index);
    }
}

// Qt delivers a double click as press, release, double click, release. The releases on either side
// still go to mouseReleaseEvent, so onTap runs both before and after onDoubleTap and must tolerate
// being repeated.
void ListItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onDoubleTap) {
        onDoubleTap(_index);
    }
}

// ---- UtilWidgets ----------------------------------------------------------

QCoro::Task<QVariant> UtilWidgets::showDialogValue(DialogBuilder builder, QWidget* context,
                                                   DialogRoute::Options options)
{
    // The route has to exist before the builder runs, because the builder binds its buttons to it,
    // and the content has to be in place before open() shows it. The QPointer reveals afterwards
    // whether the route survived the wait.
    QPointer<DialogRoute> route = new DialogRoute(context, options);
    route->setContent(builder(route.data()));
    route->open();
    auto finished = qCoro(route.data(), &QDialog::finished);
    co_await std::move(finished);
    QVariant value;
    // The value is read before the route is given up. deleteLater() leaves the destruction to the
    // event loop, so the dialog is not torn down beneath its own finished signal. If the route is
    // already gone, the caller gets an invalid QVariant.
    if (route) {
        value = route->value();
        route->deleteLater();
    }
    co_return value;
}

// Awaits a dialog that the caller made and gives its result code, or Rejected when the dialog was
// destroyed during the wait. The dialog is not deleted here; that stays with the caller.
QCoro::Task<int> UtilWidgets::normalShowDialog(QDialog* dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    auto finished = qCoro(dialog, &QDialog::finished);
    const int code = co_await std::move(finished);
    co_return guard ? code : int(QDialog::Rejected);
}

// Puts the success icon beside a column that starts with the title, and returns that column so the
// caller can add further lines below it. The content must not have a layout yet, since a widget
// accepts only one.
QVBoxLayout* UtilWidgets::successColumn(QWidget* content, const QString& title, int titleSize, const QString& titleName,
                                        int spacing)
{
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(successfulIcon(), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(spacing);
    auto* head = new QLabel(title);
    head->setObjectName(titleName);
    head->setFont(WidgetSpec::textStyle(titleSize, 700));
    texts->addWidget(head);
    row->addLayout(texts, 1);
    return texts;
}

QWidget* UtilWidgets::normalDialog(DialogRoute* context, QWidget* content, const QString& title,
                                   const QList<QWidget*>& actions, std::function<void()> onPressedClose)
{
    return new NormalDialog(context, content, title, actions, std::move(onPressedClose));
}

QPushButton* UtilWidgets::defaultButton(std::function<void()> onPressed, const QString& title)
{
    auto* button = new QPushButton(title);
    button->setProperty("kitButton", QStringLiteral("default"));
    button->setStyleSheet(WidgetSpec::defaultButtonStyle());
    button->setFont(Themes::defaultTextStyle());
    button->setCursor(Qt::PointingHandCursor);
    // Enter is the layer's to give (DialogRoute): the toolkit's own default
    // juggling would move it to whichever button last had the focus.
    button->setAutoDefault(false);
    // An empty callback gives a disabled button, so a caller greys a button out by passing none.
    // nonDefaultButton follows the same rule.
    button->setEnabled(bool(onPressed));
    if (onPressed) {
        // The button is also the context object, so the connection and the copied callback end
        // with it.
        QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
    }
    return button;
}

QPushButton* UtilWidgets::nonDefaultButton(QWidget* context, std::function<void()> onPressed, const QString& title)
{
    Q_UNUSED(context);
    auto* button = new QPushButton(title);
    button->setProperty("kitButton", QStringLiteral("nonDefault"));
    button->setStyleSheet(WidgetSpec::nonDefaultButtonStyle());
    button->setFont(Themes::defaultTextStyle());
    button->setMinimumSize(WidgetSpec::buttonMiniSize());
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setEnabled(bool(onPressed));
    if (onPressed) {
        QObject::connect(button, &QPushButton::clicked, button, [onPressed] { onPressed(); });
    }
    return button;
}

// Cancel comes first and the confirming button last, the order in which NormalDialog lays its
// actions out from left to right. An empty callback greys out its button.
QList<QWidget*> UtilWidgets::okCancelButtons(QWidget* context, std::function<void()> onCancel,
                                             std::function<void()> onOk, const QString& ok)
{
    return {nonDefaultButton(context, std::move(onCancel)), defaultButton(std::move(onOk), ok)};
}

// The match is exact and case-sensitive. Any other title gives an empty name, and msgBox then
// shows no icon and leaves the text the full width.
QString UtilWidgets::titleIcon(const QString& title)
{
    if (title == QLatin1String("Information")) {
        return QStringLiteral("info.svg");
    }
    if (title == QLatin1String("Warning")) {
        return QStringLiteral("warning.svg");
    }
    if (title == QLatin1String("Error")) {
        return QStringLiteral("error.svg");
    }
    return {};
}

// Shows a message and awaits the answer. The builder captures the text and options by value,
// because it is moved into another coroutine and must not refer to this call's locals.
QCoro::Task<bool> UtilWidgets::msgBox(QWidget* context, QString text, MsgBoxOptions options)
{
    DialogBuilder builder = [text, options](DialogRoute* route) -> QWidget* {
        const QString iconFile = titleIcon(options.title);
        QWidget* icon = iconFile.isEmpty() ? nullptr : svgIcon(iconFile, 36, QStringLiteral("msgBoxIcon"));
        QList<QWidget*> buttons;
        auto answer = [route](bool value) { return closeWith(route, value); };
        // Custom actions take precedence over yesno, and with neither there is a single confirming
        // button. Custom actions have to close the route themselves, with a value that converts to
        // true for a positive answer.
        if (options.actions) {
            buttons = options.actions(route);
        } else if (options.yesno) {
            buttons = {nonDefaultButton(route, answer(false), QStringLiteral("No")),
                       defaultButton(answer(true), QStringLiteral("Yes"))};
        } else {
            buttons = {defaultButton(answer(true))};
        }
        auto* frame = normalDialog(route, messageContent(icon, text, options.child), options.title, buttons,
                                   answer(false));
        frame->setObjectName(QStringLiteral("msgBox"));
        return frame;
    };
    auto shown = showDialogValue(std::move(builder), context, DialogRoute::Options{});
    const QVariant value = co_await std::move(shown);
    // Only a valid value that converts to true counts as yes. The close button pops false, and a
    // route destroyed without an answer yields an invalid value, so both end as no.
    co_return value.isValid() && value.toBool();
}

QCoro::Task<> UtilWidgets::webMsgbox(QWidget* context, QString text, WebRsp reply)
{
    // The log-out below suspends this coroutine, and the widget may be destroyed meanwhile. The
    // message box is therefore opened on guard.data(), which is null in that case, rather than on
    // the raw pointer.
    QPointer<QWidget> guard(context);
    QString message;
    if (reply.httpStatus == 401) {
        // The server no longer knows the session: log out first, once; that
        // log-out reports its own failure without this rule.
        auto logout = UtilFunctions::logout(context, true);
        co_await std::move(logout);
        message = reply.errorText();
    } else {
        // The caller's text says what failed and the reply says why, on a line of its own: "Save
        // failed" with the error "timeout" shows as two lines. After a 401 the caller's text is
        // left out and only the reply's error is shown.
        message = text + QLatin1Char('\n') + reply.errorText();
    }
    MsgBoxOptions options;
    options.title = QStringLiteral("Error");
    auto box = msgBox(guard.data(), message, options);
    co_await std::move(box);
}

// Reduces an exception to a reply and passes it to webMsgbox, so a 401 inside an attached reply
// still leads to the log-out. An empty text falls back to the exception's description.
QCoro::Task<> UtilWidgets::webExeptionMsgbox(QWidget* context, QString text, WebExeption exception)
{
    const QString shown = text.isEmpty() ? exception.description : text;
    // A thrown failure may come without a result: its own text is then the error.
    WebRsp reply;
    if (exception.rsp) {
        reply = *exception.rsp;
    } else {
        reply.error = exception.error;
    }
    auto box = webMsgbox(context, shown, reply);
    co_await std::move(box);
}

QWidget* UtilWidgets::normalBorder(QWidget* child)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("normalBorder"));
    // The style is written for the box's object name, so the name has to be set first; changing it
    // later would detach the border.
    box->setStyleSheet(WidgetSpec::borderDecoration().styleSheetFor(box->objectName()));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(child);
    return box;
}

QWidget* UtilWidgets::normalAddButton(QWidget* context, std::function<void()> onTap)
{
    Q_UNUSED(context);
    auto* button = new QPushButton(QStringLiteral("Add"));
    button->setObjectName(QStringLiteral("normalAddButton"));
    button->setIcon(QIcon(glyph(QStringLiteral("plus"), 18, WidgetSpec::primaryColor())));
    button->setFont(Themes::defaultTextStyle());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("#normalAddButton { color: %1; border: none; border-radius: 4px;"
                                         " padding: 2px 4px 2px 2px; background: transparent; }"
                                         " #normalAddButton:hover { background: %2; }")
                              .arg(WidgetSpec::primaryColor().name(), WidgetSpec::addButtonHovercolor().name()));
    // Unlike defaultButton, this button stays enabled without a callback, so the check is made at
    // each click.
    QObject::connect(button, &QPushButton::clicked, button, [onTap] {
        if (onTap) {
            onTap();
        }
    });
    return button;
}

QWidget* UtilWidgets::successfulIcon()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(2, 0, 0, 0);
    row->addWidget(svgIcon(QStringLiteral("successful.svg"), 48, QStringLiteral("successfulIcon")));
    return box;
}

QWidget* UtilWidgets::searchIcon()
{
    constexpr int size = 20;
    const qreal dpr = qGuiApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        // Only the shape of the picture matters. SourceIn then replaces its colours with gray and
        // keeps its alpha: a half-transparent edge pixel becomes half-transparent gray, and empty
        // areas stay empty. The enclosing block ends the painter before the pixmap goes to the
        // label.
        QSvgRenderer(assetImage(QStringLiteral("find.svg"))).render(&p, QRectF(0, 0, size, size));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, size, size), Qt::gray);
    }
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(2, 0, 0, 0);
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("searchIcon"));
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    row->addWidget(label);
    return box;
}

QLabel* UtilWidgets::dropdownIcon(std::optional<QColor> color)
{
    // Without a colour the chevron is black at an alpha of 138 out of 255, about 54 % opaque;
    // dropupIcon uses the same shade, so the two match when swapped.
    return glyphLabel(QStringLiteral("more"), 16, color.value_or(QColor(0, 0, 0, 138)), QStringLiteral("dropdownIcon"));
}

QLabel* UtilWidgets::dropupIcon()
{
    return glyphLabel(QStringLiteral("less"), 16, QColor(0, 0, 0, 138), QStringLiteral("dropupIcon"));
}

ListItem* UtilWidgets::normalListItem(int index, std::function<void(int)> onTap, bool selected, QWidget* child)
{
    auto* item = new ListItem(index, selected, child);
    item->onTap = std::move(onTap);
    return item;
}

// Extends normalListItem with the double-click and right-click callbacks. Note the argument order:
// onDoubleTap comes before onRightTap and onTap. Any of them may be empty, as ListItem checks
// before calling.
ListItem* UtilWidgets::menuListItem(int index, std::function<void(int)> onDoubleTap,
                                    std::function<void(QPoint, int)> onRightTap, std::function<void(int)> onTap,
                                    bool selected, QWidget* child)
{
    ListItem* item = normalListItem(index, std::move(onTap), selected, child);
    item->onDoubleTap = std::move(onDoubleTap);
    item->onRightTap = std::move(onRightTap);
    return item;
}

QWidget* UtilWidgets::listItemText(const QString& text)
{
    auto* label = new ElidedLabel(text);
    label->setObjectName(QStringLiteral("listItemText"));
    label->setFont(WidgetSpec::listItemTextStyle());
    if (!text.isEmpty()) {
        WidgetSpec::normalTooltip(label, text, 2000);
    }
    return label;
}

QWidget* UtilWidgets::normalListTitle(const QStringList& titles, const QList<int>& flexes)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("normalListTitle"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("listTitleBar"));
    bar->setStyleSheet(QStringLiteral("#listTitleBar { background: %1; border-radius: 3px; }")
                           .arg(WidgetSpec::listTitleBackcolor().name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* title = new QLabel(titles.at(i));
        title->setObjectName(QStringLiteral("listTitleText"));
        title->setFont(WidgetSpec::textStyle(14, 700));
        // A column without an entry in flexes gets a stretch of 1: three titles with flexes {2, 1}
        // share the width 2:1:1.
        row->addWidget(title, i < flexes.size() ? flexes.at(i) : 1);
        // Separators stand only between titles. Each takes 1 px plus a 10 px gap and the last
        // title is followed by 5 px, so three titles use 2 x 11 + 5 = 27 px before the stretch
        // factors divide the rest. Rows meant to line up with the header have to allow for these
        // fixed widths.
        if (i + 1 < titles.size()) {
            auto* line = new QFrame;
            line->setObjectName(QStringLiteral("listTitleSeparator"));
            line->setFixedSize(1, 28);
            line->setStyleSheet(QStringLiteral("#listTitleSeparator { background: %1; }")
                                    .arg(WidgetSpec::listTitleSeparatorColor().name()));
            row->addWidget(line);
            row->addSpacing(10);
        } else {
            row->addSpacing(5);
        }
    }
    column->addWidget(bar);
    auto* under = new QFrame;
    under->setObjectName(QStringLiteral("listTitleUnderline"));
    under->setFixedHeight(1);
    under->setStyleSheet(
        QStringLiteral("#listTitleUnderline { background: %1; }").arg(WidgetSpec::borderColor().name()));
    column->addWidget(under);
    return header;
}
