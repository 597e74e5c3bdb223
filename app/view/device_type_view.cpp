/*
 * Keeps a choice of device types and shows it as a filterable check list. The controller stores
 * the choice as an all-types flag, a set for lookups and a list for the order; set and list must
 * hold the same ids. A click on a box or its row reaches toggleType() or toggleRoot(), which
 * change the choice and emit changed(). The view then calls rebuild(), which replaces the rows
 * with new ones drawn from the controller.
 */
#include "view/device_type_view.h"

#include "app.h"
#include "mgr/device_icon_mgr.h"
#include "widget/highlight_text.h"
#include "widget/widget_look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

void DeviceTypeViewController::setFilterText(const QString& text)
{
    filterText = text.toLower();
    emit changed();
}

bool DeviceTypeViewController::isSupportType(int id) const
{
    return allDeviceType || _ids.contains(id);
}

// Leaves allDeviceType alone and emits nothing. The first appearance sets the order: 7, 3, 7 is
// stored as 7, 3.
void DeviceTypeViewController::setSelectedIds(const QList<int>& ids)
{
    _order.clear();
    _ids.clear();
    for (int id : ids) {
        addSelected(id);
    }
}

// The set guards the list: choosing an id again neither doubles it nor moves it to the end. So
// _order.size() is the number of distinct ids, which the toggles compare with the number of types.
void DeviceTypeViewController::addSelected(int id)
{
    if (!_ids.contains(id)) {
        _ids.insert(id);
        _order.append(id);
    }
}

void DeviceTypeViewController::removeSelected(int id)
{
    if (_ids.remove(id)) {
        _order.removeOne(id);
    }
}

// Has to run before the first click: with the flag set but no ids stored, unchecking one type
// would clear the flag and leave nothing chosen.
void DeviceTypeViewController::start(const QList<DeviceType>& types)
{
    if (allDeviceType) {
        for (const DeviceType& type : types) {
            addSelected(type.id);
        }
    }
}

QList<DeviceType> DeviceTypeViewController::listed(const QList<DeviceType>& types) const
{
    if (filterText.isEmpty()) {
        return types;
    }
    QList<DeviceType> shown;
    for (const DeviceType& type : types) {
        // Both sides are lower case, so the filter "sw" finds "Core Switch".
        if (type.typeName.toLower().contains(filterText)) {
            shown.append(type);
        }
    }
    return shown;
}

bool DeviceTypeViewController::rootChecked(const QList<DeviceType>& types) const
{
    if (allDeviceType) {
        return true;
    }
    // Types hidden by the filter do not count, so the box can be checked while the flag is false.
    // With nothing listed the loop does not run and the box is checked.
    for (const DeviceType& type : listed(types)) {
        if (!isSupportType(type.id)) {
            return false;
        }
    }
    return true;
}

void DeviceTypeViewController::toggleType(int id, std::optional<bool> value, qsizetype typeCount)
{
    if (value.value_or(false)) {
        addSelected(id);
        // With 3 types and ids 1 and 2 chosen, checking 3 gives 3 == 3 and sets the flag.
        // Unchecking 2 afterwards clears it and leaves 1, 3.
        if (_order.size() == typeCount) {
            allDeviceType = true;
        }
    } else {
        removeSelected(id);
        allDeviceType = false;
    }
    emit changed();
}

void DeviceTypeViewController::toggleRoot(const QList<DeviceType>& types, std::optional<bool> value)
{
    const bool checked = value.value_or(false);
    for (const DeviceType& type : listed(types)) {
        if (checked) {
            addSelected(type.id);
        } else {
            removeSelected(type.id);
        }
    }
    // The filter limits what is changed, not what is compared: checking the root with 2 of 5 types
    // shown and none chosen before compares 2 with 5, so the flag stays false.
    allDeviceType = _order.size() == types.size();
    emit changed();
}

namespace {

// A box's reported value; a box in the third state reports none.
std::optional<bool> valueOf(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return true;
    case Qt::Unchecked:
        return false;
    default:
        return std::nullopt;
    }
}

