/*
 * Drives the widgets with which a user edits site extensions: the preference pane with its lists
 * and fields, its two dialogs, the publish script section and the document info panel. Each works
 * on a temporary library holding two sites and one general category, with a small theme that
 * defines variables of its own. Tests type into the real fields or call the actions, then read the
 * stored record again to see what was saved. Hooks must be in place before a pane appears, because
 * that is when it loads its data, and delayed saves happen when the manual timer driver is
 * advanced.
 */
#include "export/site/SiteFixtureSupport.h"

#include "export/site/QMRLibraryExtensionItem.h"
#include "export/site/SiteExtensionStores.h"
#include "export/siteui/QMRAdvancedPreferencesViewController.h"
#include "export/siteui/QMRDocumentExtensionInfoViewController.h"
#include "export/siteui/QMRNewExtensionWindowController.h"
#include "export/siteui/QMRNewSiteMenuWindowController.h"
#include "export/siteui/SiteExtensionLists.h"
#include "export/siteui/SitePublishScript.h"
#include "export/siteui/SitePublishScriptSection.h"
#include "export/siteui/SiteUiServices.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRDynamicControllListView.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ManualTimerDriver.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"
#include "publishing/services/ImageUploadServices.h"
#include "window/QMRDocumentMediaInfoViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// Two upload services whose hashes are "hash-0", "hash-1".
class FakeUploadServices : public ImageUploadServices
{
public:
    // Carries a name and nothing else. The archive methods are there to satisfy the interface, and
    // the empty field map means that not even the name would be archived.
    struct Record : platform::ArchivableRecord {
        QString name;
        QString archiveClassName() const override { return QStringLiteral("Fake"); }
        QVariantMap archiveFields() const override { return {}; }
        void restoreArchiveFields(const QVariantMap &) override {}
    };
    FakeUploadServices()
    {
        for (const char *name : {"First", "Second"}) {
            auto record = std::make_shared<Record>();
            record->name = QString::fromLatin1(name);
            m_records << record;
        }
    }
    QString recordClassName() const override { return QStringLiteral("Fake"); }
    QList<platform::ArchivableRecordPtr> services() override { return m_records; }
    std::optional<QString> secretOfServiceItem(const platform::ArchivableRecordPtr &, QString *) override { return {}; }
    bool setSecretOfServiceItem(const platform::ArchivableRecordPtr &, const QString &, QString *) override { return false; }
    // Takes the record out of the list, which moves the later ones up. As hashes are made from
    // positions, theirs change as well.
    platform::Outcome removeServiceItem(const platform::ArchivableRecordPtr &item) override
    {
        m_records.removeAll(item);
        return platform::Outcome::success();
    }
    QString imagesUploadServiceHashWithServiceItem(const platform::ArchivableRecordPtr &item) const override
    {
        // Pads the position on the left with "a" to 32 characters: the first service gets 31 times
        // "a" and then "0", the second ends in "1". The full width gives it the shape of a hash,
        // unlike an icon name such as "star.fill".
        return QStringLiteral("%1").arg(QString::number(m_records.indexOf(item)), 32, QLatin1Char('a'));
    }
    QString titleOfServiceItem(const platform::ArchivableRecordPtr &item) const override
    {
        // The cast is unchecked and holds because the constructor fills the list with Record
        // objects and addServiceItem stores nothing.
        return std::static_pointer_cast<Record>(item)->name;
    }
    QImage displayImageOfServiceItem(const platform::ArchivableRecordPtr &) const override { return {}; }
    platform::Outcome addServiceItem(const platform::ArchivableRecordPtr &) override { return platform::Outcome::success(); }
    platform::Outcome saveServices() override { return platform::Outcome::success(); }
    std::shared_ptr<ImageUploader> uploaderForServiceItem(const platform::ArchivableRecordPtr &) override { return {}; }

    QList<platform::ArchivableRecordPtr> m_records;
};

// The theme's one site variable. Its name "color" is what the tests collide with, and its height
// and example text reappear as the height and the placeholder of the field.
QString themeSiteJson()
{
    return QStringLiteral(R"([{"title":"Theme colour","variableName":"color","inputFieldHeight":60,"exampleText":"red"}])");
}

