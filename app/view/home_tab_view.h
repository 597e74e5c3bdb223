#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class Connection;
class FindBox;
class HomeTab;
class HomeTabPage;
class NormalTooltip;
class QHBoxLayout;
class QScrollArea;
class QStackedWidget;

// The session tabs: one tab per open session in the session manager's order,
// in a 35 px strip, and under it the page of the selected session. The
// strip's selected index and the manager's selector are kept equal both
// ways; tabs can be reordered by dragging, have a context menu and close
// (asking first while the session is live). The find bar lies over the
// page's top-right corner while the find manager shows it.
//
// The manager owns the sessions and their order; this view keeps only its
// own index (the strip's "tab controller") and the pages, each keyed by its
// session's unique id so that a page keeps its state when its tab moves.
class HomeTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabBarHeight = 35;

    explicit HomeTabView(QWidget* parent = nullptr);
    ~HomeTabView() override;

    // A tab's width: tabs share the strip's width but never shrink below
    // their minimum (the strip scrolls then) nor grow past their text.
    static int tabWidth(double barWidth, int sessions, bool selected, double textWidth);
    // "Connection Name: ..." with the address of a direct connection, or the
    // device, address, tenant and domain of a server device; "" for none.
    static QString getTabTooltip(const Connection* connection);

    int tabCount() const { return _tabCount; }
    // The strip's selected index.
    int currentIndex() const { return _index; }
    int dragIndex() const { return _dragIndex; }
    // The width the strip had at its last layout.
    double tabBarWidth() const { return _tabBarWidth; }
    QWidget* tabBar() const;
    HomeTab* tabAt(int index) const;
    HomeTabPage* pageOf(const QString& uniqueId) const;
    // The page shown, or none.
    HomeTabPage* currentPage() const;
    FindBox* findBox() const { return _findBox; }

    // Selects the session at index in the manager (the strip follows).
    void selectTab(int index);
    // A primary click on a tab.
    void onTabClicked(int index);
    // A secondary button released over tab index: its context menu at the
    // pointer (global position); completes when the menu has closed.
    QCoro::Task<> onRightTabUp(int index, QPoint globalPos);
    // The close button or the menu's Close.
    QCoro::Task<> onClosePressed(int index);

    // Dragging a tab onto another one.
    void onDragStart(int index);
    void onDrop(int from, int to);
    void onDragEnd();

    // The context menu's actions on one session.
    QCoro::Task<> _renameConnection(QPointer<Connection> connection);
    QCoro::Task<> _onEditConnection(QPointer<Connection> connection);
    QCoro::Task<> _onDuplicateConnection(QPointer<Connection> connection);
    QCoro::Task<> _onSaveConnection(QPointer<Connection> connection);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onListenConnectionMgr();
    void onListenConnectionCounter();
    void onListenConnectionSelector();
    void onListenFindMgr();
    void onListenTabController();

    void makeTabController();
    // Sets the strip's index; a change the user made is passed on to the manager.
    void setIndex(int index, bool byUser);
    void rebuild();
    void buildTabs();
    void syncPages();
    void placeFindBox();

    int _tabCount = 0;
    int _index = 0;       // the strip's selected index
    int _length = 0;      // the number of tabs the strip was made for
    int _dragIndex = -1;
    double _tabBarWidth = 0;

    QScrollArea* _strip = nullptr;
    QWidget* _tabRow = nullptr;
    QHBoxLayout* _tabLayout = nullptr;
    QList<HomeTab*> _tabs;
    QStackedWidget* _pages = nullptr;
    QHash<QString, HomeTabPage*> _pageById;
    QWidget* _pageArea = nullptr;
    FindBox* _findBox = nullptr;
};

// One tab of the strip: separator, status icon, name and, on the selected
// tab, the close button.
class HomeTab : public QWidget {
    Q_OBJECT
public:
    HomeTab(HomeTabView* view, int index, QWidget* parent = nullptr);

    int index() const { return _index; }
    bool isSelected() const { return _selected; }
    bool isDraggable() const { return _draggable; }
    bool isLive() const { return _live; }
    QString name() const { return _name; }
    QString tooltip() const { return _tooltip; }
    QWidget* closeButton() const { return _close; }
    // The moving image of a drag: the tab's icon and name on translucent black.
    QPixmap dragFeedback(int height) const;
    // Reads the session at its index and the strip's state again.
    void refresh();

    static constexpr const char* mimeType = "application/x-pallastro-tab-index";

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void startDrag();
    static QPixmap statusIcon(bool live);

    HomeTabView* _view;
    int _index;
    bool _selected = false;
    bool _separator = true;
    bool _draggable = false;
    bool _hidden = false;
    bool _live = false;
    QString _name;
    QString _tooltip;
    QObject* _tooltipFilter = nullptr;
    QWidget* _close = nullptr;
    QPoint _pressPos;
    bool _pressed = false;
};
