#pragma once

#include "compare/compare_view.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class BaselineMenu;
class CmdListMenu;
class CompareController;
class CompareViews;
class ComparePaneController;
class Connection;
class QLabel;
class QPushButton;
class QVariantAnimation;
class SpinnerIndicator;
class TQPopMenu;
struct BaselineCmdRsp;
struct LocalCmd;
namespace termweave {
class Terminal;
}

// The strip under a session's terminal: the session's recorded show
// commands on the left, a baseline (an earlier capture of the same command,
// or an output saved on the server) on the right, compared side by side.
// It finds its session by id at every use and does nothing once the session
// is gone; the choices live in the session's ComparePaneController, the
// texts and the result in the pane, which the tab page keeps while the tab
// is off screen.
class ComparePane : public QWidget {
    Q_OBJECT
public:
    static constexpr int collapsedHeight = 32;
    static constexpr int bodyMinHeight = 42;
    static constexpr int dragStripHeight = 10;
    static constexpr int refreshDelayMs = 200;
    static constexpr int minComparingMs = 300;
    static constexpr int animationMs = 300;

    ComparePane(QString connId, double maxHeight, ComparePaneController* paneController, QWidget* parent = nullptr);
    ~ComparePane() override;

    // The timers of the refresh delay, the minimum "Comparing..." time and
    // the command menu's "More" delay, for panes made afterwards (tests).
    static KitTimerFactory& timerFactory();

    QString connId() const { return _connId; }
    double height() const { return _height; }
    double expandedHeight() const { return _expandedHeight; }
    double maxHeight() const { return _maxHeight; }
    bool isLoadingBaseline() const { return _isLoadingBaseline; }
    bool isComparing() const { return _isComparing; }
    bool isCompared() const { return _isCompared; }
    CompareController* compareController() const { return _compareController; }
    CmdListMenu* cmdListMenu() const { return _cmdListMenu; }
    BaselineMenu* baselineMenu() const { return _baselineMenu; }
    CompareViews* compareViews() const { return _views; }
    QVariantAnimation* animation() const { return _animation; }
    // The title items, in the priority order of their half.
    QList<QWidget*> leftItems() const { return _leftItems; }
    QList<QWidget*> rightItems() const { return _rightItems; }
    double halfTitleWidth() const { return _halfTitleWidth; }

    // The handlers the menus and buttons call.
    QCoro::Task<> loadCommandList();
    QCoro::Task<> onCliRecordChange();
    void onSelectCmdList(bool selectionChanged, bool commandChanged);
    QCoro::Task<> onLoadCmdData();
    void onPressedRefreshBaseline();
    QCoro::Task<> onSelectBaseline(bool changed);
    QCoro::Task<bool> onDeleteTag(QString tagId);
    QCoro::Task<> onPressedCompare();
    void onPressedChanges();
    void onCompareViewMenu(const CompareMenuEvent& event, termweave::Terminal& terminal);
    QCoro::Task<> onScheduleCmd();
    QCoro::Task<> onViewCliRecord();
    void setHeight(double height);
    void switchHeight();
    // A drag of the strip that ends with the bar's top at that global y.
    void dragTo(int barTopGlobalY);
    // Where a drag starts: the strip's bottom edge (global y).
    int dragStartY() const { return _dragStartY; }
    void startDrag();

    QSize sizeHint() const override { return {QWidget::sizeHint().width(), static_cast<int>(_height)}; }
    QSize minimumSizeHint() const override { return {0, static_cast<int>(_height)}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Connection* connection() const;
    void buildTitle();
    void rebuild();
    void layoutTitle();
    void scrollToCmd();
    void emptyRight();
    QCoro::Task<> loadBaselineLists();
    QCoro::Task<> loadServerBaselineList();
    QCoro::Task<> loadLocalBaselineList();
    static QCoro::Task<> applyServerBaselineList(QPointer<ComparePane> self, int generation,
                                                 QCoro::Task<BaselineCmdRsp> request);
    static QCoro::Task<> showMenu(std::shared_ptr<TQPopMenu> menu, QWidget* context, QPoint position);
    QCoro::Task<> loadServerBaselineData(int generation);
    QCoro::Task<> loadLocalBaselineData(int generation);
    QCoro::Task<> searchInTessaro(QString text);
    QCoro::Task<> saveFromMenu(bool leftSide);
    QCoro::Task<> share(QString text, bool leftSide);
    std::optional<LocalCmd> selectedCommand() const;
    void startTimer(int ms, std::function<void()> onTimeout);
    QList<LocalCmd> filterCommandList(const QList<LocalCmd>& list) const;

    QString _connId;
    double _maxHeight;
    QPointer<ComparePaneController> _paneController;
    CompareController* _compareController;
    double _height = collapsedHeight;
    double _expandedHeight = 250;
    QVariantAnimation* _animation = nullptr;
    int _dragStartY = 0;
    bool _isLoadingBaseline = false;
    bool _isComparing = false;
    bool _isCompared = false;
    // The newest press of Compare; an earlier one's end changes nothing.
    int _compareRun = 0;
    double _halfTitleWidth = 0;
    // Replies and reads for an earlier choice are dropped: each request
    // carries the generation of the choice it was made for.
    int _leftGeneration = 0;
    std::optional<qint64> _leftId; // the record whose output is the left text
    int _rightGeneration = 0;
    int _serverListGeneration = 0;
    int _localListGeneration = 0;
    // The server's text when the chosen baseline could not be fetched; the
    // comparison then fails instead of comparing against nothing.
    QString _rightError;
    QString _failedText;
    std::vector<std::unique_ptr<KitTimer>> _timers;

    QWidget* _title = nullptr;
    QWidget* _dragStrip = nullptr;
    QWidget* _dragBar = nullptr;
    CmdListMenu* _cmdListMenu = nullptr;
    QLabel* _note = nullptr;
    BaselineMenu* _baselineMenu = nullptr;
    QWidget* _baselineGroup = nullptr;
    SpinnerIndicator* _baselineSpinner = nullptr;
    QPushButton* _refreshButton = nullptr;
    QPushButton* _collapseButton = nullptr;
    QLabel* _comparingLabel = nullptr;
    QPushButton* _compareButton = nullptr;
    QWidget* _compareItem = nullptr;
    QPushButton* _changesButton = nullptr;
    QLabel* _failedLabel = nullptr;
    QLabel* _cutLabel = nullptr;
    QWidget* _changesItem = nullptr;
    QPushButton* _nextButton = nullptr;
    QPushButton* _prevButton = nullptr;
    CompareViews* _views = nullptr;
    QList<QWidget*> _leftItems;
    QList<QWidget*> _rightItems;
};