// Shared setup for the pane, the dialogs, the script section and the document panel. The dialogs'
// answers come from members, so a test can refuse a confirmation by changing m_confirmAnswer.
class SiteExtensionPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.isValid());
        // Writes the bundled theme "plain" with one site variable, color, and two document
        // variables, cover and mood. Variables from a theme cannot be removed in the pane, in
        // contrast to those a user stores.
        ASSERT_TRUE(writeTheme(m_lib.tempPath(QStringLiteral("bundled/plain")),
                               {{"extensions/site.json", themeSiteJson()},
                                {"extensions/document.json",
                                 R"([{"title":"Cover","variableName":"cover"},{"title":"Mood","variableName":"mood"}])"}}));
        m_stores.emplace(m_lib.tempPath(QStringLiteral("user")), m_lib.tempPath(QStringLiteral("bundled")), &m_center);
        auto &ui = SiteUiServices::shared();
        ui = SiteUiServices();
        ui.extensionStores = [this] { return &*m_stores; };
        ui.metadataFolder = [this] { return m_lib.libraryFolder() + QStringLiteral("/metadata"); };
        m_general = m_lib.addCategory(QStringLiteral("Notes"), 0, QString(), 2, 12);
        m_other = m_lib.addCategory(QStringLiteral("Other site"), 0, QString(), 3, 11);
        // Just the main site gets the theme. The other one stays without definitions, which the
        // document panel test needs for its empty height.
        m_lib.editSite([](QMRDBCat &cat) { cat.siteSkinName = QStringLiteral("plain"); });
        m_uploads = std::make_shared<FakeUploadServices>();
        ImageUploadServices::setShared(m_uploads);
    }
    // The shared services hold lambdas that capture this fixture, so both singletons are reset
    // before its members go away.
    void TearDown() override
    {
        ImageUploadServices::setShared(nullptr);
        SiteUiServices::shared() = SiteUiServices();
    }
    // Takes the type from the stored record, so the pane's choice between sites and other
    // categories works on real data. Every call returns a new node, which is why tests compare
    // uuids and not pointers.
    QMRCatTreeItem::Ptr node(qint64 uuid)
    {
        auto item = std::make_shared<QMRCatTreeItem>();
        const auto record = m_lib.manager().itemDBCatWithUUID(uuid);
        item->uuid = uuid;
        item->name = record->name;
        item->catType = record->catType;
        return item;
    }
    // Makes a pane whose top categories are the given ones, in that order. The fetch hook answers
    // at once, so the pane is fully loaded on return and tests need not wait.
    std::unique_ptr<QMRAdvancedPreferencesViewController> pane(const QList<qint64> &tops)
    {
        auto made = std::make_unique<QMRAdvancedPreferencesViewController>(m_prfs, m_center, m_driver);
        QList<QMRCatTreeItem::Ptr> nodes;
        for (qint64 uuid : tops)
            nodes << node(uuid);
        auto shared = m_lib.sharedManager();
        auto &hooks = made->hooks();
        hooks.fetchTopCategories = [nodes](std::function<void(const QList<QMRCatTreeItem::Ptr> &)> done) { done(nodes); };
        hooks.dbManager = [shared] { return shared; };
        hooks.confirm = [this](const QString &, const QString &) { ++m_confirms; return m_confirmAnswer; };
        hooks.alert = [this](const QString &message, const QString &info) { m_alerts << message + QLatin1Char('|') + info; };
        // Has to follow the hooks: appearing makes the pane fetch its categories and open the
        // library through them.
        made->viewWillAppear();
        return made;
    }
    // Returns a copy of the record as it is now. A test must call it again after each edit,
    // because an earlier copy does not follow the library.
    QMRDBCat site(qint64 uuid = SiteFixtureLibrary::kSiteUUID) { return *m_lib.manager().itemDBCatWithUUID(uuid); }
    // Stores a definition as if the user had added it. Tests that use a pane call this first, so
    // that the pane finds the definition when it loads.
    void addStored(int kind, const QString &title, const QString &name)
    {
        SiteExtensionLists::store(kind, m_lib.sharedManager(), SiteFixtureLibrary::kSiteUUID)
            ->addItem(std::make_shared<QMRLibraryExtensionItem>(title, name));
    }
    // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. The file is
    // closed, and its data flushed, when the function returns.
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_lib.tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    SiteFixtureLibrary m_lib;
    platform::NotificationCenter m_center;
    std::unique_ptr<platform::UserDefaults> m_store = platform::UserDefaults::createTemporary();
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
    platform::ManualTimerDriver m_driver;
    std::optional<SiteExtensionStores> m_stores;
    std::shared_ptr<FakeUploadServices> m_uploads;
    QStringList m_alerts;
    int m_confirms = 0;
    bool m_confirmAnswer = true;
    qint64 m_general = 0, m_other = 0;
};

