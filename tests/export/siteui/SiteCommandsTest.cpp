/*
 * Runs the site commands against a temporary library, with every hook the fixture installs
 * replaced by a lambda that records or imitates the effect. A command goes in through
 * SiteCommands, the fake build job writes an index page or returns errors, and the tests then read
 * the recorded builds, notices, alerts, opened files, terminals and clipboard text. Builds end
 * asynchronously, so a test has to wait for the site to go idle before it checks their results,
 * while delayed terminal launches move when the manual timer driver is advanced. The last test
 * stands apart and starts a fake terminal program through the desktop layer.
 */
#include "export/site/SiteFixtureSupport.h"

#include "export/site/SiteOutputServices.h"
#include "export/siteui/SiteCommands.h"
#include "export/siteui/SitePublishScript.h"
#include "export/siteui/SiteUiServices.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/Desktop.h"
#include "platform/ManualTimerDriver.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <optional>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// State shared by the command tests. The hooks capture this, so each test steers them by changing
// members such as m_failing, m_unsaved or m_input between two commands, without installing new
// lambdas.
class SiteCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        // The output services and the root hook below must name the same folder, which is also
        // where the fake build writes. With different roots, a finished build could not be found
        // by a preview or by fullBuildPath.
        m_output.emplace(m_prfs, [this] { return QUrl::fromLocalFile(m_lib.outputRoot() + QLatin1Char('/')); });
        SiteOutputServices::setShared(&*m_output);
        QMRCatEditBaseViewController::siteOutputRootHook() = [this] {
            return QUrl::fromLocalFile(m_lib.outputRoot() + QLatin1Char('/'));
        };
        auto &ui = SiteUiServices::shared();
        // The services object is a process-wide singleton, so it is first put back to its
        // defaults. A callback set by an earlier test would otherwise still point into a fixture
        // that no longer exists.
        ui = SiteUiServices();
        ui.metadataFolder = [this] { return m_lib.libraryFolder() + QStringLiteral("/metadata"); };
        ui.shellExecuteLogsDir = [this] { return m_lib.tempPath(QStringLiteral("site_publish_logs")); };
        ui.openUrl = [this](const QUrl &url) { m_opened << url.toLocalFile(); return true; };
        ui.openTerminal = [this](const QString &folder) { m_terminals << folder; return platform::Outcome::success(); };
        ui.openExtensionPreferences = [this](const QMRCatTreeItem::Ptr &node) { m_preferencesFor = node->uuid; };

        auto shared = m_lib.sharedManager();
        m_commands = std::make_unique<SiteCommands>(nullptr, m_prfs, [shared] { return shared; }, m_center, m_driver);
        auto &hooks = m_commands->hooks();
        // Works in two stages. The outer lambda records the request and touches the library; the
        // job it returns carries the output path and the error list by value, and is the part that
        // the first test expects to run off the main thread.
        hooks.prepareBuild = [this](const QMRCatTreeItem::Ptr &top, quint64 type) -> SiteCommands::BuildJob {
            m_builds << qMakePair(top->uuid, type);
            const QString folder = QStringLiteral("site-%1").arg(top->uuid);
            QMRDBCat record = *m_lib.manager().itemDBCatWithUUID(top->uuid);
            // The build path is stored even when the job is going to fail. A site can therefore
            // have a path but no index page, which the first test uses to make a preview rebuild.
            record.siteBuildPath = folder;
            m_lib.manager().saveItemDBCat(record, false);
            const QString out = QDir(m_lib.outputRoot()).filePath(folder);
            // Whether the build fails is settled here, when the job is prepared. Changing
            // m_failing afterwards affects the next build, not one that is already under way.
            const QStringList errors = m_failing.contains(top->uuid) ? QStringList{QStringLiteral("first error"),
                                                                                    QStringLiteral("second error")}
                                                                      : QStringList();
            return [this, out, errors] {
                m_buildThreads << QThread::currentThread();
                // An empty index.html is enough for a preview to find. A failing job leaves no
                // file behind, so the presence of the index tells the two outcomes apart.
                if (errors.isEmpty()) {
                    QDir().mkpath(out);
                    QFile index(QDir(out).filePath(QStringLiteral("index.html")));
                    index.open(QIODevice::WriteOnly);
                }
                return errors;
            };
        };
        // Calls back at once with the names in m_unsaved. An empty list lets the command go on; a
        // name in it stops a publish run before its build.
        hooks.saveAllDocuments = [this](std::function<void(const QStringList &)> done) { done(m_unsaved); };
        hooks.alert = [this](const QString &message, const QString &info) { m_alerts << message + QLatin1Char('|') + info; };
        hooks.askInput = [this] { ++m_questions; return m_input; };
        hooks.publishAlertDontShowAgain = [this] { ++m_publishAlerts; return m_dontShowAgain; };
        hooks.setClipboard = [this](const QString &text) { m_clipboard = text; };
        hooks.showMessage = [](const QString &) {};
        // A fixed clock makes the build stamp and the {{year}} placeholder predictable: 5 March
        // 2024, 07:08:09 local time, so {{year}} becomes 2024.
        hooks.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
        for (const QString &name : {kQMRTreeViewControllerBuildSiteWillStartNotification,
                                    kQMRTreeViewControllerBuildSiteEndNotification})
            m_observers.emplace_back(m_center, m_center.addObserver(name, nullptr, [this, name](const auto &) {
                // Notices are appended in the order they arrive, so comparing the list also checks
                // that the start comes before the end. The &= below keeps the flag false once a
                // single notice has come from another thread.
                m_notices << name;
                m_mainThreadNotices &= QThread::currentThread() == qApp->thread();
            }));
    }
    // The commands go first, while the services they were built on are still in place. The shared
    // pointer, the root hook and the UI services all lead back into this fixture, so they are
    // cleared before its members are destroyed.
    void TearDown() override
    {
        m_commands.reset();
        SiteOutputServices::setShared(nullptr);
        QMRCatEditBaseViewController::siteOutputRootHook() = {};
        SiteUiServices::shared() = SiteUiServices();
    }
    // Processes events while it waits, which lets the end of a build reach the main thread. It
    // watches one site and returns false after ten seconds, so callers wrap it in ASSERT_TRUE.
    bool waitIdle(qint64 uuid) { return QTest::qWaitFor([&] { return !m_output->siteIsBuilding(uuid); }, 10000); }
    qint64 lastBuildDate(qint64 uuid) { return m_lib.manager().itemDBCatWithUUID(uuid)->siteLastBuildDate; }
    // The ASSERT inside leaves just this helper when writing fails; the calling test still carries
    // on. The record goes to the fixture's main site, whichever site a test is working with.
    void writeRecord(qint64 before, const QString &sh, bool isShow)
    {
        SitePublishScript::Settings settings;
        settings.beforeAction = before;
        settings.sh = sh;
        settings.isShow = isShow;
        ASSERT_TRUE(SitePublishScript::writeRecord(m_lib.libraryFolder() + QStringLiteral("/metadata"),
                                                   SiteFixtureLibrary::kSiteUUID, settings));
    }
    // Adds the category to the library and builds a matching tree node by hand. The two are tied
    // by uuid alone, and the node has no parent, so it counts as a top-level site.
    QMRCatTreeItem::Ptr secondSite()
    {
        const qint64 uuid = m_lib.addCategory(QStringLiteral("Other"), 0, QString(), 2, 11);
        auto node = std::make_shared<QMRCatTreeItem>();
        node->uuid = uuid;
        node->name = QStringLiteral("Other");
        node->catType = QMRBaseTreeItem::CatTypeSite;
        return node;
    }

    // Declaration order matters here. The preferences refer to the store and the notification
    // center, and the commands and observers use what stands above them; members are destroyed in
    // reverse, so the users go before the things they use.
    SiteFixtureLibrary m_lib;
    platform::NotificationCenter m_center;
    std::unique_ptr<platform::UserDefaults> m_store = platform::UserDefaults::createTemporary();
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
    platform::ManualTimerDriver m_driver;
    std::optional<SiteOutputServices> m_output;
    std::unique_ptr<SiteCommands> m_commands;
    std::vector<platform::ScopedObserver> m_observers;
    QList<QPair<qint64, quint64>> m_builds;
    QSet<qint64> m_failing;
    QList<QThread *> m_buildThreads;
    QStringList m_notices, m_alerts, m_opened, m_terminals, m_unsaved;
    bool m_mainThreadNotices = true;
    qint64 m_preferencesFor = 0;
    // The answer to the input question. A value stands for typed text, and an empty optional
    // stands for Cancel.
    std::optional<QString> m_input = QStringLiteral("typed");
    int m_questions = 0, m_publishAlerts = 0;
    bool m_dontShowAgain = false;
    // A marker value: as long as the clipboard still reads "before", no publish run has got as far
    // as copying its command.
    QString m_clipboard = QStringLiteral("before");
};

