#pragma once

#include "model/tag_info.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

// The pointer resting on something for a while: entering starts the wait,
// leaving cancels it; the wait's end counts only while the pointer is still there.
class HoverDelay {
public:
    HoverDelay(int milliseconds, std::function<void()> onRested, const KitTimerFactory& timerFactory = {});

    void enter();
    void leave();
    bool hovered() const { return _hovered; }

private:
    int _wait;
    std::function<void()> _onRested;
    std::unique_ptr<KitTimer> _timer;
    bool _hovered = false;
};

// A tag's chip fill, border and corner radius (both tag types alike).
struct TagDecoration {
    QColor fill = QColor::fromRgba(0xffdff0fa);
    QColor border = QColor::fromRgba(0xff72b7d2);
    int radius = 8;
};

// One tag as a small rounded chip with a tooltip telling everything about
// it; a manual tag with a delete action shows a delete badge once the
// pointer has rested 300 ms on it, and loses it when the pointer leaves.
class Tag : public QFrame {
    Q_OBJECT
public:
    static constexpr int badgeDelay = 300;

    Tag(TagInfo tag, int maxLength, std::function<void()> onDelete = {}, const KitTimerFactory& timerFactory = {},
        QWidget* parent = nullptr);

    static QString tooltipText(const TagInfo& tag);
    static QString ellipses(const TagInfo& tag, int maxLength);
    static TagDecoration decoration() { return {}; }
    static QString decorationStyle(const QString& objectName);

    bool badgeShown() const;
    QPushButton* badge() const { return _badge; }
    QLabel* nameLabel() const { return _name; }
    // The pointer over the chip (also driven by enter and leave events).
    void pointerEntered();
    void pointerLeft();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    TagInfo _tag;
    std::function<void()> _onDelete;
    QLabel* _name;
    QPushButton* _badge = nullptr;
    std::unique_ptr<HoverDelay> _hover; // none for tags that never react to the pointer
};

// The one floating tag list of the application: opening one removes the
// previous one, whichever control opened it; a shared 500 ms timer removes
// it after the pointer has left it.
class FloatingTagList {
public:
    static constexpr int removalDelay = 500;

    explicit FloatingTagList(const KitTimerFactory& timerFactory = {});
    static FloatingTagList& instance();

    // Shows the list (a child of its window), replacing the current one.
    void show(QWidget* list);
    void remove();
    void scheduleRemoval();
    void cancelRemoval();
    QWidget* shown() const { return _list.data(); }

private:
    QPointer<QWidget> _list;
    std::unique_ptr<KitTimer> _removal;
};

struct MultiTagOptions {
    // Asks the owner to delete the tag with that id; true = deleted.
    std::function<QCoro::Task<bool>(QString id)> onDelete;
    FloatingTagList* floatingList = nullptr; // none = the application's one
    KitTimerFactory timerFactory;            // the hover delays (tests)
};

// A list of tags in little room: the last tag cut to 5 characters and, when
// there are more, a "..." chip whose hover floats a list of all the tags.
// A tag leaves the owner's list only when the owner confirms its deletion.
class MultiTag : public QWidget {
    Q_OBJECT
public:
    static constexpr int chipLength = 5;
    static constexpr int listLength = 15;

    MultiTag(QList<TagInfo>* tags, MultiTagOptions options = {}, QWidget* parent = nullptr);
    ~MultiTag() override;

    QWidget* moreChip() const { return _more; }
    Tag* lastChip() const { return _last; }
    FloatingTagList& floating() const;
    // The pointer on the "..." chip at a window position.
    void moreEntered(QPoint windowPos);
    void moreLeft();
    // The delete action of tag i (from any chip).
    void deleteAt(int index);
    // The floating list's content (tests): its chips in order.
    QList<Tag*> floatingTags() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void openList();
    static QCoro::Task<> runDelete(QPointer<MultiTag> self, int index, QString id,
                                   std::function<QCoro::Task<bool>(QString)> ask);

    QList<TagInfo>* _tags;
    MultiTagOptions _options;
    Tag* _last = nullptr;
    QWidget* _more = nullptr;
    std::unique_ptr<HoverDelay> _moreHover;
    QPoint _enterPos;
    bool _openedByHover = false;
    int _listHeight = 100;
    QPointer<QWidget> _list; // the floating list this control opened
};
