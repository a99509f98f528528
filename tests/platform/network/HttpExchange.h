#pragma once

#include "common/TestSupport.h"

#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QObject>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace velto::test {

// What one request through the HTTP client ended with, and how often its completion ran.
struct Exchange
{
    int calls = 0;
    velto::platform::HttpResponse response;
    std::optional<velto::platform::HttpError> error;
    QJsonDocument json;
};

enum class HttpMode { Session, Checked, Json };

// Sends the request through the shared client in the mode and waits for its completion.
inline Exchange runRequest(const velto::platform::HttpRequest &request, HttpMode mode = HttpMode::Session)
{
    using velto::platform::HttpClient;
    using velto::platform::HttpError;
    using velto::platform::HttpResponse;
    Exchange exchange;
    QObject context;
    auto record = [&](const HttpResponse &response, const std::optional<HttpError> &error) {
        ++exchange.calls;
        exchange.response = response;
        exchange.error = error;
    };
    if (mode == HttpMode::Session)
        HttpClient::shared().send(request, &context, record);
    else if (mode == HttpMode::Checked)
        HttpClient::shared().sendChecked(request, &context, record);
    else
        HttpClient::shared().sendJson(request, &context,
                                      [&](const QJsonDocument &json, const HttpResponse &response,
                                          const std::optional<HttpError> &error) {
                                          exchange.json = json;
                                          record(response, error);
                                      });
    EXPECT_TRUE(waitFor([&] { return exchange.calls > 0; }, std::chrono::seconds(20)));
    return exchange;
}

inline velto::platform::HttpRequest requestTo(const QUrl &url, const QByteArray &method = "GET")
{
    velto::platform::HttpRequest request;
    request.method = method;
    request.url = url;
    return request;
}

} // namespace velto::test