// Passes a general category between two sites. It must be left out of the list, so the other site,
// third in the input, becomes entry 1.
TEST_F(SiteExtensionPaneTest, ListsOnlySitesAndStartsOnTheFirst)
{
    auto made = pane({SiteFixtureLibrary::kSiteUUID, m_general, m_other});
    EXPECT_EQ(made->viewIdentifier(), QStringLiteral("AdvancedPreferences"));
    EXPECT_EQ(made->toolbarItemLabel(), QStringLiteral("Site Extension"));
    ASSERT_EQ(made->puSiteList()->count(), 2);
    EXPECT_EQ(made->puSiteList()->itemText(1), QStringLiteral("Other site"));
    made->setCurrentSite(node(m_general));
    EXPECT_EQ(made->currentCat()->uuid, SiteFixtureLibrary::kSiteUUID) << "a non-site selects the first";
    made->setCurrentSite(node(m_other));
    EXPECT_EQ(made->puSiteList()->currentIndex(), 1);
    // Two fake services plus the "Not upload" entry in front of them.
    EXPECT_EQ(made->puUploadImages()->count(), 3);

    // A pane with no site at all: the lists stay empty and there is no current category. The two
    // actions called on it must do nothing, in particular not write to the general category.
    auto none = pane({m_general});
    EXPECT_EQ(none->puSiteList()->count(), 0);
    EXPECT_EQ(none->puUploadImages()->count(), 0);
    EXPECT_FALSE(none->currentCat());
    none->addNewSiteMenuAction();
    none->saveExtensionControllValues();
    EXPECT_TRUE(site(m_general).siteExtValue.isEmpty());
}

// The user's "Mine" has the same variable name as the theme's colour. Two rows instead of three
// show that the theme's definition wins and the name is listed once.
TEST_F(SiteExtensionPaneTest, ThemeVariableIsListedOnceLockedAndValuesSavePerKeystroke)
{
    addStored(SiteExtensionLists::kSite, QStringLiteral("Mine"), QStringLiteral("color"));
    addStored(SiteExtensionLists::kSite, QStringLiteral("Author"), QStringLiteral("author"));
    // "author" has a definition and fills its field; "gone" has none, so it drops out at the first
    // save below.
    m_lib.editSite([](QMRDBCat &cat) { cat.siteExtValue = QStringLiteral(R"({"author":"Ann","gone":"x"})"); });
    auto made = pane({SiteFixtureLibrary::kSiteUUID});
    ASSERT_EQ(made->siteExtensionContentArray().size(), 2);
    auto *model = qobject_cast<QStandardItemModel *>(made->tableView(0)->model());
    // Counts the rows whose user role is set, the mark of a locked theme variable. Adding the
    // boolean gives 1 here, for color alone.
    int locked = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        locked += model->item(row, 0)->data(Qt::UserRole).toBool();
    EXPECT_EQ(locked, 1);
    QPlainTextEdit *color = made->extensionControllDic().value(QStringLiteral("color"));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->height(), 60);
    EXPECT_EQ(color->placeholderText(), QStringLiteral("red"));
    EXPECT_EQ(color->geometry().x(), 130);
    EXPECT_EQ(color->width(), 350);
    EXPECT_EQ(made->extensionControllDic().value(QStringLiteral("author"))->toPlainText(), QStringLiteral("Ann"));

    // No timer is advanced between typing and reading, so the text must have been stored by the
    // keystrokes themselves.
    QTest::keyClicks(color, QStringLiteral("bl"));
    EXPECT_EQ(QJsonDocument::fromJson(site().siteExtValue.toUtf8()).toVariant().toMap(),
              (QVariantMap{{"author", "Ann"}, {"color", "bl"}}));

    // Removing "author" drops its field and, at the next save, its value.
    made->tableView(0)->selectRow(0);
    ASSERT_EQ(model->item(0, 2)->text(), QStringLiteral("author"));
    made->deleteExtensionAction(0);
    EXPECT_EQ(m_confirms, 1);
    EXPECT_FALSE(made->extensionControllDic().contains(QStringLiteral("author")));
    // The fields are made anew after a removal, so the pointer from before must not be used again
    // and the field is looked up once more.
    QPlainTextEdit *rebuilt = made->extensionControllDic().value(QStringLiteral("color"));
    // A newly filled field has its cursor at the start, where "u" would give "ubl". Moved to the
    // end, it gives "blu".
    rebuilt->moveCursor(QTextCursor::End);
    QTest::keyClicks(rebuilt, QStringLiteral("u"));
    EXPECT_EQ(QJsonDocument::fromJson(site().siteExtValue.toUtf8()).toVariant().toMap(), (QVariantMap{{"color", "blu"}}));
}

