#pragma once

#include "model/device_type.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class DeviceTypeMgr;
class QScrollArea;
class QVBoxLayout;

// The device types chosen in a DeviceTypeView: every type (including types
// the list does not hold) or the chosen ids, and the filter. The ids keep
// the order in which they were chosen, because the full-command editor sends
// them in that order.
class DeviceTypeViewController : public QObject {
    Q_OBJECT
public:
    explicit DeviceTypeViewController(QObject* parent = nullptr) : QObject(parent) {}

    bool allDeviceType = false;
    QString filterText; // lower case

    // Stores the text in lower case and notifies.
    void setFilterText(const QString& text);
    bool isSupportType(int id) const;

    // The chosen ids, oldest first.
    const QList<int>& selectedIds() const { return _order; }
    // Replaces the chosen ids (the owner's starting point); doubles are kept once.
    void setSelectedIds(const QList<int>& ids);
    void addSelected(int id);
    void removeSelected(int id);
    bool isSelected(int id) const { return _ids.contains(id); }

    // What the view does when it starts: with the all-types flag set every
    // listed type counts as chosen, so that unchecking one keeps the others.
    void start(const QList<DeviceType>& types);
    // The types of the list that pass the filter, in list order.
    QList<DeviceType> listed(const QList<DeviceType>& types) const;
    // The root box: the flag, or every listed type chosen.
    bool rootChecked(const QList<DeviceType>& types) const;

    // A type's box reported a value (none counts as unchecked); typeCount is
    // the number of types in the list. Notifies.
    void toggleType(int id, std::optional<bool> value, qsizetype typeCount);
    // The root box reported a value: every listed type follows it. Notifies.
    void toggleRoot(const QList<DeviceType>& types, std::optional<bool> value);

signals:
    void changed();

private:
    QList<int> _order;
    QSet<int> _ids;
};

// The check list of a tenant's device types under an "All Device Types" row,
// filtered by the controller's text. It does not follow the controller on its
// own: its owner calls rebuild() when the controller changes.
class DeviceTypeView : public QFrame {
    Q_OBJECT
public:
    DeviceTypeView(std::shared_ptr<const DeviceTypeMgr> types, DeviceTypeViewController* controller,
                   QWidget* parent = nullptr);

    void rebuild();

    // The check boxes and name labels as shown, for the owner's tests.
    QWidget* rowsWidget() const { return _rows; }

private:
    std::shared_ptr<const DeviceTypeMgr> _types;
    DeviceTypeViewController* _controller;
    QScrollArea* _scroll = nullptr;
    QWidget* _rows = nullptr;
};
