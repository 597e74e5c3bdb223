#include "view/batch_command_view.h"

BatchCommandView::BatchCommandView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("batchCommandView"));
    setFixedHeight(36);
}
