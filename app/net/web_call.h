/*
 * Turns one described request into a finished result: the headers are set, the request goes out,
 * the reply is checked, and the endpoint's reader fills the result. From the send on, an exception
 * is caught and becomes error text in the result. The throwing variant takes the same path and
 * then raises a failed result as an exception.
 */
#pragma once

// The endpoint pattern of WebClient, for the sources that define endpoints.

#include "app.h"
#include "net/http_client.h"
#include "net/web_client.h"
#include "util/loger.h"

template<typename Rsp>
QCoro::Task<Rsp> WebClient::call(Call callInfo, Reader<Rsp> read, FailureReader<Rsp> onFailure)
{
    Rsp rsp;
    if (!callInfo.requestLine.isEmpty()) {
        app.log->info(Logs::web, callInfo.requestLine);
    }
    // Before the first wait, so the request carries the tenant and domain
    // selected just before this call.
    if (callInfo.header) {
        addHeader();
    }
    bool raised = false;
    try {
        auto sending = send(callInfo.method, callInfo.path, callInfo.body, callInfo.logPath, callInfo.rawBody, callInfo.timed);
        const std::shared_ptr<const HttpReply> reply = co_await std::move(sending);
        if (!callInfo.responseName.isEmpty()) {
            auto summarising = overviewOf(reply);
            const QString summary = co_await std::move(summarising);
            app.log->info(Logs::web, callInfo.responseName + QStringLiteral(" response: ") + summary);
        }
        // With the check off the reader runs on whatever came back, and rsp.response is not set
        // here.
        if (!callInfo.checkReply || !handleResponseError(reply, rsp, callInfo.dataRequired)) {
            read(*reply, rsp);
        }
    } catch (const HttpFailure& failure) {
        raised = true;
        if (callInfo.readBadRequest && failure.reply && failure.reply->status == 400) {
            rsp.error = getResponseErrorMessage(failure.reply, rsp, true);
        } else {
            onTransportError(rsp, failure);
        }
        // Runs after the default error text is set, so it can replace that text; if it throws, its
        // own message wins.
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
    // An exception's what() may be empty, and a blank text would tell the user nothing.
    if (rsp.error && rsp.error->isEmpty()) {
        rsp.error = QStringLiteral("Unknown error.");
    }
    if (raised && !callInfo.errorName.isEmpty()) {
        app.log->error(Logs::web, callInfo.errorName + QStringLiteral(" response: ") + *rsp.error);
    }
    co_return rsp;
}

template<typename Rsp>
QCoro::Task<Rsp> WebClient::callOrThrow(Call callInfo, Reader<Rsp> read, QString failureText)
{
    auto calling = call<Rsp>(std::move(callInfo), std::move(read));
    Rsp rsp = co_await std::move(calling);
    // The failed result is copied into the exception, so the caller can still read its other
    // fields.
    checkResponseErrorAndThrow(rsp, failureText);
    co_return rsp;
}