// Import is meant to be forgiving about single entries and strict about the file: unusable
// definitions are passed over silently, while an unreadable or malformed file raises an alert and
// imports nothing.
TEST_F(SiteExtensionPaneTest, ImportsSkipTakenNamesAndRefuseBadFiles)
{
    addStored(SiteExtensionLists::kSite, QStringLiteral("Author"), QStringLiteral("author"));
    auto made = pane({SiteFixtureLibrary::kSiteUUID});
    const QString good = writeFile(QStringLiteral("defs.json"), R"([
        {"title":"Taken","variableName":"author"},
        {"title":"Theme's","variableName":"color"},
        {"title":"No name"},
        {"title":"New","variableName":"fresh","inputFieldHeight":40},
        {"title":"New again","variableName":"fresh"}])");
    // Five entries, one import: "author" is already stored, "color" belongs to the theme, the
    // third has no variable name, "fresh" is taken in, and its repetition is refused because the
    // name was used earlier in the same file.
    EXPECT_EQ(made->importExtensionsFromFile(0, good), 1);
    EXPECT_TRUE(made->extensionControllDic().contains(QStringLiteral("fresh")));
    EXPECT_TRUE(m_alerts.isEmpty());

    EXPECT_FALSE(made->importExtensionsFromFile(0, m_lib.tempPath(QStringLiteral("missing.json"))));
    EXPECT_TRUE(m_alerts.last().startsWith(QStringLiteral("Can't read the file!|Error: ")));
    EXPECT_FALSE(made->importExtensionsFromFile(0, writeFile(QStringLiteral("bad.json"), "[{")));
    EXPECT_TRUE(m_alerts.last().startsWith(QStringLiteral("Parse json error!|Error: ")));
    // 1048577 bytes, one more than 1 MiB. This is the third refusal, and each of the three has
    // raised one alert.
    EXPECT_FALSE(made->importExtensionsFromFile(0, writeFile(QStringLiteral("big.json"), QByteArray(1024 * 1024 + 1, ' '))));
    EXPECT_EQ(m_alerts.size(), 3);
    // A valid JSON object without a list is not an error but holds nothing to import, hence a
    // count of 0.
    EXPECT_EQ(made->importExtensionsFromFile(1, writeFile(QStringLiteral("empty.json"), "{}")), 0);

    const QString exported = m_lib.tempPath(QStringLiteral("out.json"));
    ASSERT_TRUE(made->exportExtensionsToFile(1, exported));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The theme's cover and mood are not part of the export, since it covers what the user has
    // stored, and that is nothing here.
    EXPECT_EQ(file.readAll(), QByteArray("[]"));
}

