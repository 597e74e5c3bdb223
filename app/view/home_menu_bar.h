#pragma once

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;

// One entry of a home menu. A divider has an empty label and id 0 and is
// never chosen.
struct HomeMenuItem {
    QString icon;   // image name under the assets' images/ without ".svg"; empty: none
    QString label;
    bool enabled = true;
    int id = 0;
    bool divider = false;
    QString tooltip;
    QKeySequence shortcut; // shown only; the home and tab pages handle the keys

    static HomeMenuItem makeDivider();
};

// What the menus' labels and enabled states follow, read at every opening.
struct HomeMenuState {
    bool sessionOpen = false;       // at least one session
    bool selectedLive = false;      // the selected session is connected or connecting
    bool sessionLogOn = false;      // the selected session's session log is on
    bool sessionLogHasPath = false; // ... and has a file
    bool loggedIn = false;
    bool batchBarVisible = false;
};

// One drop-down menu: its title as a button; its entries come from the
// builder afresh at every opening, so they follow the current state.
class HomeMenu : public QPushButton {
    Q_OBJECT
public:
    HomeMenu(const QString& title, std::function<QList<HomeMenuItem>()> itemBuilder,
             std::function<void(int)> onSelected, QWidget* parent = nullptr);

    QMenu* dropDown() const { return _menu; }
    // Runs the builder and replaces the entries (done before every opening).
    void rebuild();
    // Opens the menu as the keyboard does (Alt with the underlined letter,
    // F10): without waiting for it to close, its first entry active.
    void popUpFromKeyboard();

    // The letter that opens the menu with Alt, underlined in the title.
    QChar mnemonic() const { return text().isEmpty() ? QChar() : text().at(0).toUpper(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The entries as last built.
    const QList<HomeMenuItem>& items() const { return _items; }

private:
    std::function<QList<HomeMenuItem>()> _itemBuilder;
    std::function<void(int)> _onSelected;
    QMenu* _menu;
    QList<HomeMenuItem> _items;
};

// The six menus of the home page: File, Edit, Connect, Network Setting, View
// and Help. Entry ids are 10 x the menu's number + the entry's position
// (dividers not counted); one dispatcher turns a chosen id into its action.
class HomeMenuBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeMenuBar(QWidget* parent = nullptr);

    static QList<HomeMenuItem> fileItems(const HomeMenuState& state);
    static QList<HomeMenuItem> editItems(const HomeMenuState& state);
    static QList<HomeMenuItem> connectItems(const HomeMenuState& state);
    static QList<HomeMenuItem> networkSettingItems(const HomeMenuState& state);
    static QList<HomeMenuItem> viewItems(const HomeMenuState& state);
    static QList<HomeMenuItem> helpItems(const HomeMenuState& state);

    // The state now, from the sessions, the login and the switches.
    static HomeMenuState currentState();

    const QList<HomeMenu*>& menus() const { return _menus; }

    // The window's keys for the menus: Alt with a menu's letter opens that
    // menu, F10 the first one. True when the key was taken.
    bool onMenuKey(int key, Qt::KeyboardModifiers modifiers);

    // Runs the action of the id; an id of no entry is answered with a box.
    void onSelectedItem(int id);

    // Where "Turn On Session Log" asks for the file: a folder (ending in
    // "/") and a suggested name in, the chosen path or an empty text out.
    using SaveFileDialog = std::function<QCoro::Task<QString>(QWidget* context, QString folder, QString name)>;
    // Replaces the platform's save-file dialog; an empty function restores it.
    static void setSaveFileDialogForTests(SaveFileDialog dialog);
    // The save-file dialog (or its replacement): the chosen path or an empty text.
    static QCoro::Task<QString> askSaveFile(QWidget* context, QString folder, QString name);

private:
    using Handler = void (HomeMenuBar::*)(QWidget* context);
    static const QList<QList<Handler>>& handlers();

    void onFileExecutionLog(QWidget* context);
    void onFileTurnonSessionLog(QWidget* context);
    void onFileViewSessionLog(QWidget* context);
    void onFileLogout(QWidget* context);
    void onFileExit(QWidget* context);
    void onEditCopy(QWidget* context);
    void onEditPaste(QWidget* context);
    void onEditFind(QWidget* context);
    void onEditFont(QWidget* context);
    void onConnectNew(QWidget* context);
    void onConnectEdit(QWidget* context);
    void onConnectDuplicate(QWidget* context);
    void onConnectManager(QWidget* context);
    void onConnectReconnect(QWidget* context);
    void onConnectSave(QWidget* context);
    void onManagerLoginTemplete(QWidget* context);
    void onManagerJumpmbox(QWidget* context);
    void onManagerPrivateKey(QWidget* context);
    void onManagerFullCmd(QWidget* context);
    void onManagerPrompt(QWidget* context);
    void onViewBatchCommandBar(QWidget* context);
    void onHelpHelp(QWidget* context);
    void onHelpAbout(QWidget* context);

    bool eventFilter(QObject* watched, QEvent* event) override;

    static QCoro::Task<> executionLog(QWidget* context);
    static QCoro::Task<> turnOnSessionLog(QWidget* context);

    QList<HomeMenu*> _menus;
};
