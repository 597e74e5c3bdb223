#include "view/publish_page.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

PublishPage::PublishPage(QString uniqueId, QString message, QWidget* parent)
    : QDialog(parent), _uniqueId(std::move(uniqueId)), _message(std::move(message))
{
    setObjectName(QStringLiteral("publishPage"));
    setWindowTitle(QStringLiteral("Share"));
    auto* text = new QLabel(_message);
    text->setObjectName(QStringLiteral("publishMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
}