// Adds an entry through the dialog, edits one, reorders and finally removes them. The pane keeps
// one dialog for adding and editing, so the pointer taken here is used again further down.
TEST_F(SiteExtensionPaneTest, MenuEntriesStartWithHomeAndArchivesAndReorderByDragging)
{
    auto made = pane({SiteFixtureLibrary::kSiteUUID});
    made->addNewSiteMenuAction();
    QMRNewSiteMenuWindowController *dialog = made->siteMenuWC();
    EXPECT_TRUE(dialog->isVisible());
    dialog->tbName()->setText(QStringLiteral("About"));
    dialog->tbURL()->setText(QStringLiteral("about.html"));
    dialog->btnOKAction();
    EXPECT_FALSE(dialog->isVisible()) << "the pane ends the sheet";
    QStringList names;
    for (const auto &entry : made->siteMenuContentArray())
        names << entry->value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{"Home", "Archives", "About"}));
    EXPECT_TRUE(site().siteMainMenuData.contains(QStringLiteral("about.html")));

    // Home's target reads as off and is stored as false.
    made->tableView(2)->selectRow(0);
    // Opens the same dialog, now filled from the selected row. Confirming it without a change
    // still rewrites the entry, which is how the target turns into a stored false.
    made->editNewSiteMenuAction();
    EXPECT_FALSE(dialog->checkboxOpenInNewWindow()->isChecked());
    dialog->btnOKAction();
    EXPECT_EQ(made->siteMenuContentArray().first()->value(QStringLiteral("target")), QVariant(false));

    // A, B, C, D with A and B dropped on D: C, A, B, D.
    const QStringList letters{"A", "B", "C", "D"};
    // The target counts positions in the list before anything is taken out. Rows 0 and 1 stand
    // above target 3, so after their removal the insertion point is 3 - 2 = 1, just before D.
    EXPECT_EQ(QMRAdvancedPreferencesViewController::movedRows(letters, {0, 1}, 3), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(QMRAdvancedPreferencesViewController::movedRows(letters, {3}, 0), (QStringList{"D", "A", "B", "C"}));
    // A target equal to the number of rows means after the last one: with B taken out, it goes to
    // the end behind D.
    EXPECT_EQ(QMRAdvancedPreferencesViewController::movedRows(letters, {1}, 4), (QStringList{"A", "C", "D", "B"}));
    // The same rule on the live menu: with three entries, 3 is the end, so Home and Archives move
    // behind About and keep their order.
    made->moveSiteMenuRows({0, 1}, 3);
    names.clear();
    for (const auto &entry : made->siteMenuContentArray())
        names << entry->value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{"About", "Home", "Archives"}));

    // A drag from elsewhere is refused.
    QTableView *table = made->tableView(2);
    // The data has the table's own format and a valid row, so the format cannot be the reason for
    // the refusal. The event was not started by this table, and that is what counts.
    auto *mime = new QMimeData;
    mime->setData(kQMRSiteMenuTableViewDataType, "[0]");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport because item views receive their drag events there, not on the outer
    // widget.
    QCoreApplication::sendEvent(table->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The event does not take ownership of the data, so it is deleted by hand once the event has
    // been handled.
    delete mime;

    // Removing every entry stores the empty text.
    table->selectAll();
    made->deleteNewSiteMenuAction();
    EXPECT_TRUE(made->siteMenuContentArray().isEmpty());
    EXPECT_EQ(site().siteMainMenuData, QString());
}

// One stored field, siteFavicon, holds either the hash of an upload service or the name of an
// icon. The test checks that choosing a service does not wipe out an icon name without asking.
TEST_F(SiteExtensionPaneTest, UploadServiceChoiceAndTheIconName)
{
    auto made = pane({SiteFixtureLibrary::kSiteUUID});
    const QString second = m_uploads->imagesUploadServiceHashWithServiceItem(m_uploads->m_records.at(1));
    // Entry 0 is "Not upload", so entry 2 is the second service, at position 1 in the list. Going
    // back to entry 0 clears the hash, and neither step asks, since no icon is at stake.
    made->siteUploadImagesChangeAction(2);
    EXPECT_EQ(site().siteFavicon, second);
    made->siteUploadImagesChangeAction(0);
    EXPECT_EQ(site().siteFavicon, QString());
    EXPECT_EQ(m_confirms, 0);

    m_lib.editSite([](QMRDBCat &cat) { cat.siteFavicon = QStringLiteral("star.fill"); });
    // The record was changed behind the pane's back, so the pane has to read it again. An icon
    // name matches no service and is shown as "Not upload".
    made->setupSiteUploadImagesToData();
    EXPECT_EQ(made->puUploadImages()->currentIndex(), 0);
    made->siteUploadImagesChangeAction(0);
    EXPECT_EQ(site().siteFavicon, QStringLiteral("star.fill")) << "\"Not upload\" keeps the icon";
    // With the confirmation refused, the icon stays. The same choice is made again below with
    // consent and then replaces it.
    m_confirmAnswer = false;
    made->siteUploadImagesChangeAction(1);
    EXPECT_EQ(m_confirms, 1);
    EXPECT_EQ(site().siteFavicon, QStringLiteral("star.fill"));
    m_confirmAnswer = true;
    made->siteUploadImagesChangeAction(1);
    EXPECT_NE(site().siteFavicon, QStringLiteral("star.fill"));
}

