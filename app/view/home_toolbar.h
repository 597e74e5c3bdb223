#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;

// What the toolbar's buttons follow.
struct HomeToolbarState {
    bool sessionOpen = false;  // at least one session
    bool selectedLive = false; // the selected session is connected or connecting
};

// One toolbar button as the table gives it; spaceBefore is the gap in
// pixels left of the button.
struct HomeToolButtonInfo {
    QString label;
    QString icon; // image file name under the assets' images/
    bool enabled = true;
    int spaceBefore = 0;
};

// A toolbar button: its icon over its label (11 px), black, grey while
// disabled; pressable only while enabled.
class HomeToolButton : public QPushButton {
    Q_OBJECT
public:
    HomeToolButton(const HomeToolButtonInfo& info, std::function<void()> onPressed, QWidget* parent = nullptr);

    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString _label;
    QString _icon;
};

// The row of buttons under the menu bar, followed by the incident bar. It
// follows the sessions, the selected tab and the find box, and opens the
// devices of a launch link another start of the program handed over.
class HomeToolbar : public QWidget {
    Q_OBJECT
public:
    explicit HomeToolbar(QWidget* parent = nullptr);

    static constexpr int incidentBarHeight = 32;

    static QList<HomeToolButtonInfo> buttonInfos(const HomeToolbarState& state);
    // The commands in their first order, each once.
    static QStringList uniqueCommands(const QStringList& commands);
    static HomeToolbarState currentState();

    const QList<HomeToolButton*>& buttons() const { return _buttons; }
    HomeToolButton* button(const QString& label) const;

    void onNewConnectionPressed();
    void onDisconnectPressed();
    void onReconnectPressed();
    void onConnectionsPressed();
    void onCopyPressed();
    void onPastePressed();
    void onFindPressed();
    void onAutomationPressed();
    void onListenIpcRecvData();

    // Builds the buttons again from the current state.
    void rebuild();

private:
    QHBoxLayout* _row = nullptr;
    QWidget* _buttonRow = nullptr;
    QList<HomeToolButton*> _buttons;
};
