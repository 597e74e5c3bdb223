/*
 * Lets the user tick open sessions in a pop-up list and returns the edited choice to a waiting
 * coroutine. pick pushes a route holding the view, which works on its own copy, _info. A tick
 * changes _info through setSession or setAll and then rebuilds the rows, so the boxes are drawn
 * from the choice and never the other way round. Changes in the manager's session list lead to the
 * same rebuild, but deferred. After the first show the box is measured, its rows get a common
 * width and it slides up; a press outside pops the route with _info.
 */
#include "view/view_select_connection.h"

#include "app.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "util/string_helper.h"
#include "view/home_tab_view.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/widget_look.h"

#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The white box: it takes every press inside it, so that only a press on
// the layer around it closes the picker.
class PickerBox : public QWidget {
public:
    explicit PickerBox(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("selectConnectionBox"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 60));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), WidgetSpec::normalBorderRadius(), WidgetSpec::normalBorderRadius());
        painter.fillPath(path, Qt::white);
    }
    // An accepted press is not passed on to the parent, whose own handler would close the picker.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// One row of the list, highlighted while the pointer is over it. A click
// on its free space does nothing.
class PickerRow : public QWidget {
public:
    PickerRow(QWidget* content, int left, int right)
    {
        setObjectName(QStringLiteral("selectConnectionRow"));
        // Makes the toolkit repaint the row when the pointer enters or leaves; paintEvent relies
        // on that to add and remove the highlight.
        setAttribute(Qt::WA_Hover);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(left, 0, right, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (underMouse()) {
            QPainter(this).fillRect(rect(), WidgetSpec::listSelectionBackcolor());
        }
    }
};

// Without a connection manager the list is empty, and the picker then shows just its "All
// Connections" row.
QList<Connection*> openSessions()
{
    return app.connectionMgr ? app.connectionMgr->connections() : QList<Connection*>();
}

QLabel* sessionIcon(const ConnectionData& data)
{
    auto* icon = new QLabel;
    if (data.isLocal) {
        icon->setPixmap(QIcon(assetImage(QStringLiteral("to_unmanaged_device.svg"))).pixmap(20, 20));
        icon->setFixedSize(20, 20);
    } else {
        // With no icon manager the image is null and the label stays blank, yet it keeps its 25 x
        // 25 size so that the name beside it does not shift.
        const QImage image = app.deviceIconMgr ? app.deviceIconMgr->getImageBySubType(data.subType, 25, 25) : QImage();
        icon->setPixmap(QPixmap::fromImage(image));
        icon->setFixedSize(25, 25);
    }
    icon->setObjectName(QStringLiteral("sessionIcon"));
    return icon;
}

} // namespace

SelectConnectionView::SelectConnectionView(DialogRoute* route, QPoint anchor, SelectConnectionInfo info,
                                           QWidget* parent)
    : QWidget(parent), _route(route), _anchor(anchor), _info(std::move(info))
{
    setObjectName(QStringLiteral("selectConnectionView"));
    // The layer itself stays transparent: the window shows through around the box.
    setAttribute(Qt::WA_NoSystemBackground);
    _box = new PickerBox(this);
    auto* layout = new QVBoxLayout(_box);
    layout->setContentsMargins(boxPadding, boxPadding, boxPadding, boxPadding);
    layout->setSpacing(0);
    // Keeps the box at the size its layout asks for, so it grows and shrinks with the rows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The top-left corner starts at the anchor; measureAndRise later lifts the box by its own
    // height.
    _box->move(_anchor);
    if (app.connectionMgr) {
        connect(app.connectionMgr->listNotifier, &ChangeNotifier::changed, this, &SelectConnectionView::scheduleRebuild);
    }
    rebuild();
}

SelectConnectionView::~SelectConnectionView() = default;

// The position and the choice are taken by value because the coroutine is suspended while the
// picker is open, and the caller's objects may be gone by then.
QCoro::Task<SelectConnectionInfo> SelectConnectionView::pick(QWidget* context, QPoint anchor, SelectConnectionInfo info)
{
    const SelectConnectionInfo start = info;
    auto shown = PopupPageRoute::push(context, [anchor, info](DialogRoute* route) -> QWidget* {
        return new SelectConnectionView(route, anchor, info);
    });
    const QVariant value = co_await std::move(shown);
    // If the route ends with anything but a SelectConnectionInfo, the edits are dropped and the
    // choice comes back as it was passed in.
    co_return value.canConvert<SelectConnectionInfo>() ? value.value<SelectConnectionInfo>() : start;
}

QList<TextCheckBox*> SelectConnectionView::checkBoxes() const
{
    // Searches _rows and not _box: after a rebuild the box still holds the hidden old rows until
    // they are deleted.
    return _rows ? _rows->findChildren<TextCheckBox*>() : QList<TextCheckBox*>();
}

// With a and b open, the ids {a, b, x} count as all and {a} does not. When no session is open, a
// choice that still holds an old id counts as all too.
bool SelectConnectionView::isAllChecked(const SelectConnectionInfo& info)
{
    if (info.uniqueIds.isEmpty()) {
        return false;
    }
    // Ids of sessions closed since the choice was made do not count.
    const QList<Connection*> sessions = openSessions();
    return std::all_of(sessions.cbegin(), sessions.cend(), [&info](const Connection* connection) {
        return info.uniqueIds.contains(connection->connectionData.uniqueId());
    });
}