// Runs both dialogs without a pane, with alertWithMessage collecting the messages in place of
// message boxes.
TEST_F(SiteExtensionPaneTest, DialogsValidate)
{
    QStringList alerts;
    QMRNewSiteMenuWindowController menu(m_center);
    menu.alertWithMessage = [&](const QString &message) { alerts << message; };
    int notices = 0;
    // Listens for notices sent by this dialog alone. The count must stay 0, since a listener would
    // otherwise take incomplete input as confirmed.
    platform::ScopedObserver observer(m_center, m_center.addObserver(kQMRNewSiteMenuWindowControllerButtonClicked, &menu,
                                                                     [&](const auto &) { ++notices; }));
    // The fields are checked in order and the first problem ends the attempt: first the missing
    // name is reported, then, with the name filled in, the missing URL.
    menu.btnOKAction();
    menu.tbName()->setText(QStringLiteral("About"));
    menu.btnOKAction();
    EXPECT_EQ(alerts, (QStringList{"Please fill Name!", "Please Fill URL!"}));
    EXPECT_EQ(notices, 0);

    addStored(SiteExtensionLists::kSite, QStringLiteral("Author"), QStringLiteral("author"));
    addStored(SiteExtensionLists::kDocument, QStringLiteral("Doc"), QStringLiteral("docvar"));
    auto shared = m_lib.sharedManager();
    QMRNewExtensionWindowController dialog([shared] { return shared; }, m_center);
    dialog.alertWithMessage = [&](const QString &message) { alerts << message; };
    const auto siteNode = node(SiteFixtureLibrary::kSiteUUID); // the dialog holds it weakly
    dialog.setCat(siteNode);
    dialog.setExtenstionType(0);
    alerts.clear();
    dialog.btnOKAction();
    dialog.tbTitle()->setText(QStringLiteral("T"));
    dialog.btnOKAction();
    EXPECT_EQ(alerts, (QStringList{"Please fill Title!", "Please Fill Template Variables Name!"}));

    // Rename to a theme variable: refused, the title unchanged; to its own name: accepted.
    const auto author = SiteExtensionLists::store(0, shared, SiteFixtureLibrary::kSiteUUID)->items().first();
    dialog.setExtensionItem(author);
    // Title and variable name are changed together, and the name is refused. The title must then
    // stay "Author", so the checks have to come before the first value is written to the item.
    dialog.tbTitle()->setText(QStringLiteral("Writer"));
    dialog.tbVariableName()->setText(QStringLiteral("color"));
    dialog.btnOKAction();
    EXPECT_EQ(alerts.last(), QStringLiteral("This Template Variables Name is used!"));
    EXPECT_EQ(author->title(), QStringLiteral("Author"));
    dialog.tbVariableName()->setText(QStringLiteral("author"));
    // Text that is not a number falls back to the default height of 22 instead of blocking the
    // save.
    dialog.tbInputFieldHeight()->setText(QStringLiteral("tall"));
    dialog.btnOKAction();
    EXPECT_EQ(author->title(), QStringLiteral("Writer"));
    EXPECT_EQ(author->inputFieldHeight(), 22);

    // A new site variable named like a document variable is accepted.
    dialog.clearExtensionData();
    EXPECT_EQ(dialog.tbInputFieldHeight()->text(), QStringLiteral("22"));
    dialog.tbTitle()->setText(QStringLiteral("Doc too"));
    // Names have to be unique within one list. "docvar" is stored in the document list, so it is
    // free for a site variable.
    dialog.tbVariableName()->setText(QStringLiteral("docvar"));
    const int before = alerts.size();
    dialog.btnOKAction();
    EXPECT_EQ(alerts.size(), before);
    EXPECT_EQ(SiteExtensionLists::store(0, shared, SiteFixtureLibrary::kSiteUUID)->items().size(), 2);
}

