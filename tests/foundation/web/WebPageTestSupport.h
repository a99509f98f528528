#pragma once

#include "common/TestSupport.h"

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>

namespace velto::test {

// The value of `script` run in the page, once its call-back has answered (a failure after 20 s).
inline QVariant runScript(QWebEnginePage *page, const QString &script)
{
    using namespace std::chrono_literals;
    // Shared with the call-back, which may still answer after a timeout here.
    struct Answer {
        QVariant result;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant &value) {
        answer->result = value;
        answer->done = true;
    });
    EXPECT_TRUE(waitFor([&] { return answer->done; }, 20s)) << script.toStdString();
    return answer->result;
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

// PlantUML's text encoding read back: four characters of six bits to three bytes, then raw
// DEFLATE undone.
inline QString decodePlantUMLPath(const QString &path)
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_");
    QByteArray compressed;
    for (qsizetype i = 0; i + 3 < path.size(); i += 4) {
        quint32 group = 0;
        for (int k = 0; k < 4; ++k)
            group = (group << 6) | quint32(alphabet.indexOf(path[i + k]));
        compressed.append(char(group >> 16)).append(char((group >> 8) & 0xFF)).append(char(group & 0xFF));
    }
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    QByteArray out(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return status == Z_STREAM_END || status == Z_BUF_ERROR ? QString::fromUtf8(out) : QString();
}

} // namespace velto::test
