#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// One row of a given height with a text: a menu's section header (a divider
// line fills the space on each side of the text) or a plain line of text.
// With a tooltip the whole row shows it on hover.
class TextDivider : public QWidget {
    Q_OBJECT
public:
    TextDivider(double height, QString text, bool drawLines, std::optional<QString> tooltip = std::nullopt,
                QWidget* parent = nullptr);

    QString text() const { return _text; }
    bool drawsLines() const { return _lines; }
    std::optional<QString> tooltip() const { return _tooltip; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    bool _lines;
    std::optional<QString> _tooltip;
};