// A row whose text and icon toggle its box when pressed.
class ToggleRow : public QWidget {
public:
    ToggleRow(QCheckBox* box, QWidget* parent = nullptr) : QWidget(parent), _box(box)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // click() emits clicked() as a press on the box does, so both take the same path;
            // setChecked() would not emit it.
            _box->click();
        }
    }

private:
    QCheckBox* _box;
};

} // namespace

// A null types pointer is replaced by an empty manager, so rebuild() can read _types unchecked.
// The controller is used at once and again on each click, so it must not be null.
DeviceTypeView::DeviceTypeView(std::shared_ptr<const DeviceTypeMgr> types, DeviceTypeViewController* controller,
                               QWidget* parent)
    : QFrame(parent), _types(types ? std::move(types) : std::make_shared<const DeviceTypeMgr>()),
      _controller(controller)
{
    setObjectName(QStringLiteral("deviceTypeView"));
    setStyleSheet(QStringLiteral("#deviceTypeView { border: 1px solid %1; border-radius: 4px; background: white; }")
                      .arg(WidgetSpec::borderColor().name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; } #deviceTypeRows { background: white; }"));
    layout->addWidget(_scroll);
    _controller->start(_types->types);
    rebuild();
}

void DeviceTypeView::rebuild()
{
    const QList<DeviceType>& all = _types->types;
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("deviceTypeRows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);

    auto* rootBox = new QCheckBox;
    rootBox->setObjectName(QStringLiteral("deviceTypeRoot"));
    rootBox->setChecked(_controller->rootChecked(all));
    QObject::connect(rootBox, &QCheckBox::clicked, this, [this, rootBox] {
        // The old boxes are deleted later, so rebuilding from a box's own signal is safe.
        _controller->toggleRoot(_types->types, valueOf(rootBox->checkState()));
        rebuild();
    });
    auto* root = new ToggleRow(rootBox);
    auto* rootLine = new QHBoxLayout(root);
    rootLine->setContentsMargins(0, 2, 0, 2);
    rootLine->addWidget(rootBox);
    auto* rootText = new QLabel(QStringLiteral("All Device Types"));
    rootText->setFont(WidgetSpec::textStyle(13));
    rootLine->addWidget(rootText, 1);
    column->addWidget(root);

    // The size of the whole list, not of the filtered one, because toggleType() decides on the
    // all-types flag with it.
    const qsizetype typeCount = all.size();
    for (const DeviceType& type : _controller->listed(all)) {
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("deviceType_%1").arg(type.id));
        box->setChecked(_controller->isSupportType(type.id));
        const int id = type.id;
        QObject::connect(box, &QCheckBox::clicked, this, [this, box, id, typeCount] {
            _controller->toggleType(id, valueOf(box->checkState()), typeCount);
            rebuild();
        });
        auto* row = new ToggleRow(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(24, 2, 0, 2);
        line->addWidget(box);
        auto* icon = new QLabel;
        const QImage image = app.deviceIconMgr ? app.deviceIconMgr->getImageBySubType(type.id) : QImage();
        // The fixed size keeps the names aligned when a type has no icon.
        icon->setFixedSize(25, 25);
        if (!image.isNull()) {
            icon->setPixmap(QPixmap::fromImage(image));
        }
        line->addWidget(icon);
        auto* name = new QLabel;
        name->setObjectName(QStringLiteral("deviceTypeName_%1").arg(type.id));
        name->setTextFormat(Qt::RichText);
        name->setFont(WidgetSpec::textStyle(13));
        // Rich text folds runs of spaces into one; white-space:pre keeps them.
        name->setText(QStringLiteral("<span style=\"white-space:pre;\">%1</span>")
                          .arg(highlightFirstMatch(type.typeName, _controller->filterText)));
        line->addWidget(name, 1);
        column->addWidget(row);
    }
    column->addStretch(1);

    // Taken out first because setWidget() deletes the widget it replaces at once, and the box
    // whose click led here may be inside it.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(rows);
    _rows = rows;
    if (old) {
        old->deleteLater();
    }
}
