/*
 * Checks the exports of a window's document: rich text on the clipboard, Word and RTF through a
 * save panel, an EPUB sheet, the share menu, the proposed file names and the script that runs
 * pandoc. Before each window test the fixture makes an external window and swaps process-wide
 * services for test ones, and afterwards it puts them back. A test supplies the document either as
 * an editor tab or as fixed facts, starts the command, then looks for the dialogs among the
 * window's visible children and answers them in code. The name and script tests need no window.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "window/WindowTestSupport.h"
#include "window/export/WindowExportCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

// The publishing-service list as a plain list.
class FakePublishing : public WindowPublishingServices
{
public:
    struct Service
    {
        QString name, key, script;
    };
    QList<Service> services;
    QStringList serviceNames() override
    {
        QStringList names;
        for (const auto &s : services)
            names << s.name;
        return names;
    }
    // Appends without looking for an equal entry, so a second installation would show up as a
    // second service.
    void addRunScriptService(const QString &name, const QString &key, const QString &script) override
    {
        services.append({name, key, script});
    }
};

// An EPUB sheet that records the documents it is given.
class FakeSheet : public WindowExportSheet
{
public:
    // The dialog is a child of the window, which deletes it in the usual Qt way.
    explicit FakeSheet(QWidget *window) : m_dialog(new QDialog(window)) {}
    QDialog *dialog() override { return m_dialog; }
    // Keeps repeats, so the size of the list tells how often the sheet was given a document.
    void setDoc(const std::shared_ptr<QMRZNDocument> &doc) override { docs.append(doc); }
    QList<std::shared_ptr<QMRZNDocument>> docs;

private:
    // Becomes null by itself if the window deletes the dialog first.
    QPointer<QDialog> m_dialog;
};

// An editor double whose document is whatever the test puts in, and null until then.
class DocumentEditor : public FakeEditor
{
public:
    std::shared_ptr<QMRZNDocument> doc;
    std::shared_ptr<QMRZNDocument> document() const override { return doc; }
};

class WindowExportTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        window = fixture.makeWindow(false);
        publishing = std::make_shared<FakePublishing>();
        WindowExportServices::shared().reset();
        WindowExportServices::shared().setPublishingServices(publishing);
        // The provider is shared by the whole process, so the present list is saved for
        // TearDown(). During a test the list is empty, and no folder allowed elsewhere can
        // influence how pictures are found.
        m_allowedBefore = QMRWKURLSchemeHandler::sharedAllowedFolders();
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([] { return QStringList(); });
    }
    void TearDown() override
    {
        // Dialogs are scheduled for deletion before the window goes. If the window deletes one of
        // them first, Qt drops the pending request. The check by class name also catches derived
        // classes such as message boxes and file dialogs.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog"))
                w->deleteLater();
        window.reset();
        WindowExportServices::shared().reset();
        // The lambda outlives this fixture, so it captures a local copy of the list and not the
        // fixture itself.
        const QStringList before = m_allowedBefore;
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([before] { return before; });
        DocumentTest::TearDown();
    }

    WindowExportCommands &commands() { return window->exportCommands(); }
    void useFacts(const WindowExportCommands::DocumentFacts &facts)
    {
        // The facts are copied into the provider, so each export sees the same document without an
        // editor tab being open.
        commands().setDocumentFactsProvider([facts] { return facts; });
    }
    // Searches the window's children at any depth, and without a name accepts every T. Hidden ones
    // are left out because a closed dialog may still exist as a child.
    template<typename T>
    QList<T *> visible(const QString &objectName = {})
    {
        QList<T *> list;
        for (T *w : window->window()->findChildren<T *>(objectName))
            if (w->isVisible())
                list << w;
        return list;
    }
    // Gives null for no alert and also for more than one, so a test that asserts the result proves
    // there is exactly one.
    QMessageBox *onlyAlert()
    {
        const auto alerts = visible<QMessageBox>();
        return alerts.size() == 1 ? alerts.first() : nullptr;
    }
    // Finds the button by its exact text and returns right after the click, since the click may
    // end the life of the box. A missing button fails the test but doesn't stop it.
    static void click(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    static QImage picture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::darkCyan);
        return image;
    }

    // Declared before the window, so it is destroyed after it.
    WindowFixture fixture;
    std::unique_ptr<TestWindowController> window;
    std::shared_ptr<FakePublishing> publishing;

private:
    QStringList m_allowedBefore;
};

TEST_F(WindowExportTest, CopyRichTextPutsTheWholeDocumentOnTheClipboardInThreeForms)
{
    ASSERT_TRUE(picture(12, 7).save(path(QStringLiteral("pic.png"))));
    // The note names the picture by a relative path, so the export has to look for it from the
    // document's own place.
    const QString file = write(QStringLiteral("note.md"), "# Title\n\nFirst paragraph.\n\nSecond ![p](pic.png) paragraph.\n");
    auto editor = std::make_shared<DocumentEditor>();
    editor->doc = open(file);
    ASSERT_TRUE(editor->doc);
    window->area.tabs.append(editor);

    window->copyRichText(nullptr);

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The whole document, not a part of it.
    EXPECT_EQ(data->text().simplified(), QStringLiteral("Title First paragraph. Second paragraph."));
    // The picture travels inside the HTML as a data URI, so the pasted text doesn't depend on the
    // file.
    EXPECT_TRUE(data->html().contains(QLatin1String("src=\"data:image/png;base64,"))) << data->html().toStdString();
    EXPECT_TRUE(data->html().contains(QLatin1String("Second")));
    // The same RTF is expected under both type names, with the picture embedded as PNG.
    for (const QString &type : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}) {
        EXPECT_TRUE(data->data(type).startsWith("{\\rtf1")) << type.toStdString();
        EXPECT_TRUE(data->data(type).contains("\\pngblip"));
    }
}

TEST_F(WindowExportTest, RootRelativePicturesResolveOnlyInFoldersOfThatKind)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("assets")));
    ASSERT_TRUE(picture(9, 4).save(root.filePath(QStringLiteral("assets/pic.png"))));
    // Text, title and folder are the same in both rounds, so the type alone decides. With 11 the
    // path "/assets/pic.png" is taken from the root folder, with 10 the picture is not embedded.
    for (const qint64 type : {11, 10}) {
        SCOPED_TRACE(type);
        useFacts({QStringLiteral("Text ![p](/assets/pic.png)"), QStringLiteral("T"), QUrl::fromLocalFile(root.path()), type,
                  root.path()});
        window->copyRichText(nullptr);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        // Comparing with the condition covers both rounds: the picture must be there for 11 and
        // must be absent for 10.
        EXPECT_EQ(data->html().contains(QLatin1String("data:image/png;base64,")), type == 11);
        EXPECT_EQ(data->data(QStringLiteral("text/rtf")).contains("\\pngblip"), type == 11);
    }
}

TEST_F(WindowExportTest, WordWithTheQuestionSuppressedAndRtfGoStraightToTheSavePanel)
{
    QTemporaryDir out;
    // The title holds a slash and a control character, and each becomes a hyphen in the proposed
    // name, giving "Q1-Q2-report". The escape ends before the "r", which is not a hexadecimal
    // digit.
    useFacts({QStringLiteral("# Report\n\nBody text."), QStringLiteral("Q1/Q2\x01report"), {}, 0, {}});
    fixture.prfs->setIsNotShowExportDocxAlert(true);
    struct Case
    {
        WindowExportCommands::DocType type;
        QString suffix;
        // The first bytes the written file must have. A docx file is a ZIP archive, hence the "PK"
        // signature.
        QByteArray magic;
    };
    for (const Case &c : {Case{WindowExportCommands::DocType::OfficeOpenXML, QStringLiteral("docx"), "PK\x03\x04"},
                          Case{WindowExportCommands::DocType::RTF, QStringLiteral("rtf"), "{\\rtf1"}}) {
        SCOPED_TRACE(c.suffix.toStdString());
        if (c.type == WindowExportCommands::DocType::RTF) {
            // Turning the question back on makes the check for no message box meaningful in the
            // RTF round.
            fixture.prfs->setIsNotShowExportDocxAlert(false); // RTF never asks anyway
            window->exportAsRTF(nullptr);
        } else {
            window->exportCommands().exportAsDocx();
        }
        EXPECT_TRUE(visible<QMessageBox>().isEmpty());
        const auto panels = visible<QFileDialog>(QStringLiteral("ExportSavePanel"));
        ASSERT_EQ(panels.size(), 1);
        QFileDialog *panel = panels.first();
        EXPECT_EQ(panel->nameFilters(), QStringList(QStringLiteral("*.") + c.suffix));
        EXPECT_EQ(panel->defaultSuffix(), c.suffix);
        // Window modality blocks this window only, not the rest of the application.
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly)); // folders may be made
        const QString proposed = panel->selectedFiles().value(0);
        EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("Q1-Q2-report.") + c.suffix);
        const QString target = out.filePath(QStringLiteral("export.") + c.suffix);
        // Stands in for the user's choice in the panel. The file is read straight afterwards, so
        // the write has to be finished when the signal returns.
        Q_EMIT panel->fileSelected(target);
        // Emitting the signal doesn't close the panel, and the next round expects exactly one
        // visible.
        panel->close();
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith(c.magic));
        EXPECT_TRUE(visible<QMessageBox>().isEmpty());
    }
}

TEST_F(WindowExportTest, WordQuestionRemembersItsCheckBoxAndContinuesOnOK)
{
    useFacts({QStringLiteral("Body"), QStringLiteral("Doc"), {}, 0, {}});
    window->exportCommands().exportAsDocx();
    QMessageBox *question = onlyAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("ExportDocxAlertTitle"));
    EXPECT_EQ(question->buttons().size(), 3);
    EXPECT_TRUE(visible<QFileDialog>().isEmpty());
    // The box is ticked before the click, because the answer is what stores it in the settings.
    question->checkBox()->setChecked(true);
    click(question, QStringLiteral("OK"));
    EXPECT_TRUE(fixture.prfs->isNotShowExportDocxAlert());
    EXPECT_EQ(visible<QFileDialog>(QStringLiteral("ExportSavePanel")).size(), 1);

    // Cancel ends the export without a panel or a message.
    for (QFileDialog *p : visible<QFileDialog>())
        p->close();
    // The tick above has switched the question off, so it must be switched on again for the Cancel
    // case.
    fixture.prfs->setIsNotShowExportDocxAlert(false);
    window->exportCommands().exportAsDocx();
    ASSERT_TRUE(onlyAlert());
    click(onlyAlert(), QStringLiteral("Cancel"));
    EXPECT_TRUE(visible<QFileDialog>().isEmpty());
    EXPECT_TRUE(visible<QMessageBox>().isEmpty());
    // The box was not ticked this time, so the setting stays as it was.
    EXPECT_FALSE(fixture.prfs->isNotShowExportDocxAlert());
}

TEST_F(WindowExportTest, UsePandocTwiceInstallsOneServiceAndTellsEachTime)
{
    useFacts({QStringLiteral("Body"), QStringLiteral("Doc"), {}, 0, {}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->exportCommands().exportAsDocx();
        ASSERT_TRUE(onlyAlert());
        click(onlyAlert(), QStringLiteral("Use Pandoc"));
        // The question has to be gone by now, since a second visible alert would make this null.
        QMessageBox *info = onlyAlert();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->informativeText(), QStringLiteral("UsePandocExportDocxServiceCreated"));
        click(info, QStringLiteral("OK"));
        // Still one after the second round. The fake list accepts duplicates, so the export itself
        // must notice the existing service.
        ASSERT_EQ(publishing->services.size(), 1);
    }
    EXPECT_EQ(publishing->services.first().name, WindowExportCommands::pandocServiceName());
    EXPECT_EQ(publishing->services.first().script, WindowExportCommands::kPandocScript);
    EXPECT_FALSE(publishing->services.first().key.isEmpty());
    EXPECT_TRUE(visible<QFileDialog>().isEmpty());
}

TEST_F(WindowExportTest, AFailedWriteShowsTheErrorAndLeavesNoFile)
{
    QTemporaryDir out;
    // The chosen folder was replaced by a plain file before the write.
    const QString folder = out.filePath(QStringLiteral("chosen"));
    // Opening for writing creates an empty file called "chosen". A path below it, such as
    // "chosen/out.rtf", can then not be created.
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    useFacts({QStringLiteral("Body"), QStringLiteral("Doc"), {}, 0, {}});
    window->exportAsRTF(nullptr);
    const auto panels = visible<QFileDialog>(QStringLiteral("ExportSavePanel"));
    ASSERT_EQ(panels.size(), 1);
    Q_EMIT panels.first()->fileSelected(folder + QStringLiteral("/out.rtf"));
    panels.first()->close();
    QMessageBox *error = onlyAlert();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->informativeText().contains(QLatin1String("out.rtf"))) << error->informativeText().toStdString();
    // Hidden entries are listed too, so a temporary file left under a dotted name would also fail
    // the test.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList(QStringLiteral("chosen")));
}

TEST_F(WindowExportTest, ShareMenuPopsOnlyWithTheEditorToolbarHidden)
{
    window->area.widget->resize(300, 200);
    fixture.prfs->setIsHideEditorToolbar(false);
    window->showShareMenuAction(nullptr);
    EXPECT_FALSE(commands().shareMenu());

    fixture.prfs->setIsHideEditorToolbar(true);
    window->showShareMenuAction(nullptr);
    QMenu *menu = commands().shareMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->actions().isEmpty());
    // The menu opens with no entry highlighted.
    EXPECT_EQ(menu->activeAction(), nullptr);
    menu->close();
}

TEST_F(WindowExportTest, EpubSheetIsFedTheCurrentDocumentAndEndsWithOneForExport)
{
    // SetUp() has reset the export services, so no sheet factory exists yet.
    window->exportToEpub(nullptr); // nothing registered: nothing happens
    const QString file = write(QStringLiteral("book.md"), "# Book\n");
    auto editor = std::make_shared<DocumentEditor>();
    editor->doc = open(file);
    window->area.tabs.append(editor);
    // A plain pointer to a sheet that the export code owns. It stays usable because the same sheet
    // is kept for both rounds, as the count of 1 at the end confirms.
    FakeSheet *sheet = nullptr;
    int made = 0;
    WindowExportServices::shared().setSheetFactory(WindowExportServices::Sheet::Epub,
                                                   [&](const std::shared_ptr<QMRZNDocument> &, QWidget *parent) {
                                                       ++made;
                                                       auto s = std::make_unique<FakeSheet>(parent);
                                                       sheet = s.get();
                                                       return s;
                                                   });
    for (int tag : {11, 12}) {
        SCOPED_TRACE(tag);
        window->exportCommands().exportToEpub();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->docs.last(), editor->doc);
        EXPECT_TRUE(sheet->dialog()->isVisible());
        // The sheet is the sender and the tag tells which button was pressed: 12 ends the dialog
        // with result 1, 11 with result 0.
        fixture.center.post(kQMRSaveToEpubWindowControllerButtonClicked, sheet, {{QStringLiteral("tag"), tag}});
        EXPECT_FALSE(sheet->dialog()->isVisible());
        EXPECT_EQ(sheet->dialog()->result(), tag == 12 ? 1 : 0);
    }
    EXPECT_EQ(made, 1);
    // One sheet but two documents: it is reused, and given the current document again each time it
    // is shown.
    EXPECT_EQ(sheet->docs.size(), 2);
}

TEST(WindowExportNames, ProposedFileNames)
{
    // Slashes and control characters become hyphens, a title that is empty or only blanks becomes
    // "Untitled", and other letters and inner blanks stay as they are.
    const QList<QPair<QString, QString>> cases = {{QStringLiteral("Plain"), QStringLiteral("Plain")},
                                                  {QStringLiteral("a/b"), QStringLiteral("a-b")},
                                                  {QStringLiteral("tab\there"), QStringLiteral("tab-here")},
                                                  {QStringLiteral(""), QStringLiteral("Untitled")},
                                                  {QStringLiteral("   "), QStringLiteral("Untitled")},
                                                  {QStringLiteral("中文 title"), QStringLiteral("中文 title")}};
    for (const auto &[title, name] : cases)
        EXPECT_EQ(WindowExportCommands::proposedFileName(title), name) << title.toStdString();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString singleQuoted(QString value)
{
    return QLatin1Char('\'') + value.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The script with each placeholder replaced by one single-quoted word, run with stubs for pandoc
// and xdg-open first on PATH and a HOME with a space.
TEST(WindowExportPandocScript, RunsPandocWithTheDocumentsValuesAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir base(dir.path());
    ASSERT_TRUE(base.mkpath(QStringLiteral("bin")) && base.mkpath(QStringLiteral("home dir")) && base.mkpath(QStringLiteral("run")));
    // The execute bit is needed for the shell to find the stubs through PATH.
    auto writeExecutable = [&](const QString &name, const QByteArray &text) {
        QFile f(base.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    };
    // Writes one argument per line, so an argument that contains blanks can be told from several
    // arguments.
    writeExecutable(QStringLiteral("bin/pandoc"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STUB_LOG.pandoc\"\n");
    writeExecutable(QStringLiteral("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$STUB_LOG.open\"\n");

    // Neither this folder nor the note is created, as the stub only logs its arguments and never
    // opens the file.
    const QString fileDir = base.filePath(QStringLiteral("my docs"));
    const QString filePath = fileDir + QStringLiteral("/note.md");
    // Contains both kinds of quotes and both forms of command substitution. If the shell evaluated
    // the title, touch would leave files behind.
    const QString title = QStringLiteral("it's \"x\" $(touch pwned) `touch pwned2`");
    QString script = WindowExportCommands::kPandocScript;
    script.replace(QLatin1String("{{fileDir}}"), singleQuoted(fileDir))
        .replace(QLatin1String("{{filePath}}"), singleQuoted(filePath))
        .replace(QLatin1String("{{title}}"), singleQuoted(title));
    writeExecutable(QStringLiteral("script.sh"), script.toUtf8());

    QProcess syntax;
    // With -n the shell only parses the script, so a syntax error is reported apart from a failure
    // while running.
    syntax.start(QStringLiteral("sh"), {QStringLiteral("-n"), base.filePath(QStringLiteral("script.sh"))});
    ASSERT_TRUE(syntax.waitForFinished(30000));
    EXPECT_EQ(syntax.exitCode(), 0) << syntax.readAllStandardError().toStdString();

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = base.filePath(QStringLiteral("home dir"));
    env.insert(QStringLiteral("HOME"), home);
    // The stubs' folder goes first so that they win, and the old PATH stays behind it for the
    // ordinary commands.
    env.insert(QStringLiteral("PATH"), base.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("STUB_LOG"), base.filePath(QStringLiteral("log")));
    run.setProcessEnvironment(env);
    // Starts in an empty folder, where anything created under a relative name would be noticed.
    run.setWorkingDirectory(base.filePath(QStringLiteral("run")));
    run.start(QStringLiteral("sh"), {base.filePath(QStringLiteral("script.sh"))});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    const QString output = home + QStringLiteral("/Documents/pandoc/");
    // Only the home folder itself was made above, so the script has to create the two levels below
    // it.
    EXPECT_TRUE(QFileInfo(output).isDir());
    QFile pandocLog(base.filePath(QStringLiteral("log.pandoc")));
    ASSERT_TRUE(pandocLog.open(QIODevice::ReadOnly));
    // The full list is compared, in order. The title must arrive unchanged within the single
    // output argument, quotes and blanks included.
    EXPECT_EQ(QString::fromUtf8(pandocLog.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("--resource-path=") + fileDir, QStringLiteral("-s"), filePath, QStringLiteral("-o"),
                           output + title + QStringLiteral(".docx")}));
    QFile openLog(base.filePath(QStringLiteral("log.open")));
    ASSERT_TRUE(openLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(openLog.readAll()).trimmed(), output);
    // Nothing from the title ran.
    EXPECT_TRUE(QDir(base.filePath(QStringLiteral("run"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("pwned"))));
}

} // namespace
