#pragma once

#include "common/TestSupport.h"

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>

namespace velto::test {

// The value of `script` run in the page, once its call-back has answered (a failure after 20 s).
inline QVariant runScript(QWebEnginePage *page, const QString &script)
{
    using namespace std::chrono_literals;
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, 20s)) << script.toStdString();
    return result;
}

// Loads `html` into the view with `baseURL` and waits for the load to finish; answers whether it
// did within 30 s.
inline bool loadHtml(QWebEngineView *view, const QString &html, const QUrl &baseURL)
{
    using namespace std::chrono_literals;
    bool loaded = false;
    QObject context;
    QObject::connect(view, &QWebEngineView::loadFinished, &context, [&](bool) { loaded = true; });
    view->setHtml(html, baseURL);
    return waitFor([&] { return loaded; }, 30s);
}

} // namespace velto::test
