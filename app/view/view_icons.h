#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Small icons of the main window, drawn rather than loaded so that they are
// sharp at every scale and need no asset files.
namespace ViewIcons {

enum class Kind {
    ArrowUp,
    ArrowDown,
    Close,
    // A filled circle holding a check mark, or a minus.
    CheckCircle,
    MinusCircle,
};

QPixmap pixmap(Kind kind, int size, const QColor& color);
QIcon icon(Kind kind, int size, const QColor& color);

} // namespace ViewIcons
