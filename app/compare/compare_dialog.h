#pragma once

#include "compare/compare_view.h"
#include "mgr/local_cmd.h"
#include "model/baseline_cmd.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <variant>

class CompareController;
class CompareViews;
class Connection;
class DialogRoute;
class QHBoxLayout;
class QLabel;
struct CompareSummary;

class QPushButton;
class TextCheckBox;
class TQPopMenu;
namespace termweave {
class Terminal;
}

// One output a side of the dialog shows: a local capture or a server baseline.
using CompareItem = std::variant<LocalCmd, BaselineCmd>;

// The large comparison of two outputs of one command of a session: any two
// of its server baselines and local captures, the older on the left, with
// the row counts (each kind can be hidden), the changes and both texts.
class CompareDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 600;

    // The lists default to the session's compare selection.
    CompareDialog(Connection* connection, std::optional<CompareItem> leftCommand = std::nullopt,
                  std::optional<QList<LocalCmd>> localBaseineList = std::nullopt,
                  std::optional<QList<BaselineCmd>> serverBaseineList = std::nullopt, QWidget* parent = nullptr);
    ~CompareDialog() override;

    // Shows the dialog modally; completes when its close button was pressed.
    // (Named so that QWidget::show stays reachable.)
    static QCoro::Task<> showFor(QWidget* context, Connection* connection,
                                 std::optional<CompareItem> leftCommand = std::nullopt,
                                 std::optional<QList<LocalCmd>> localBaseineList = std::nullopt,
                                 std::optional<QList<BaselineCmd>> serverBaseineList = std::nullopt);
    static QString title(const Connection& connection);

    CompareController* controller() const { return _controller; }
    const std::optional<CompareItem>& leftItem() const { return _leftItem; }
    const std::optional<CompareItem>& rightItem() const { return _rightItem; }
    QString strCommand() const { return _strCommand; }
    static QString getCommandTitle(const std::optional<CompareItem>& item);

    // A menu index: above 99 the local capture at index - 100, else the server baseline.
    void onSelectedCommandLeft(int index);
    void onSelectedCommandRight(int index);
    void onCompareViewMenu(const CompareMenuEvent& event, termweave::Terminal& terminal);
    // Completes when the comparison that was started last has ended.
    QCoro::Task<> doCompare(std::optional<CompareItem> left, std::optional<CompareItem> right);

    QPushButton* leftSelector() const { return _leftSelector; }
    QPushButton* rightSelector() const { return _rightSelector; }
    QMenu* openMenu() const { return _menu.data(); }
    QLabel* changesLabel() const { return _changes; }
    QList<TextCheckBox*> summaryBoxes() const { return _boxes; }
    CompareViews* views() const { return _views; }

private:
    // The item's output, or the server's refusal; none: no item.
    struct Fetched {
        std::optional<QString> text;
        QString error;
    };
    QCoro::Task<Fetched> getCommandData(std::optional<CompareItem> item);
    std::optional<CompareItem> _getNextCommand(const std::optional<CompareItem>& item) const;
    std::optional<CompareItem> itemAt(int index) const;
    void openSelector(bool left);
    void onSelected(bool left, int index);
    void rebuild();
    void rebuildSummary(const CompareSummary& summary, bool compared);
    QCoro::Task<> saveItem(CompareItem item);
    QCoro::Task<> shareItem(QString text, CompareItem item);
    QCoro::Task<> scheduleItem(QString command);
    static QCoro::Task<> showMenu(std::shared_ptr<TQPopMenu> menu, QWidget* context, QPoint position);

    QPointer<Connection> _connection;
    QString _connId;
    QList<LocalCmd> _localBaseineList;
    QList<BaselineCmd> _serverBaseineList;
    CompareController* _controller;
    std::optional<CompareItem> _leftItem;
    std::optional<CompareItem> _rightItem;
    QString _strCommand;
    // Why the last comparison could not be made (the server's text).
    QString _failedText;
    int _generation = 0;
    bool _fetching = false;
    // The items whose texts the controller holds: after a failed fetch the
    // side's selector goes back to naming the text that is on show.
    std::optional<CompareItem> _shownLeft;
    std::optional<CompareItem> _shownRight;

    QPushButton* _leftSelector = nullptr;
    QPushButton* _rightSelector = nullptr;
    QPointer<QMenu> _menu;
    QLabel* _changes = nullptr;
    QHBoxLayout* _summary = nullptr;
    QList<TextCheckBox*> _boxes;
    CompareViews* _views = nullptr;
};
