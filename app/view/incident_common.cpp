/*
 * Points the shared server client at a tenant and domain and puts a failed request's error on
 * screen.
 */
#include "view/incident_common.h"

#include "app.h"
#include "net/web_client.h"
#include "widget/util_widgets.h"

namespace incident_view {

void selectDomain(const QString& tenantId, const QString& domainId)
{
    app.web->setTenantDomain(tenantId, domainId);
}

QCoro::Task<> showFailure(QPointer<QWidget> context, WebExeption failure)
{
    // The widget may have been destroyed while the request was waiting.
    if (!context) {
        co_return;
    }
    auto box = UtilWidgets::webExeptionMsgbox(context.data(), QString(), std::move(failure));
    co_await std::move(box);
}

} // namespace incident_view