// Follows one site through a failed build, a second site through a plain build, and then previews
// both. The counts in m_builds and m_opened build up over the whole test, so each later
// expectation depends on the earlier steps.
TEST_F(SiteCommandsTest, BuildsAnnounceFlagStampAndPreviewOnlyWhenAsked)
{
    const auto site = m_lib.siteNode();
    const qint64 uuid = site->uuid;
    // A sub-category builds its whole site.
    const qint64 sub = m_lib.addCategory(QStringLiteral("Sub"), uuid);
    auto subNode = std::make_shared<QMRCatTreeItem>();
    subNode->uuid = sub;
    subNode->catType = QMRBaseTreeItem::CatTypeSub;
    subNode->parent = site;

    m_failing.insert(uuid);
    m_commands->buildAndPreviewSiteWithCatItem(subNode);
    // Checked before any event is processed, so the end of the build cannot have been handled yet.
    // The two refusals below depend on that.
    EXPECT_TRUE(m_output->siteIsBuilding(uuid));
    EXPECT_FALSE(m_commands->isCommandEnabled(QStringLiteral("Build Site"), site)) << "one build per site";
    EXPECT_FALSE(m_commands->buildSiteByType(site, 0, false));
    ASSERT_TRUE(waitIdle(uuid));
    // One entry, although two builds were requested: the refused call never reached prepareBuild.
    // The uuid is that of the parent site, not of the sub-category that was passed in.
    EXPECT_EQ(m_builds, (QList<QPair<qint64, quint64>>{{uuid, 0}}));
    EXPECT_EQ(m_notices, (QStringList{kQMRTreeViewControllerBuildSiteWillStartNotification,
                                      kQMRTreeViewControllerBuildSiteEndNotification}));
    EXPECT_TRUE(m_mainThreadNotices);
    ASSERT_EQ(m_buildThreads.size(), 1);
    EXPECT_NE(m_buildThreads.first(), qApp->thread());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(QStringLiteral("Build Site Errors!|first error")));
    EXPECT_EQ(lastBuildDate(uuid), 0) << "a failed build is not stamped";
    EXPECT_TRUE(m_opened.isEmpty());

    // The failed preview wish does not linger: a plain build of another site opens nothing.
    const auto other = secondSite();
    m_failing.clear();
    m_commands->buildSiteWithCatItem(other);
    ASSERT_TRUE(waitIdle(other->uuid));
    EXPECT_TRUE(m_opened.isEmpty());
    // The stamp is the fixed clock converted to seconds, which shows that the time comes from the
    // now hook and not from the system.
    EXPECT_EQ(lastBuildDate(other->uuid), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)).toSecsSinceEpoch());

    // A preview of a built site opens its index at once; of an unbuilt one rebuilds first.
    m_commands->previewSiteWithCatItem(other);
    // Still two builds, the failed one and the one of the other site, so this preview opened the
    // existing index without building.
    EXPECT_EQ(m_builds.size(), 2);
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(m_opened.first().endsWith(QStringLiteral("site-%1/index.html").arg(other->uuid)));
    // This site got its build path from the failed run but has no index.html. The preview
    // therefore builds it with type 1, and succeeds because m_failing was cleared above.
    m_commands->previewSiteWithCatItem(site);
    ASSERT_TRUE(waitIdle(uuid));
    EXPECT_EQ(m_builds.last(), qMakePair(uuid, quint64(1)));
    ASSERT_EQ(m_opened.size(), 2);
    EXPECT_TRUE(m_opened.last().endsWith(QStringLiteral("site-%1/index.html").arg(uuid)));
}

