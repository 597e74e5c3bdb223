#pragma once

// The endpoint pattern of WebClient, for the sources that define endpoints.

#include "app.h"
#include "net/http_client.h"
#include "net/web_client.h"
#include "util/loger.h"

template<typename Rsp>
QCoro::Task<Rsp> WebClient::call(Call spec, Reader<Rsp> read, FailureReader<Rsp> onFailure)
{
    Rsp rsp;
    if (!spec.requestLine.isEmpty()) {
        app.log->info(Logs::web, spec.requestLine);
    }
    // Before the first wait, so the request carries the tenant and domain
    // selected just before this call.
    if (spec.header) {
        addHeader();
    }
    bool raised = false;
    try {
        auto sending = send(spec.method, spec.path, spec.body, spec.logPath, spec.rawBody, spec.timed);
        const std::shared_ptr<const HttpReply> reply = co_await std::move(sending);
        if (!spec.responseName.isEmpty()) {
            app.log->info(Logs::web, spec.responseName + QStringLiteral(" response: ") + overview(*reply));
        }
        if (!spec.checkReply || !handleResponseError(reply, rsp, spec.dataRequired)) {
            read(*reply, rsp);
        }
    } catch (const HttpFailure& failure) {
        raised = true;
        if (spec.readBadRequest && failure.reply && failure.reply->status == 400) {
            rsp.error = getResponseErrorMessage(failure.reply, rsp, true);
        } else {
            onTransportError(rsp, failure);
        }
        if (onFailure) {
            try {
                onFailure(failure, rsp);
            } catch (const std::exception& e) {
                rsp.error = QString::fromUtf8(e.what());
            }
        }
    } catch (const std::exception& e) {
        raised = true;
        rsp.error = QString::fromUtf8(e.what());
    } catch (...) {
        raised = true;
        rsp.error = QStringLiteral("Unknown error.");
    }
    if (rsp.error && rsp.error->isEmpty()) {
        rsp.error = QStringLiteral("Unknown error.");
    }
    if (raised && !spec.errorName.isEmpty()) {
        app.log->error(Logs::web, spec.errorName + QStringLiteral(" response: ") + *rsp.error);
    }
    co_return rsp;
}
