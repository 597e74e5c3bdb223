/*
 * Lets the user describe a manual tag and returns it to the caller. show builds the page inside
 * the common dialog frame and waits for the dialog's result; the OK button runs onPressedOk, which
 * checks the name, fills a TagInfo and passes it to the route's pop. That value is what show hands
 * back. Nothing is stored or sent here.
 */
#include "view/add_tag_page.h"

#include "app.h"
#include "net/login_status.h"
#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QLabel* fieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Themes::defaultTextStyle());
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

} // namespace

AddTagPage::AddTagPage(DialogRoute* route, QWidget* parent) : QWidget(parent), _route(route)
{
    setObjectName(QStringLiteral("AddTagPage"));
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    TQTextFieldOptions nameOptions;
    nameOptions.autofocus = true;
    nameOptions.maxLength = maxNameLength;
    _name = new TQTextField(nameOptions);
    _name->setObjectName(QStringLiteral("tagNameField"));

    TQTextFieldOptions descOptions;
    descOptions.lines = 5;
    descOptions.maxLength = maxDescLength;
    _desc = new TQTextField(descOptions);
    _desc->setObjectName(QStringLiteral("tagDescField"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(fieldLabel(QStringLiteral("Tag Name:")), 0, 0);
    grid->addWidget(_name, 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Description:")), 1, 0);
    grid->addWidget(_desc, 1, 1);
    grid->setColumnStretch(1, 1);
    // The fields and labels were made without a parent; adding the grid to the page's layout makes
    // the page their parent and owner.
    column->addLayout(grid);

    auto* hint = new QLabel(QStringLiteral("Only users with the privilege of Shared Resource and File Management can "
                                           "save and tag the data. Because the data is stored in the Kelvane."));
    hint->setObjectName(QStringLiteral("addTagHint"));
    hint->setWordWrap(true);
    hint->setFont(WidgetSpec::textStyle(12));
    hint->setStyleSheet(QStringLiteral("#addTagHint { color: gray; }"));
    column->addWidget(hint);
}

QCoro::Task<std::optional<TagInfo>> AddTagPage::show(QWidget* context)
{
    DialogBuilder builder = [](DialogRoute* route) -> QWidget* {
        auto* page = new AddTagPage(route);
        QPointer<AddTagPage> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(
            route, UtilWidgets::closeWith(route, {}), [guard] {
                // The button belongs to the dialog frame, not to the page, so the page is checked
                // before the call.
                if (guard) {
                    detach(guard->onPressedOk());
                }
            });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Add Tag"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<TagInfo>(std::move(builder), context);
    std::optional<TagInfo> tag = co_await std::move(shown);
    co_return tag;
}

QCoro::Task<> AddTagPage::onPressedOk()
{
    // Trimmed before the test, so a name of blanks counts as empty, and the tag never carries
    // outer blanks.
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        auto box = UtilWidgets::msgBox(this, QStringLiteral("Please enter a tag name and the tag name cannot just have spaces."));
        // No member is used after this wait, so the page needs no guard even if it goes away while
        // the warning is open.
        co_await std::move(box);
        co_return;
    }
    TagInfo tag;
    // The id is made on this side, so the tag has its identity before any data is saved with it.
    tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tag.type = TagType::manual;
    tag.tagName = name;
    tag.tagDesc = _desc->text().trimmed();
    // Without a login status the tag is still made, with an empty user name.
    tag.opUser = app.loginStatus ? app.loginStatus->userName : QString();
    tag.opTime = QDateTime::currentDateTime();
    // The variant must hold a TagInfo, the type show asks normalShowDialog for.
    _route->pop(QVariant::fromValue(tag));
}