// New ids go to the end, so unticking and reticking a in [a, b] gives [b, a]. Repeating a tick
// leaves the order alone.
void SelectConnectionView::setSession(SelectConnectionInfo& info, const QString& uniqueId, bool checked)
{
    if (checked) {
        if (!info.uniqueIds.contains(uniqueId)) {
            info.uniqueIds.append(uniqueId);
        }
    } else {
        info.uniqueIds.removeAll(uniqueId);
    }
}

void SelectConnectionView::setAll(SelectConnectionInfo& info, bool checked)
{
    // Clearing first also removes ids of closed sessions and the earlier tick order: with a, b and
    // c open, [c, x] becomes [a, b, c].
    info.uniqueIds.clear();
    if (checked) {
        for (const Connection* connection : openSessions()) {
            info.uniqueIds.append(connection->connectionData.uniqueId());
        }
    }
}

void SelectConnectionView::scheduleRebuild()
{
    // The manager notifies from inside its own list changes: build once the
    // change is complete.
    if (_rebuildPending) {
        return;
    }
    _rebuildPending = true;
    // Any number of notifications before the timer fires lead to one rebuild. With this as the
    // context, the timer does nothing if the view has been destroyed.
    QTimer::singleShot(0, this, [this] {
        // Reset before rebuilding, so that a change arriving from then on is scheduled again.
        _rebuildPending = false;
        rebuild();
    });
}

void SelectConnectionView::rebuild()
{
    // The check box that reported the change is still inside its own event
    // handler: the old rows go once control is back in the event loop. Every
    // check box is made anew with the tick the choice gives it.
    if (_rows) {
        // Hidden at once because a layout leaves hidden widgets out of its size; otherwise the box
        // would have room for old and new rows together until the deletion.
        _rows->hide();
        _rows->deleteLater();
    }
    _rows = new QWidget(_box);
    _rows->setObjectName(QStringLiteral("selectConnectionRows"));
    auto* column = new QVBoxLayout(_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* all = new TextCheckBox(QStringLiteral("All Connections"), isAllChecked(_info), [this](bool checked) {
        setAll(_info, checked);
        rebuild();
    });
    all->setObjectName(QStringLiteral("allConnections"));
    // No width is forced before the measurement, so the first rows take their natural size, from
    // which the common width is derived.
    if (_rowWidth > 0) {
        all->setFixedWidth(_rowWidth);
    }
    column->addWidget(new PickerRow(all, 0, 0));
    for (const Connection* connection : openSessions()) {
        column->addWidget(sessionRow(connection));
    }
    _box->layout()->addWidget(_rows);
    // A child added to a parent already on screen starts hidden, so it is shown before adjustSize
    // for its size to count.
    _rows->show();
    _box->adjustSize();
}

// The callback captures the id and not the connection, because the session may be closed while its
// row is still on screen.
QWidget* SelectConnectionView::sessionRow(const Connection* connection)
{
    const ConnectionData& data = connection->connectionData;
    const QString uniqueId = data.uniqueId();
    auto* box = new TextCheckBox(StringHelper::ellipses(data.name, maxNameLength), _info.uniqueIds.contains(uniqueId),
                                 [this, uniqueId](bool checked) {
                                     setSession(_info, uniqueId, checked);
                                     rebuild();
                                 },
                                 true, sessionIcon(data));
    box->setObjectName(QStringLiteral("sessionCheck"));
    box->setProperty("uniqueId", uniqueId);
    WidgetSpec::normalTooltip(box, HomeTabView::getTabTooltip(connection));
    auto* row = new PickerRow(box, rowIndentLeft, rowIndentRight);
    if (_rowWidth > 0) {
        // The width applies to the row with its indents, so the check box has 35 pixels less than
        // the row.
        row->setFixedWidth(_rowWidth);
    }
    return row;
}

void SelectConnectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs once per view: being shown again, as after minimising, neither measures nor moves the
    // box a second time.
    if (!_measured) {
        _measured = true;
        // After the first frame: the box has its laid-out size then.
        QTimer::singleShot(0, this, &SelectConnectionView::measureAndRise);
    }
}

// A box 220 wide and 150 high at (40, 600) gives rows of 200 and rises to (40, 450), which puts
// its bottom edge at 600. The width has to be stored before rebuild, which applies it.
void SelectConnectionView::measureAndRise()
{
    _box->adjustSize();
    const QSize measured = _box->size();
    _rowWidth = std::max(0, measured.width() - 2 * boxPadding);
    rebuild();
    const QPoint from = _box->pos();
    const QPoint to = from - QPoint(0, measured.height());
    _rise = new QVariantAnimation(this);
    _rise->setDuration(riseMs);
    _rise->setEasingCurve(QEasingCurve::Linear);
    _rise->setStartValue(from);
    _rise->setEndValue(to);
    connect(_rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { _box->move(value.toPoint()); });
    // _settled is set here alone, so it stays false until the box has reached its final place.
    connect(_rise, &QVariantAnimation::finished, this, [this, to] {
        _box->move(to);
        _settled = true;
    });
    _rise->start();
}

void SelectConnectionView::mousePressEvent(QMouseEvent* event)
{
    // Presses inside the box never get here: this is the layer around it.
    event->accept();
    // The route pointer is guarded, as the view does not own the route. A second press during the
    // fade changes nothing, since pop returns early once closing has begun.
    if (_route) {
        _route->pop(QVariant::fromValue(_info));
    }
}
