#include "editor/document/DocumentTestSupport.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/WebPageTestSupport.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QWebEngineView>


using namespace std::chrono_literals;
using velto::test::DocumentTest;

using velto::test::decodePlantUMLPath;

TEST_F(DocumentTest, TheEvernotePageDrawsPlantUMLAsAnImageOfTheServer)
{
    // Tests reach no network: the PlantUML server is a setting, pointed at a closed local port.
    std::shared_ptr<velto::platform::UserDefaults> defaults = velto::platform::UserDefaults::createTemporary();
    defaults->setValue(QMRDataPreviewAssets::kPlantUMLServerKey, "http://127.0.0.1:9");
    velto::platform::UserDefaults::setStandard(defaults);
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