// Starts both builds without waiting in between. If the commands kept a single current node or a
// single preview wish, the second call would overwrite the first, and the wrong index or two of
// them would be opened.
TEST_F(SiteCommandsTest, TwoSitesBuildAtOnceAndKeepTheirOwnNodes)
{
    const auto site = m_lib.siteNode();
    const auto other = secondSite();
    m_commands->buildAndPreviewSiteWithCatItem(site);
    m_commands->clearAndRebuildSiteWithCatItem(other);
    EXPECT_TRUE(m_output->siteIsBuilding(site->uuid));
    EXPECT_TRUE(m_output->siteIsBuilding(other->uuid));
    ASSERT_TRUE(waitIdle(site->uuid) && waitIdle(other->uuid));
    // The order is that of the calls, not of completion. It also pins the types: 0 for build and
    // preview, 1 for clear and rebuild.
    EXPECT_EQ(m_builds, (QList<QPair<qint64, quint64>>{{site->uuid, 0}, {other->uuid, 1}}));
    ASSERT_EQ(m_opened.size(), 1) << "only the build that asked previews";
    EXPECT_TRUE(m_opened.first().endsWith(QStringLiteral("site-%1/index.html").arg(site->uuid)));
    EXPECT_GT(lastBuildDate(site->uuid), 0);
    EXPECT_GT(lastBuildDate(other->uuid), 0);
}

