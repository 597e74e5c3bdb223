#pragma once

// Small pieces shared by the incident bar and the incident dialogs.

#include "net/web_rsp.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>

class QWidget;

namespace incident_view {

// A diagnostic line for whoever watches the console; it never reaches the
// application log.
inline void consoleLine(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The server client is shared with other flows, so every request selects its
// tenant and domain again right before it is sent.
void selectDomain(const QString& tenantId, const QString& domainId);
// The failure in the context's error box, while the context lives.
QCoro::Task<> showFailure(QPointer<QWidget> context, WebExeption failure);

// One server request for a session's tenant and domain: its answer, or nothing
// after a WebExeption, which has then been shown in the context's error box
// while the context lives. The caller checks its own widget after the wait.
template<typename T>
QCoro::Task<std::optional<T>> requestForDomain(QPointer<QWidget> context, QString tenantId, QString domainId,
                                               std::function<QCoro::Task<T>()> request)
{
    std::optional<T> answer;
    std::optional<WebExeption> failure;
    try {
        selectDomain(tenantId, domainId);
        auto asking = request();
        answer = co_await std::move(asking);
    } catch (const WebExeption& e) {
        failure = e;
    }
    if (failure) {
        auto shown = showFailure(context, *failure);
        co_await std::move(shown);
    }
    co_return answer;
}

} // namespace incident_view
