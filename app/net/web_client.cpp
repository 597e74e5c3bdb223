#include "net/web_client.h"

WebClient::WebClient(QObject* parent) : QObject(parent) {}

QCoro::Task<WebRsp> WebClient::logout()
{
    co_return WebRsp{};
}