// Follows the delayed save by moving time by hand: a burst of typing, a change of site with an
// edit pending, and edits made without the keyboard.
TEST_F(SiteExtensionPaneTest, PublishScriptSectionSavesOnceAfterABurst)
{
    const QString meta = m_lib.libraryFolder() + QStringLiteral("/metadata");
    SitePublishScriptSection section(m_prfs, m_center, m_driver);
    int syncs = 0;
    platform::ScopedObserver observer(m_center, m_center.addObserver(kQMRLibrarySyncItemAddNotification, nullptr,
                                                                     [&](const auto &) { ++syncs; }));
    // Site 1001 has no record yet, so the section shows its defaults: step 1, a bare shell line
    // and the check box on.
    section.setCurrentSite(1001);
    EXPECT_EQ(section.puBeforeAction()->currentData().toLongLong(), 1);
    EXPECT_EQ(section.tvScript()->toPlainText(), QStringLiteral("#!/bin/sh"));
    EXPECT_TRUE(section.checkboxIsShow()->isChecked());
    EXPECT_FALSE(section.isSavePending()) << "loading is not an edit";
    EXPECT_FALSE(QFileInfo::exists(SitePublishScript::recordPath(meta, 1001)));

    // The ten keys take 300 ms. The save comes 700 ms after the first key, as the steps below
    // show: 300 + 399 = 699 is still too early, and one more millisecond writes it. Later keys do
    // not push it back.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(section.tvScript(), Qt::Key_A);
        m_driver.advance(30);
    }
    EXPECT_FALSE(QFileInfo::exists(SitePublishScript::recordPath(meta, 1001)));
    m_driver.advance(399);
    EXPECT_FALSE(QFileInfo::exists(SitePublishScript::recordPath(meta, 1001)));
    m_driver.advance(1);
    ASSERT_TRUE(QFileInfo::exists(SitePublishScript::recordPath(meta, 1001)));
    EXPECT_TRUE(SitePublishScript::readRecord(meta, 1001)->value("sh").toString().endsWith(QStringLiteral("aaaaaaaaaa")));
    EXPECT_EQ(syncs, 0) << "no sync notice outside the cloud";

    // A edited, B chosen: A written at once, B untouched.
    m_prfs.setIsLibraryStoreIniCloud(true);
    QTest::keyClick(section.tvScript(), Qt::Key_B);
    // Changing the site must write the pending text first. Left to the timer, it could end up in
    // the record of the newly chosen site.
    section.setCurrentSite(1002);
    QTest::keyClick(section.tvScript(), Qt::Key_C);
    EXPECT_TRUE(SitePublishScript::readRecord(meta, 1001)->value("sh").toString().endsWith(QStringLiteral("ab")));
    EXPECT_EQ(syncs, 1);
    EXPECT_FALSE(QFileInfo::exists(SitePublishScript::recordPath(meta, 1002)));
    // The edit of the second site has its own delay. The text is the default line plus "c", with
    // nothing carried over from the first site.
    m_driver.advance(700);
    EXPECT_EQ(SitePublishScript::readRecord(meta, 1002)->value("sh").toString(), QStringLiteral("#!/bin/shc"));
    EXPECT_EQ(syncs, 2);

    // The sample and the step are edits too; a stored record loads as written.
    section.shellScriptLoadSample();
    section.puBeforeAction()->setCurrentIndex(2);
    // Qt emits activated for choices made by the user, not for setCurrentIndex, so the test sends
    // it itself. Index 2 carries the value 3.
    Q_EMIT section.puBeforeAction()->activated(2);
    m_driver.advance(700);
    const auto stored = SitePublishScript::settingsWithRecord(SitePublishScript::readRecord(meta, 1002));
    EXPECT_EQ(stored.sh, SitePublishScriptSection::sampleScript());
    EXPECT_EQ(stored.beforeAction, 3);
    // Goes away and back so that the section has to load the stored record; without that, the box
    // would merely show what was set above.
    section.setCurrentSite(1001);
    section.setCurrentSite(1002);
    EXPECT_EQ(section.puBeforeAction()->currentData().toLongLong(), 3);
}

