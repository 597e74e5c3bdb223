#pragma once

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class Connection;
class DialogRoute;
class QVariantAnimation;
class TextCheckBox;

// The sessions chosen to receive a batch input, by the unique id of their
// connection data, in the order in which they were ticked.
struct SelectConnectionInfo {
    QStringList uniqueIds;

    bool operator==(const SelectConnectionInfo&) const = default;
};
Q_DECLARE_METATYPE(SelectConnectionInfo)

// A pop-up check list of the open sessions (in tab order) under an
// "All Connections" row. It rises from an anchor so that its bottom-left
// corner ends there; a click anywhere outside the list closes it and hands
// back the edited choice. It lists only open sessions and reads them from the
// session manager each time it builds its rows.
class SelectConnectionView : public QWidget {
    Q_OBJECT
public:
    // anchor: window coordinates of the context's window.
    SelectConnectionView(DialogRoute* route, QPoint anchor, SelectConnectionInfo info, QWidget* parent = nullptr);
    ~SelectConnectionView() override;

    // Shows the picker over the context's window and completes with the
    // edited choice once the user clicked outside the list.
    static QCoro::Task<SelectConnectionInfo> pick(QWidget* context, QPoint anchor, SelectConnectionInfo info);

    const SelectConnectionInfo& info() const { return _info; }
    // The white box that holds the rows.
    QWidget* box() const { return _box; }
    // The check boxes as shown: "All Connections" first, then one per session.
    QList<TextCheckBox*> checkBoxes() const;
    // The width given to every row once the box was measured (0 before).
    int rowWidth() const { return _rowWidth; }
    // True once the opening movement has ended.
    bool settled() const { return _settled; }

    // Whether the choice holds every open session (and is not empty).
    static bool isAllChecked(const SelectConnectionInfo& info);
    // Ticking a session adds its id once; unticking removes it.
    static void setSession(SelectConnectionInfo& info, const QString& uniqueId, bool checked);
    // Ticking "All Connections" chooses every open session in tab order;
    // unticking it chooses none.
    static void setAll(SelectConnectionInfo& info, bool checked);

    static constexpr int boxPadding = 10;
    static constexpr int rowIndentLeft = 25;
    static constexpr int rowIndentRight = 10;
    static constexpr int maxNameLength = 30;
    static constexpr int riseMs = 100;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    QWidget* sessionRow(const Connection* connection);
    void measureAndRise();

    QPointer<DialogRoute> _route;
    QPoint _anchor;
    SelectConnectionInfo _info;
    QWidget* _box = nullptr;
    QWidget* _rows = nullptr;
    QVariantAnimation* _rise = nullptr;
    int _rowWidth = 0;
    bool _measured = false;
    bool _settled = false;
    bool _rebuildPending = false;
};
