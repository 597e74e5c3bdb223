#pragma once

#include "mgr/login_profile_mgr.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class DialogRoute;
class TableViewController;

// Picks the login template that is to receive the connection dialog's
// current login settings: one row per cached template; "OK" asks for a
// confirmation and closes with the cached template itself.
class DlgSelectProfile : public QWidget {
    Q_OBJECT
public:
    DlgSelectProfile(DialogRoute* route, std::shared_ptr<LoginProfileMgr> profileMgr, QWidget* parent = nullptr);

    // The chosen template, or null when the dialog was closed or cancelled.
    static QCoro::Task<LoginProfileMgr::ProfilePtr> show(QWidget* context, std::shared_ptr<LoginProfileMgr> profileMgr);
    QWidget* buildDialog();

    const std::shared_ptr<LoginProfileMgr>& profileMgr() const { return _profileMgr; }
    TableViewController* tableController() const { return _tableController; }

    QCoro::Task<> onSubmit();

private:
    QPointer<DialogRoute> _route;
    std::shared_ptr<LoginProfileMgr> _profileMgr;
    TableViewController* _tableController;
    bool _submitting = false;
};