// Moves one panel through three documents: one in no site, one in a site without definitions, and
// one in two sites. A height notice is expected for each of the first two, even when there is
// nothing to show.
TEST_F(SiteExtensionPaneTest, DocumentFieldsFollowTheFirstSiteAndKeepRemovedValues)
{
    SiteFixtureLibrary::Document page;
    page.text = QStringLiteral("# Page\n");
    page.cats = {m_other, SiteFixtureLibrary::kSiteUUID};
    // "old" has no definition in the theme and gets no field. It must still survive a save, unlike
    // in the site pane, where a value without a definition is dropped.
    page.postExtValue = QStringLiteral(R"({"old":"kept","mood":"calm"})");
    const qint64 doc = m_lib.addDocument(page);
    SiteFixtureLibrary::Document loose;
    loose.text = QStringLiteral("# Loose\n");
    loose.cats = {m_general};
    const qint64 looseDoc = m_lib.addDocument(loose);

    SiteFixtureLibrary::Document onlyOther;
    onlyOther.text = QStringLiteral("# Other\n");
    onlyOther.cats = {m_other};
    const qint64 otherDoc = m_lib.addDocument(onlyOther);
    // Documents were added after the library was opened, so its caches are rebuilt before the
    // panel looks up their categories.
    m_lib.manager().refetchAllCacheData();

    auto shared = m_lib.sharedManager();
    QMRDocumentExtensionInfoViewController info([shared] { return shared; }, m_center);
    int heights = 0;
    platform::ScopedObserver observer(m_center, m_center.addObserver(kQMRLibraryInfoPanelHeightDidChangedNotification,
                                                                     &info, [&](const auto &) { ++heights; }));
    info.setupDataWithDocUUID(looseDoc);
    EXPECT_FALSE(info.hasTopCat());
    EXPECT_EQ(heights, 1);
    info.setupDataWithDocUUID(otherDoc);
    ASSERT_TRUE(info.hasTopCat());
    EXPECT_EQ(info.viewContentHeight(), 128) << "no definitions: 40 + 88";
    EXPECT_EQ(heights, 2);

    // Both sites use the same theme; the first category's site wins.
    QMRDBCat other = *shared->itemDBCatWithUUID(m_other);
    other.siteSkinName = QStringLiteral("plain");
    m_lib.manager().saveItemDBCat(other);
    // Asks the library which category comes first instead of relying on the order in page.cats, so
    // the expectation holds whichever of the two sites it is.
    const qint64 first = shared->articleCatsIIDSByArticleUUID(doc).first();
    info.setupDataWithDocUUID(doc);
    ASSERT_TRUE(info.hasTopCat());
    EXPECT_EQ(info.topCat()->uuid, first);
    ASSERT_EQ(info.extensionControllDic().size(), 2);
    QPlainTextEdit *mood = info.extensionControllDic().value(QStringLiteral("mood"));
    EXPECT_EQ(mood->toPlainText(), QStringLiteral("calm"));
    // Mood is the second field, so it starts at y = 86, below the title and field of cover. Its
    // stored definition names no height, which gives the default of 22.
    EXPECT_EQ(mood->geometry(), QRect(5, 10 + 22 + 22 + 22 + 10, 240, 22));
    int saves = 0;
    mood->moveCursor(QTextCursor::End);
    // Reads the article again after each key and expects "calmx", "calmxy" and "calmxyz" in turn.
    // No timer is involved, so each key must have been saved at once.
    for (const char *key : {"x", "y", "z"}) {
        QTest::keyClicks(mood, QString::fromLatin1(key));
        ++saves;
        EXPECT_TRUE(shared->itemDBArticleWithUUID(doc)->postExtValue.contains(
            QStringLiteral("calm") + QStringLiteral("xyz").left(saves)));
    }
    // All the defined variables are written, so the untouched cover appears with an empty text
    // beside the kept "old".
    EXPECT_EQ(QJsonDocument::fromJson(shared->itemDBArticleWithUUID(doc)->postExtValue.toUtf8()).toVariant().toMap(),
              (QVariantMap{{"old", "kept"}, {"mood", "calmxyz"}, {"cover", ""}}));
}

} // namespace
} // namespace velto::test
