#include "editor/document/DocumentTestSupport.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/WebPageTestSupport.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QScopeGuard>
#include <QWebEngineView>


using namespace std::chrono_literals;
using velto::test::DocumentTest;

using velto::test::decodePlantUMLPath;

TEST_F(DocumentTest, TheEvernotePageDrawsPlantUMLAsAnImageOfTheServer)
{
    // Tests reach no network: the PlantUML server is a setting, pointed at a closed local port. It
    // goes into the standard store itself, put back afterwards: replacing the store would delete
    // the one the shared preferences still read, and a later test would read freed memory.
    velto::platform::UserDefaults &standard = velto::platform::UserDefaults::standard();
    const QString serverKey = QString::fromLatin1(QMRDataPreviewAssets::kPlantUMLServerKey);
    const auto restore = qScopeGuard([&standard, serverKey, before = standard.value(serverKey)] {
        standard.setValue(serverKey, before);
    });
    standard.setValue(serverKey, QStringLiteral("http://127.0.0.1:9"));
    const QString plantUML = QStringLiteral("@startuml\nAlice -> Bob: héllo\n@enduml");
    auto document = open(write(QStringLiteral("uml.md"), ("```plantuml\n" + plantUML + "\n```\n").toUtf8()));
    ASSERT_TRUE(document);
    const QString body = document->documentPureHTML();
    ASSERT_TRUE(document->markdownHtmlInfo().isChartPlantUML);
    const QString page = document->evernotePreviewTemplateHtmlWithString(body, document->markdownHtmlInfo());

    QWebEngineView view;
    ASSERT_TRUE(velto::test::loadHtml(&view, page, QUrl::fromLocalFile(QMRDataPreviewAssets::assetsFolderPath() + "/")));
    ASSERT_TRUE(velto::test::waitFor(
        [&] { return velto::test::runScript(view.page(), "document.querySelector('a[target=_blank] img') !== null").toBool(); }, 20s));
    const QString source =
        velto::test::runScript(view.page(), "document.querySelector('a[target=_blank] img').getAttribute('src')").toString();
    const QString prefix = QStringLiteral("http://127.0.0.1:9/plantuml/svg/");
    ASSERT_TRUE(source.startsWith(prefix)) << source.toStdString();
    EXPECT_EQ(decodePlantUMLPath(source.mid(prefix.size())).toStdString(), (plantUML + "\n").toStdString());
    EXPECT_TRUE(velto::test::runScript(view.page(), "document.querySelector('[id^=velto3-chart-ele-]') !== null").toBool());
}
