/*
 * Lists the cached login templates in a table and returns the one the user confirms as the target
 * for saving. show opens the dialog and waits; buildDialog wires Cancel to a plain pop and OK to
 * onSubmit, which checks the selected row, asks, and pops with the template. Rows are matched to
 * templates by position alone, so the table and the manager's list have to keep the same order.
 */
#include "view/dlg_select_profile.h"

#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QDebug>
#include <QFrame>
#include <QVBoxLayout>

DlgSelectProfile::DlgSelectProfile(DialogRoute* route, std::shared_ptr<LoginProfileMgr> profileMgr, QWidget* parent)
    : QWidget(parent), _route(route), _profileMgr(std::move(profileMgr))
{
    setObjectName(QStringLiteral("dlgSelectProfile"));
    setFixedSize(560, 320);
    QList<TableRow> rows;
    for (const LoginProfileMgr::ProfilePtr& profile : std::as_const(_profileMgr->profiles)) {
        // These keys are the ones the column definitions below refer to, so both have to change
        // together.
        rows.append(TableRow{{QStringLiteral("name"), profile->name}, {QStringLiteral("description"), profile->description}});
    }
    _tableController = new TableViewController(
        {{QStringLiteral("Template Name"), QStringLiteral("name"), 30},
         {QStringLiteral("Description"), QStringLiteral("description"), 70}},
        rows, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new TQLabel(QStringLiteral("Please Select a template to save these settings")));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("profileTableBox"));
    // The id selector keeps the border on this frame; without it the style would spread to the
    // table inside. The margin of 1 below leaves room for the 1px border.
    box->setStyleSheet(QStringLiteral("#profileTableBox { border: 1px solid %1; }").arg(WidgetSpec::borderColor().name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(new TableView(_tableController));
    column->addWidget(box, 1);
}

QCoro::Task<LoginProfileMgr::ProfilePtr> DlgSelectProfile::show(QWidget* context,
                                                               std::shared_ptr<LoginProfileMgr> profileMgr)
{
    auto shown = UtilWidgets::normalShowDialog<LoginProfileMgr::ProfilePtr>(
        [profileMgr](DialogRoute* route) { return (new DlgSelectProfile(route, profileMgr))->buildDialog(); },
        context);
    const std::optional<LoginProfileMgr::ProfilePtr> chosen = co_await std::move(shown);
    // No result and a null template both reach the caller as null.
    co_return chosen.value_or(nullptr);
}

QWidget* DlgSelectProfile::buildDialog()
{
    // Both pointers turn null when their object is destroyed, so a button pressed late does
    // nothing.
    QPointer<DlgSelectProfile> self(this);
    QPointer<DialogRoute> route(_route);
    const QList<QWidget*> actions = UtilWidgets::okCancelButtons(
        this,
        [route] {
            if (route) {
                route->pop();
            }
        },
        [self] {
            if (self) {
                detach(self->onSubmit());
            }
        });
    return UtilWidgets::normalDialog(_route, this, QStringLiteral("Save Settings to Template"), actions);
}

QCoro::Task<> DlgSelectProfile::onSubmit()
{
    // One question at a time: a second OK while it is open asks nothing more.
    if (_submitting) {
        co_return;
    }
    QPointer<DlgSelectProfile> self(this);
    const int index = _tableController->getFirstSelected();
    if (index < 0 || index >= _profileMgr->profiles.size()) {
        auto warned = MessageBox::warn(QStringLiteral("Please select a template first."));
        co_await std::move(warned);
        co_return;
    }
    // Held across the question instead of being looked up again by index, so the template popped
    // is the one the question named, even if the list changes meanwhile.
    const LoginProfileMgr::ProfilePtr profile = _profileMgr->profiles.at(index);
    _submitting = true;
    auto asking = MessageBox::confirm(QStringLiteral("Are you sure you want to update the login template \"")
                                      + profile->name + QStringLiteral("\" with current login settings?"));
    const bool yes = co_await std::move(asking);
    // The dialog may be gone after the wait, so self is tested before any member is touched.
    // Answering no lowers the flag and leaves the dialog open for another pick.
    if (!self) {
        co_return;
    }
    _submitting = false;
    if (!yes || !_route) {
        co_return;
    }
    qDebug().noquote() << "submit...";
    _route->pop(QVariant::fromValue(profile));
}