// Checks titles against node kinds in a table, then changes one condition at a time to see which
// of them flips the answer.
TEST_F(SiteCommandsTest, MenuValidation)
{
    const auto site = m_lib.siteNode();
    const qint64 general = m_lib.addCategory(QStringLiteral("General"), 0, QString(), 3, 12);
    auto generalNode = std::make_shared<QMRCatTreeItem>();
    generalNode->uuid = general;
    generalNode->catType = QMRBaseTreeItem::CatTypeGeneral;
    auto tag = std::make_shared<QMRCatTreeItem>();
    tag->uuid = 9999;
    tag->catType = QMRBaseTreeItem::CatTypeTag;
    // Emptied so that the PDF and Epub rows start with no handler, whatever the hooks held before.
    m_commands->hooks().exportPDF = {};
    m_commands->hooks().exportEpub = {};
    const struct {
        const char *title;
        QMRCatTreeItem::Ptr node;
        bool enabled;
    } rows[] = {
        {"Build Site", site, true},
        {"Execute the Publish Script...", site, true},
        {"Build Site", generalNode, false},
        {"Preview Site...", tag, false},
        {"Open Build Path in Finder...", nullptr, false},
        {"Export as Markdown...", generalNode, true},
        {"Export as PDF...", generalNode, false}, // until the PDF sheet is registered
        {"Export as Epub...", tag, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(m_commands->isCommandEnabled(QString::fromUtf8(row.title), row.node), row.enabled) << row.title;
    // Having a handler is not sufficient. The entry stays off here and turns on when
    // isExportAvailable also answers true.
    m_commands->hooks().exportPDF = [](const SiteCommands::Rows &) {};
    EXPECT_FALSE(m_commands->isCommandEnabled(QStringLiteral("Export as PDF..."), generalNode))
        << "no PDF sheet registered";
    m_commands->hooks().isExportAvailable = [](const QString &) { return true; };
    EXPECT_TRUE(m_commands->isCommandEnabled(QStringLiteral("Export as PDF..."), generalNode));
    // Sets the flag directly instead of starting a build, so the rule is tested without threads or
    // waiting. It is taken back at the end.
    m_output->setSiteIsBuilding(true, site->uuid);
    EXPECT_FALSE(m_commands->isCommandEnabled(QStringLiteral("Clear & Rebuild Site"), site));
    m_output->setSiteIsBuilding(false, site->uuid);
}

// Builds a small tree in memory: Top holds "a/b" and Empty, and "a/b" holds "..". The two
// sub-category names with special characters check how titles become folder names.
TEST_F(SiteCommandsTest, MarkdownExportNestsSubCategoriesAndPdfNeedsDocuments)
{
    auto node = [](qint64 uuid, const QString &name, const QMRCatTreeItem::Ptr &parent) {
        auto item = std::make_shared<QMRCatTreeItem>();
        item->uuid = uuid;
        item->name = name;
        item->catType = QMRBaseTreeItem::CatTypeSub;
        // Sorting by uuid fixes the order of siblings, since the uuids rise in the order in which
        // the nodes are made.
        item->sort = uuid;
        if (parent) {
            item->parent = parent;
            parent->children << item;
        }
        return item;
    };
    const auto top = node(2001, QStringLiteral("Top"), nullptr);
    // The helper marks every node as a sub-category, so the root has to be changed to a general
    // one afterwards.
    top->catType = QMRBaseTreeItem::CatTypeGeneral;
    const auto slash = node(2002, QStringLiteral("a/b"), top);
    node(2003, QStringLiteral(".."), slash);
    node(2004, QStringLiteral("Empty"), top);
    auto row = [](qint64 uuid) {
        auto item = std::make_shared<QMRLibraryListDataItem>();
        item->art = std::make_shared<QMRDBArticle>();
        item->art->uuid = uuid;
        return item;
    };
    // Document 1 is filed in the top category and in "a/b".
    const QHash<qint64, SiteCommands::Rows> filed{{2001, {row(1), row(2)}}, {2002, {row(1)}}, {2003, {row(3)}}};
    QDir out(m_lib.tempPath(QStringLiteral("md")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    QMap<QString, QList<qint64>> written;
    auto &hooks = m_commands->hooks();
    // A category missing from the table, such as Empty with 2004, gets an empty row list from
    // value().
    hooks.listDocuments = [&](const QMRCatTreeItem::Ptr &cat) { return filed.value(cat->uuid); };
    // Records which documents go to which folder and creates nothing itself. Any directory found
    // later was therefore made by the command.
    hooks.exportMarkdown = [&](const SiteCommands::Rows &rows, const QString &folder) {
        for (const auto &item : rows)
            written[out.relativeFilePath(folder)] << item->documentUUID();
        return QStringList();
    };
    hooks.chooseExportFolder = [&](std::function<void(const QString &)> chosen) { chosen(out.path()); };
    m_commands->exportToMarkdown(top);
    // The chosen folder itself is ".", so Top adds no level. The slash in "a/b" becomes a dash,
    // and "..", which would climb out of the folder, is replaced by the uuid 2003. Document 1 is
    // written twice because it is filed twice.
    EXPECT_EQ(written, (QMap<QString, QList<qint64>>{{".", {1, 2}}, {"a-b", {1}}, {"a-b/2003", {3}}}));
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("Empty"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("Top"))));

    // Fixed nodes and tags export what is listed there.
    written.clear();
    hooks.fetchDocuments = [&](qint64 uuid, bool isTag) {
        return uuid == 14 && !isTag ? SiteCommands::Rows{row(7)} : SiteCommands::Rows();
    };
    auto trash = std::make_shared<QMRCatTreeItem>();
    trash->uuid = 14;
    trash->catType = QMRBaseTreeItem::CatTypeTrash;
    m_commands->exportToMarkdown(trash);
    EXPECT_EQ(written, (QMap<QString, QList<qint64>>{{".", {7}}}));

    int pdfs = 0;
    hooks.exportPDF = [&](const SiteCommands::Rows &) { ++pdfs; };
    // Top has rows in listDocuments but none in fetchDocuments, and the export finds nothing. PDF
    // export therefore goes by fetchDocuments; the trash node, which has row 7 there, passes.
    m_commands->exportToPDF(top);
    EXPECT_EQ(pdfs, 0);
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Error:|Can't find any document in this category.")});
    m_commands->exportToPDF(trash);
    EXPECT_EQ(pdfs, 1);
}

// Walks through the outcomes of a publish run in turn: no output path, no record, a normal run,
// refused input, cancelled input, and the alert being switched off. Alerts and terminals are
// counted across all of them.
TEST_F(SiteCommandsTest, PublishScriptRunsAfterItsStepAndAsksForInputOnce)
{
    const auto site = m_lib.siteNode();
    // Never built: no output folder, nothing happens.
    m_commands->runShellScript(site);
    EXPECT_EQ(m_clipboard, QStringLiteral("before"));
    m_lib.editSite([](QMRDBCat &cat) {
        cat.siteBuildPath = QStringLiteral("blog");
        cat.siteURL = QStringLiteral("https://example.com/");
    });

    // No record: the alert and the Site Extension pane on that site.
    m_commands->runShellScript(site);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().contains(QStringLiteral("Publish Script did not set")));
    EXPECT_EQ(m_preferencesFor, site->uuid);

    // Two "{{input}}": one question; a typed placeholder stays as typed.
    writeRecord(1, QStringLiteral("echo {{input}} {{input}} {{year}}"), true);
    // The typed text looks like a placeholder on purpose. If placeholders were replaced after the
    // input was inserted, it would turn into 2024; instead it stays literal in VELTO_INPUT while
    // the script's own {{year}} becomes 2024.
    m_input = QStringLiteral("{{year}}");
    m_commands->runShellScript(site);
    EXPECT_EQ(m_questions, 1);
    const QString scriptFile = m_lib.tempPath(QStringLiteral("site_publish_logs/sh_%1.sh").arg(site->uuid));
    QFile file(scriptFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("export VELTO_INPUT='{{year}}'\necho \"${VELTO_INPUT}\" \"${VELTO_INPUT}\" 2024"));
    file.close();
    EXPECT_TRUE(m_clipboard.startsWith(QStringLiteral("cd '")));
    EXPECT_TRUE(m_clipboard.endsWith(QStringLiteral(" && xdg-open 'https://example.com/'\n")));
    EXPECT_EQ(m_publishAlerts, 1);
    EXPECT_TRUE(m_terminals.isEmpty()) << "the terminal follows the alert";
    // The launch is on the manual timer, so nothing opens until time is advanced. A delay of up to
    // 100 ms passes here.
    m_driver.advance(100);
    ASSERT_EQ(m_terminals.size(), 1);
    EXPECT_EQ(m_terminals.first(), QMRCatEditBaseViewController::fullBuildPath(QStringLiteral("blog")));

    // {{input}} where its value cannot be passed safely: the alert says so and nothing is written.
    const int alertsBefore = int(m_alerts.size());
    // Both traces of the previous run are removed first; otherwise an old file or clipboard text
    // would hide whether this run wrote anything.
    m_clipboard = QStringLiteral("kept");
    QFile::remove(scriptFile);
    // The shell expands nothing inside a here-document whose delimiter is quoted. "${VELTO_INPUT}"
    // would be printed literally there, so the variable cannot carry the value.
    writeRecord(1, QStringLiteral("cat <<'EOF'\n{{input}}\nEOF\n"), true);
    m_input = QStringLiteral("typed");
    m_commands->runShellScript(site);
    ASSERT_EQ(m_alerts.size(), alertsBefore + 1);
    EXPECT_TRUE(m_alerts.last().contains(QStringLiteral("{{input}}")));
    EXPECT_EQ(m_clipboard, QStringLiteral("kept"));
    EXPECT_FALSE(QFileInfo::exists(scriptFile));

    // Cancel changes nothing.
    m_clipboard = QStringLiteral("kept");
    QFile::remove(scriptFile);
    m_input.reset();
    m_commands->runShellScript(site);
    EXPECT_EQ(m_clipboard, QStringLiteral("kept"));
    EXPECT_FALSE(QFileInfo::exists(scriptFile));

    // "Don't show again": later runs open the terminal at once.
    writeRecord(1, QStringLiteral("true"), false);
    // The answer takes effect from the next run on. This run still shows the alert, the second in
    // total, and waits for the timer; the run after it shows none and opens its terminal within
    // the call, which makes three terminals.
    m_dontShowAgain = true;
    m_commands->runShellScript(site);
    EXPECT_EQ(m_clipboard.count(QStringLiteral("xdg-open")), 0);
    m_driver.advance(100);
    m_commands->runShellScript(site);
    EXPECT_EQ(m_publishAlerts, 2);
    EXPECT_EQ(m_terminals.size(), 3);
}

// Uses a before-action of 3, which builds the site with type 1 and runs the script after that
// build. The same command is tried with a failing build, with an unsaved document, and with
// neither.
TEST_F(SiteCommandsTest, PublishScriptWaitsForItsBuildAndSkipsOnFailure)
{
    const auto site = m_lib.siteNode();
    m_lib.editSite([](QMRDBCat &cat) { cat.siteBuildPath = QStringLiteral("blog"); });
    writeRecord(3, QStringLiteral("true"), true);
    m_failing.insert(site->uuid);
    m_commands->runShellScript(site);
    ASSERT_TRUE(waitIdle(site->uuid));
    EXPECT_EQ(m_builds.last(), qMakePair(site->uuid, quint64(1)));
    EXPECT_EQ(m_clipboard, QStringLiteral("before")) << "a failed build runs no script";

    // Documents that could not be saved are named and the script does not run.
    m_failing.clear();
    m_unsaved = {QStringLiteral("draft.md")};
    m_alerts.clear();
    m_commands->runShellScript(site);
    // Still the one failed build from above: unsaved documents stop the run before a build is even
    // prepared.
    EXPECT_EQ(m_builds.size(), 1);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().contains(QStringLiteral("draft.md")));

    m_unsaved.clear();
    m_commands->runShellScript(site);
    // Waits for the clipboard instead of the building flag, because the script is a step after the
    // build and the flag says nothing about whether that step has happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clipboard != QStringLiteral("before"); }, 10000));
    EXPECT_TRUE(m_clipboard.startsWith(QStringLiteral("cd '")));
}

