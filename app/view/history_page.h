#pragma once

#include "model/baseline_cmd.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class PopupDropdown;
class TextEditingController;

// "View Command History": the commands recorded in one session and, for the
// chosen one, the outputs the server keeps for the session's device, newest
// first; a chosen output is shown with its tags and can be compared.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 550;

    HistoryPage(QString command, QString connId, QWidget* parent = nullptr);

    // Shows the dialog modally; completes when it closed.
    static QCoro::Task<> showFor(QWidget* context, QString command, QString connId);

    const QStringList& commandList() const { return _commandList; }
    int selectedCommandIndex() const { return _selectedCommandIndex; }
    const QList<BaselineCmd>& historyList() const { return _historyList; }
    int selectedHistoryIndex() const { return _selectedHistoryIndex; }
    bool isLoadingHistory() const { return _isLoadingHistory; }
    QString data() const { return _data; }
    QString shownText() const;
    QPushButton* compareButton() const { return _compare; }
    // The rows of the history list as shown.
    QStringList historyRows() const;
    // Set once the first load has ended (tests).
    bool loaded() const { return _loaded; }

    QCoro::Task<> onSelectCommand(int index);
    QCoro::Task<> onTapHistoryList(int index);
    QCoro::Task<> onPressedCompare();

private:
    QCoro::Task<> loadCommandList();
    QCoro::Task<> loadHistoryList();
    QCoro::Task<> loadHistoryData();
    void rebuild();

    QString _command;
    QString _connId;
    QStringList _commandList;
    int _selectedCommandIndex = 0;
    QList<BaselineCmd> _historyList;
    int _selectedHistoryIndex = -1;
    bool _isLoadingHistory = false;
    bool _historyFetched = false;
    bool _loaded = false;
    QString _data;
    // Each fetch carries the choice it was made for; a late one is dropped.
    int _listGeneration = 0;
    int _dataGeneration = 0;
    TextEditingController* _dataController;

    PopupDropdown* _dropdown = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    QWidget* _tagBox = nullptr;
    QPushButton* _compare = nullptr;
    QVBoxLayout* _viewHolder = nullptr;
    QList<TagInfo> _shownTags;
};
