#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class Config;
class DialogRoute;
class QLabel;
class QListWidget;
class QPushButton;
class TextCheckBox;

namespace termweave {
class TerminalViewController;
}

// The two view controllers of one open session: its terminal view and its
// compare pane's text views.
struct SessionViewControllers {
    termweave::TerminalViewController* terminal = nullptr;
    termweave::TerminalViewController* compare = nullptr;
};
// The open sessions' controllers in tab order, read when the font is applied.
using SessionViewsProvider = std::function<QList<SessionViewControllers>()>;

// The "Font" dialog: family, style and size of the terminal font and whether
// the compare area uses it too. Nothing is kept between openings: each one
// lists the installed families and reads the stored choice again. OK stores
// the choice and applies it at once to every open session.
class FontSettingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int minSize = 8;
    static constexpr int maxSize = 72;
    static constexpr int rowHeight = 40;
    static constexpr int compareDefaultSize = 14;

    FontSettingPage(DialogRoute* route, Config* config, SessionViewsProvider sessions, QWidget* parent = nullptr);

    // Opens the dialog modally over the context; completes when it closes.
    static QCoro::Task<> open(QWidget* context, Config* config, SessionViewsProvider sessions);

    // The families worth offering: vertical variants (named with a leading
    // "@") left out, sorted by character code.
    static QStringList usableFonts(QStringList names);

    QCoro::Task<> loadFontList();
    void loadConfig();
    void onPressedOk();
    void onPressedCancel();
    void onCheckChanged(bool value);
    int getSelectedFontWeight() const;

    // State, for the views and tests.
    const QStringList& fontList() const { return _fontList; }
    int selectedFont() const { return _selectedFont; }
    int selectedStyle() const { return _selectedStyle; }
    int selectedSize() const { return _selectedSize; }
    bool changeCompareFont() const { return _changeCompareFont; }
    // True once the start-up loading has finished.
    bool loaded() const { return _loaded; }

    QListWidget* fontListView() const { return _fonts; }
    QListWidget* styleListView() const { return _styles; }
    QListWidget* sizeListView() const { return _sizes; }
    QLabel* sample() const { return _sample; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    QCoro::Task<> start();
    void redraw();
    void fillFontRows();

    DialogRoute* _route;
    Config* _config;
    SessionViewsProvider _sessions;

    QStringList _fontList;
    int _selectedFont = -1;
    int _selectedStyle = -1;
    // The size index may lie outside the list (a stored size below 8 or
    // above 72), so whether one is chosen is kept apart from its value.
    int _selectedSize = -1;
    bool _sizeChosen = false;
    bool _changeCompareFont = false;
    bool _loaded = false;

    QListWidget* _fonts = nullptr;
    QListWidget* _styles = nullptr;
    QListWidget* _sizes = nullptr;
    QLabel* _sample = nullptr;
    TextCheckBox* _check = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _cancel = nullptr;
};