// Replaces the terminal with a shell script that writes its working directory to a file, then
// checks how the terminal program is looked up from the environment.
TEST(DesktopTerminalTest, TheTerminalStartsInTheSiteFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    // The space and the quotes check that the folder arrives as one unchanged path. If it were
    // pasted into a shell command, it would be split or end the quoting early.
    const QString site = dir.filePath(QStringLiteral("my 'site'"));
    const QString seen = dir.filePath(QStringLiteral("seen.txt"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(site));
    QFile fake(QDir(bin).filePath(QStringLiteral("fake-term")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(seen).toUtf8());
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(platform::Desktop::openTerminal(site, QDir(bin).filePath(QStringLiteral("fake-term"))));
    // Waits for content, not for existence: the shell creates the file for the redirection before
    // pwd has written to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(seen).size() > 0; }, 10000));
    QFile out(seen);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The temporary directory may lie behind a symbolic link, and pwd may print the resolved path,
    // so the expected side is made canonical. Trimming drops the newline that pwd adds.
    EXPECT_EQ(QString::fromUtf8(out.readAll()).trimmed(), QFileInfo(site).canonicalFilePath());

    // PATH is cut down to the private folder, so a terminal installed on the machine cannot be
    // found and change the result. The checks that follow are EXPECTs, which lets the test reach
    // the lines that restore both variables.
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldTerminal = qgetenv("TERMINAL");
    qputenv("PATH", bin.toUtf8());
    qputenv("TERMINAL", "fake-term");
    EXPECT_EQ(platform::Desktop::terminalCommandLine().value(0), QDir(bin).filePath(QStringLiteral("fake-term")));
    qunsetenv("TERMINAL");
    EXPECT_TRUE(platform::Desktop::terminalCommandLine().isEmpty());
    EXPECT_FALSE(platform::Desktop::openTerminal(site));
    qputenv("PATH", oldPath);
    if (!oldTerminal.isEmpty())
        qputenv("TERMINAL", oldTerminal);
}

} // namespace
} // namespace velto::test
