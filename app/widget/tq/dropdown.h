#pragma once

#include <QPushButton>
#include <QStringList>

#include <functional>

class QLabel;

// A flat button showing the owner's current choice; a click opens a menu of
// texts. It keeps no choice of its own: the owner rebuilds it with the new text.
class PopupDropdown : public QPushButton {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const QString&)> onSelected;
        std::function<void(int)> onSelectedIndex;
        bool enabled = true;
        // Accepted from callers that pass a second display flag; it changes nothing.
        bool dense = false;
    };

    PopupDropdown(QStringList items, const QString& text, Options options, QWidget* parent = nullptr);

    const QStringList& items() const { return _items; }
    QLabel* textLabel() const { return _label; }
    // Shows another choice, growing to fit it.
    void setShownText(const QString& text);
    // What choosing entry i does: the index handler, then, for an entry of
    // the list, the text handler.
    void choose(int index);

protected:
    // Space, Enter, F4 and Alt+Down open the menu; Up and Down choose the
    // neighbouring entry without opening it.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void openMenu();

    QStringList _items;
    Options _options;
    QLabel* _label;
    bool _open = false;
};
