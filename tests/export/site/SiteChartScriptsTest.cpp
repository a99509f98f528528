#include "export/site/SiteChartScripts.h"
#include "export/site/SiteTestSupport.h"

#include "common/TestSupport.h"
#include "foundation/web/WebPageTestSupport.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "platform/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Reads PlantUML's text encoding back: four characters of six bits give three bytes of raw
// DEFLATE, which qUncompress inflates once it has its length prefix, a zlib header and the
// Adler-32 of the expected text (so a wrong stream fails the checksum).
std::optional<QByteArray> inflatePlantUMLPath(const QString &path, const QByteArray &expected)
{
    static const QByteArray alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
    QByteArray raw;
    for (qsizetype i = 0; i + 3 < path.size(); i += 4) {
        int sixBits[4];
        for (int k = 0; k < 4; ++k)
            sixBits[k] = int(alphabet.indexOf(char(path.at(i + k).toLatin1())));
        raw.append(char((sixBits[0] << 2) | (sixBits[1] >> 4)));
        raw.append(char(((sixBits[1] & 0xF) << 4) | (sixBits[2] >> 2)));
        raw.append(char(((sixBits[2] & 0x3) << 6) | sixBits[3]));
    }
    quint32 a = 1, b = 0;
    for (char c : expected) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    const quint32 adler = (b << 16) | a;
    // The zero bytes that fill the last group lie after the end of the stream, before which the
    // checksum goes: try each cut.
    for (int padding = 0; padding <= 2; ++padding) {
        QByteArray zlib;
        const quint32 length = quint32(expected.size());
        for (int shift : {24, 16, 8, 0})
            zlib.append(char((length >> shift) & 0xFF));
        zlib.append(char(0x78)).append(char(0x9C)).append(raw.left(raw.size() - padding));
        for (int shift : {24, 16, 8, 0})
            zlib.append(char((adler >> shift) & 0xFF));
        const QByteArray inflated = qUncompress(zlib);
        if (!inflated.isEmpty())
            return inflated;
    }
    return std::nullopt;
}

TEST(SiteChartScriptsTest, AWebPageDrawsChartBlocksInPageOrder)
{
    using namespace std::chrono_literals;
    const QString assets = QMRDataPreviewAssets::assetsFolderPath();
    const QStringList libraries{QStringLiteral("viz/viz.js"), QStringLiteral("viz/full.render.js"),
                                QStringLiteral("mermaid/mermaid.min.js"), QStringLiteral("echarts/echarts.min.js"),
                                QStringLiteral("flowseq/raphael.min.js"), QStringLiteral("flowseq/flowchart.min.js")};
    QString libraryTags;
    for (const QString &library : libraries) {
        const QString path = assets + QLatin1Char('/') + library;
        if (!QFile::exists(path))
            GTEST_SKIP() << "script library missing (run scripts/bootstrap): " << path.toStdString();
        libraryTags += QStringLiteral("<script src=\"%1\"></script>\n").arg(QUrl::fromLocalFile(path).toString());
    }

    QFile fixture(velto::test::fixturePath(QStringLiteral("site-charts/page.html")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(fixture.readAll());
    // Tests reach no network: the server is a closed local port.
    const QString server = QStringLiteral("https://127.0.0.1:9");
    page.replace(QStringLiteral("%LIBRARIES%"), libraryTags);
    page.replace(QStringLiteral("%CHART_SCRIPTS%"), SiteChartScripts::chartScriptsStringWithServer(server));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pagePath = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(velto::test::writeTextFile(pagePath, page.toUtf8()));

    // A built site page as a browser shows it: a file page in a plain web view.
    QWebEngineView view;
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool) { loaded = true; });
    view.load(QUrl::fromLocalFile(pagePath));
    ASSERT_TRUE(velto::test::waitFor([&] { return loaded; }, 60s));
    const auto reportReady = [&] {
        return velto::test::runScript(view.page(), QStringLiteral("(function(){var r=document.getElementById('velto-test-report');"
                                                                  "return r && r.textContent.length > 0 ? 1 : 0;})()"))
                   .toInt()
            == 1;
    };
    ASSERT_TRUE(velto::test::waitFor(reportReady, 60s)) << "the page did not finish loading";
    ASSERT_TRUE(velto::test::waitFor(
        [&] { return velto::test::runScript(view.page(), QStringLiteral("document.querySelectorAll('svg').length")).toInt() > 0; },
        30s));
    const QString dom = velto::test::runScript(view.page(), QStringLiteral("document.documentElement.outerHTML")).toString();
    ASSERT_FALSE(dom.isEmpty());

    // Every chart block is numbered in page order; the other code block stays.
    QStringList ids;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("id=\"(velto-chart-ele-\\d+)\"")).globalMatch(dom);
    while (it.hasNext())
        ids.append(it.next().captured(1));
    EXPECT_EQ(ids, (QStringList{QStringLiteral("velto-chart-ele-0"), QStringLiteral("velto-chart-ele-1"),
                                QStringLiteral("velto-chart-ele-2"), QStringLiteral("velto-chart-ele-3"),
                                QStringLiteral("velto-chart-ele-4")}));
    EXPECT_FALSE(dom.contains(QLatin1String("language-plantuml")));
    EXPECT_FALSE(dom.contains(QLatin1String("language-echarts")));
    EXPECT_TRUE(dom.contains(QLatin1String("<pre><code class=\"language-js\">")));
    EXPECT_TRUE(dom.contains(QLatin1String("<svg"))); // Graphviz, flow or Mermaid drew

    // The PlantUML image is the server's SVG path of the encoded diagram, in a new-window link.
    const QRegularExpressionMatch image = QRegularExpression(
        QStringLiteral("id=\"velto-chart-ele-0\"><a target=\"_blank\" href=\"([^\"]+)\"><img src=\"([^\"]+)\""))
                                              .match(dom);
    ASSERT_TRUE(image.hasMatch()) << dom.left(3000).toStdString();
    EXPECT_EQ(image.captured(1), image.captured(2));
    const QString prefix = server + QStringLiteral("/plantuml/svg/");
    ASSERT_TRUE(image.captured(2).startsWith(prefix)) << image.captured(2).toStdString();
    const QByteArray diagram = QStringLiteral("@startuml\nAlice -> Bob: héllo\n@enduml\n").toUtf8();
    EXPECT_EQ(inflatePlantUMLPath(image.captured(2).mid(prefix.size()), diagram), diagram);

    // No script error on the page.
    const QRegularExpressionMatch report =
        QRegularExpression(QStringLiteral("<div id=\"velto-test-report\">([^<]*)</div>")).match(dom);
    ASSERT_TRUE(report.hasMatch()) << "the page did not finish loading";
    const QString reportText = report.captured(1).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    EXPECT_EQ(reportText, QStringLiteral("{\"errors\":[]}"));
}

} // namespace
