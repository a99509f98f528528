/*
 * Drives PublishCommands with service records archived into a QAction and checks which sheet,
 * script or mail comes out. The fixture supplies the current document, the window and the save
 * step through callbacks, so a test steers a run by setting m_doc and m_saveFailures before it
 * calls publish(). FakeSheet takes the place of the sheets in the static registry, and
 * RecordingCommands overrides the hooks that would show an alert, open a terminal or start a mail
 * program. The first run-script test also executes the written script with sh and compares what it
 * prints.
 */
#include "editor/document/DocumentTestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTest>

using velto::test::DocumentTest;

namespace {

// Registered with both fake sheets and posted by FakeSheet::finish(); the two must agree or a
// finished sheet would never be closed.
const QString kResult = QStringLiteral("kFakeSheetButtonClicked");

class FakeSheet : public QMRBasePublishingWindowController
{
public:
    using QMRBasePublishingWindowController::QMRBasePublishingWindowController;
    // Static because the registered factory captures nothing and has no test object to count in.
    // The value outlives a test, so SetUp() sets it back to 0.
    static inline int made = 0;
    int docs = 0;
    void setDoc(QMRZNDocument *document) override
    {
        ++docs;
        // The base class must still receive the document, since the tests read it back through
        // doc().
        QMRBasePublishingWindowController::setDoc(document);
    }
    void finish(const QVariantMap &userInfo)
    {
        // The sheet names itself as sender, which ties the result to this one sheet.
        velto::platform::NotificationCenter::defaultCenter().post(kResult, this, userInfo);
    }
};

class RecordingCommands : public PublishCommands
{
public:
    using PublishCommands::PublishCommands;
    QStringList errors;
    int terminals = 0;
    // False lets the script alert come up again on a later run.
    bool dontShowAgain = false;
    int alerts = 0;
    QList<QStringList> mails;

protected:
    void showErrorAlert(const QString &message) override { errors.append(message); }
    bool runScriptAlertDontShowAgain() override
    {
        ++alerts;
        return dontShowAgain;
    }
    void launchTerminal() override { ++terminals; }
    bool startMailProgram(const QStringList &arguments) override
    {
        // One list per mail, so a test can count mails and look at the arguments of a single one.
        // Returning true reports that the program started.
        mails.append(arguments);
        return true;
    }
};

class PublishCommandsTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because m_prfs, handed to the commands below, is inherited
        // from it.
        DocumentTest::SetUp();
        FakeSheet::made = 0;
        // Two names are enough: WordPress and MetaWeblog share the first, SSPAI uses the second,
        // and a type that leads to neither can be shown to create no sheet.
        for (const QString &name : {QStringLiteral("QMRPublishingToWordpressWindowController"),
                                    QStringLiteral("QMRPublishingToSSPAIWindowController")}) {
            PublishCommands::registerSheet(name, {kResult, [](QWidget *parent) {
                                                      ++FakeSheet::made;
                                                      return new FakeSheet(parent);
                                                  }});
        }
        PublishWindowContext context;
        // The callbacks read the members when they are called, so a test may assign or swap m_doc
        // after SetUp().
        context.currentDocument = [this] { return m_doc; };
        context.window = [this] { return &m_window; };
        // Answers at once instead of later, so publish() has its save result before it returns. An
        // empty list means that every document was saved; otherwise it holds the local paths that
        // failed.
        context.saveAllDocuments = [this](std::function<void(const QStringList &)> done) {
            ++m_saves;
            done(m_saveFailures);
        };
        m_commands = std::make_unique<RecordingCommands>(std::move(context), m_prfs);
    }
    void TearDown() override
    {
        // The commands go while the registrations and the inherited preferences they were built
        // with still exist. The registry is static, so sheets left in it would leak into the next
        // test.
        m_commands.reset();
        PublishCommands::unregisterAllSheets();
        DocumentTest::TearDown();
    }

    static QMRPublishingServiceItemPtr service(quint64 type)
    {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(type);
        // Upper case on purpose: the script file name is expected to carry the same key in lower
        // case.
        item->setServiceKey(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
        return item;
    }

    void publish(const QMRPublishingServiceItemPtr &item)
    {
        // The action can live on the stack because the record is taken from its data during the
        // call. A null item is archived the same way, which is how publish(nullptr) tests an
        // action without a record.
        QAction action;
        action.setData(velto::platform::archivedRecordValue(item));
        m_commands->publishDocumentToService(&action);
    }

    QWidget m_window;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<RecordingCommands> m_commands;
    int m_saves = 0;
    QStringList m_saveFailures;
};

} // namespace

TEST_F(PublishCommandsTest, ServiceTypesReachTheirSheetsOncePerWindow)
{
    m_doc = open(write(QStringLiteral("plain/post.md"), "Hello\n"));
    publish(service(QMRPublishingServiceItem::WordPress));
    publish(service(QMRPublishingServiceItem::MetaWeblog));
    // Two publishes, one sheet: the second call finds the sheet of the first by its name and only
    // gives it the new service item, hence MetaWeblog below.
    EXPECT_EQ(FakeSheet::made, 1);
    auto *sheet = static_cast<FakeSheet *>(m_commands->sheet(QStringLiteral("QMRPublishingToWordpressWindowController")));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->doc(), m_doc.get());
    EXPECT_EQ(sheet->serviceItem()->serviceType(), quint64(QMRPublishingServiceItem::MetaWeblog));
    EXPECT_TRUE(sheet->isVisible());

    struct Row
    {
        QVariantMap userInfo;
        int result;
    };
    // Tag 12 closes the sheet with result 1. Tag 11, a missing tag and an unknown tag such as 99
    // all close it with 0.
    const Row rows[] = {{{{"tag", 12}}, 1}, {{{"tag", 11}}, 0}, {{}, 0}, {{{"tag", 99}}, 0}};
    for (const Row &row : rows) {
        // The previous row closed the sheet, so it is opened again. The result starts at -1 so
        // that an expected 0 must have been written by this row.
        sheet->open();
        sheet->setResult(-1);
        sheet->finish(row.userInfo);
        EXPECT_EQ(sheet->result(), row.result);
        EXPECT_FALSE(sheet->isVisible());
    }

    // SSPAI needs its blog id; unknown and unregistered types do nothing.
    publish(service(QMRPublishingServiceItem::SSPAI));
    // The record was made without a blog id, so an error is reported and no sheet is made.
    ASSERT_EQ(m_commands->errors.size(), 1);
    EXPECT_EQ(m_commands->errors.first(), QStringLiteral("Please try to remove the SSPAI publish service and add it again."));
    auto sspai = service(QMRPublishingServiceItem::SSPAI);
    sspai->setBlogId(33);
    publish(sspai);
    // With blog id 33 the SSPAI sheet is created, taking the count from 1 to 2; the three
    // publishes that follow must leave it there.
    EXPECT_EQ(FakeSheet::made, 2);
    publish(service(QMRPublishingServiceItem::Ghost));
    publish(service(99));
    publish(nullptr);
    EXPECT_EQ(FakeSheet::made, 2);
    EXPECT_EQ(m_commands->errors.size(), 1);
}

TEST_F(PublishCommandsTest, RunScriptInsertsValuesLiterallyInEveryQuotingContext)
{
    const QString nasty = QStringLiteral("a \"b\" 'c' $(touch x) `touch x` d\ne");
    // The folder, the file name and the title carry quotes, command substitutions and, in the file
    // name, a line break. If the shell ever expanded one of them, touch would create a file named
    // x.
    const QString folder = path(QStringLiteral("dir $(touch x) 'q'"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("n \"1\" '2' `touch x`\n.md"));
    ASSERT_TRUE(velto::test::writeFile(file, ("# " + QStringLiteral("T $(touch x) \"q\" 'x' `touch x`") + "\nbody\n").toUtf8()));
    m_doc = open(file);
    ASSERT_TRUE(m_doc);
    // Taken from the document, so the expected output follows its own rule for titles.
    const QString title = m_doc->documentTitleRemoveMark();

    auto item = service(QMRPublishingServiceItem::RunScript);
    // Placeholders stand unquoted, in double quotes and in single quotes, since each context needs
    // its own escaping. printf repeats its format for every argument, so three titles print as
    // [title][title][title] and the second line adds [name][folder][path].
    item->setExString1(QStringLiteral("printf '[%s]' {{title}} \"{{title}}\" '{{title}}'\n"
                                      "printf '[%s]' {{fileName}} \"{{fileDir}}\" '{{filePath}}'\n"));
    publish(item);
    EXPECT_EQ(m_saves, 1);
    EXPECT_EQ(m_commands->alerts, 1);
    EXPECT_TRUE(m_commands->errors.isEmpty());

    const QString scriptPath =
        QDir(PublishCommands::applicationShellExecuteLogsDir()).filePath(QStringLiteral("sh_0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.sh"));
    ASSERT_TRUE(QFileInfo::exists(scriptPath));
    // The script contains text from the document, so neither the file nor its folder may grant any
    // right to group or others.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                        | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(scriptPath) & others, QFile::Permissions());
    EXPECT_EQ(QFile::permissions(QFileInfo(scriptPath).absolutePath()) & others, QFile::Permissions());
    // The trailing line break is part of the copied command.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sh '%1'\n").arg(scriptPath));
    // Waits in the event loop, as the terminal need not have been launched by the time publish()
    // returns.
    QTRY_COMPARE(m_commands->terminals, 1);

    QProcess check;
    // With -n the shell parses the script without running it, so a quoting mistake shows up as a
    // syntax error before anything is executed.
    check.start(QStringLiteral("sh"), {QStringLiteral("-n"), scriptPath});
    ASSERT_TRUE(check.waitForFinished());
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();

    const QString work = path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    QProcess run;
    // An empty working folder of its own: a file x found there afterwards could only come from an
    // expanded value.
    run.setWorkingDirectory(work);
    run.start(QStringLiteral("sh"), {scriptPath});
    ASSERT_TRUE(run.waitForFinished());
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString expected = QStringLiteral("[%1][%1][%1][%2][%3][%4]")
                                 .arg(title, QFileInfo(file).fileName(), QFileInfo(file).absolutePath(), file);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath("x")));
    Q_UNUSED(nasty);
}

// In a here-document with a quoted delimiter the shell expands nothing and keeps quote characters
// as text, so no escaping fits there. The run must stop with an error that names the placeholder.
TEST_F(PublishCommandsTest, RunScriptRefusesAPlaceholderInAQuotedHereDocument)
{
    m_doc = open(write(QStringLiteral("plain/q.md"), "# $(touch x)\n"));
    auto item = service(QMRPublishingServiceItem::RunScript);
    item->setServiceKey(QStringLiteral("A1B2C3D4-0000-0000-0000-000000000002"));
    item->setExString1(QStringLiteral("cat <<'EOF'\n{{title}}\nEOF\n"));
    // Known clipboard text, so the check below can tell that a refused run left it alone.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    publish(item);
    ASSERT_EQ(m_commands->errors.size(), 1);
    EXPECT_TRUE(m_commands->errors.first().contains(QStringLiteral("{{title}}")));
    EXPECT_FALSE(QFileInfo::exists(
        QDir(PublishCommands::applicationShellExecuteLogsDir()).filePath(QStringLiteral("sh_a1b2c3d4-0000-0000-0000-000000000002.sh"))));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(m_commands->terminals, 0);
}

TEST_F(PublishCommandsTest, RunScriptNeedsASavedDocument)
{
    auto item = service(QMRPublishingServiceItem::RunScript);
    item->setServiceKey(QStringLiteral("A1B2C3D4-0000-0000-0000-000000000001"));
    item->setExString1(QStringLiteral("echo {{title}}"));
    const QString scriptPath =
        QDir(PublishCommands::applicationShellExecuteLogsDir()).filePath(QStringLiteral("sh_a1b2c3d4-0000-0000-0000-000000000001.sh"));

    m_doc = open(write(QStringLiteral("plain/s.md"), "x\n"));
    // The document has a file here, but the save step reports that file as failed, which must be
    // enough to stop the run.
    m_saveFailures = {m_doc->fileURL().toLocalFile()};
    publish(item);
    EXPECT_EQ(m_commands->errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(scriptPath));

    m_saveFailures.clear();
    // A new document has no file yet. The failures were cleared first, so the second error comes
    // from the missing file and not from saving.
    m_doc = std::make_shared<QMRZNDocument>(m_env);
    publish(item);
    ASSERT_EQ(m_commands->errors.size(), 2);
    EXPECT_EQ(m_commands->errors.last(), QStringLiteral("Before to run the script, please save the document first!"));
    EXPECT_FALSE(QFileInfo::exists(scriptPath));
}

TEST_F(PublishCommandsTest, TerminalIsFoundOnThePath)
{
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString stub = QDir(bin).filePath(QStringLiteral("xterm"));
    ASSERT_TRUE(velto::test::writeFile(stub, "#!/bin/sh\n"));
    // A freshly written file has no execute permission, and a program lookup skips files that
    // cannot be run.
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldTerminal = qgetenv("TERMINAL");
    // The stub's folder becomes the whole search path, and TERMINAL is cleared so that the setting
    // of the machine running the test has no say.
    qputenv("PATH", bin.toUtf8());
    qunsetenv("TERMINAL");
    EXPECT_EQ(PublishCommands::terminalProgram(), stub);
    // Other tests start sh through PATH, so it has to be restored. The check above is an EXPECT
    // and not an ASSERT, which lets this line run even when it fails.
    qputenv("PATH", oldPath);
    if (!oldTerminal.isEmpty())
        qputenv("TERMINAL", oldTerminal);
}

TEST_F(PublishCommandsTest, WizNoteMailAttachesOnlyTheDocumentsImages)
{
    const QString folder = path(QStringLiteral("wiz/doc"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QDir(folder).filePath("a b.png"), "PNG"));
    ASSERT_TRUE(image.save(path(QStringLiteral("secret.png")), "PNG"));
    // Has the name of an image but not the content, so it must not be treated as one.
    ASSERT_TRUE(velto::test::writeFile(QDir(folder).filePath("text.png"), "text"));
    // The reference to "a b.png" occurs twice and its file exists. The others differ in case,
    // leave the folder, are not images or are remote.
    m_doc = open(write(QStringLiteral("wiz/doc/post.md"),
                       "# Post\n![one](a%20b.png) and ![Again](A%20B.png)\n![one](a%20b.png)\n"
                       "![s](../../secret.png) ![t](text.png) ![r](https://x/y.png)\n"));
    ASSERT_TRUE(m_doc);
    auto item = service(QMRPublishingServiceItem::WizNote);
    item->setServiceKey(QStringLiteral("me@example.com"));
    publish(item);
    ASSERT_EQ(m_commands->mails.size(), 1);
    const QStringList args = m_commands->mails.first();
    EXPECT_EQ(args.last(), QStringLiteral("me@example.com"));
    EXPECT_EQ(args.count(QStringLiteral("--attach")), 2);
    // An option and its value are separate neighbouring arguments, so the value is read one place
    // after the option.
    EXPECT_EQ(args.at(args.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("post.md"));
    const QString body = args.at(args.indexOf(QStringLiteral("--body")) + 1);
    // Both references to the same file share number 1, and no other reference earns a number 2.
    EXPECT_EQ(body.count(QStringLiteral("[Markdown Image 1]")), 2);
    EXPECT_FALSE(body.contains(QStringLiteral("[Markdown Image 2]")));
    EXPECT_TRUE(body.contains(QStringLiteral("../../secret.png")));
    // The body may mention secret.png as text. It is the argument with line breaks, so the check
    // skips those and looks at the remaining ones, such as attachment paths.
    for (const QString &arg : args)
        EXPECT_FALSE(arg.endsWith(QStringLiteral("secret.png")) && !arg.contains(QLatin1Char('\n')));

    // Paste mode: an empty mail, the text with inline images on the clipboard.
    item->setExNum1(1);
    publish(item);
    ASSERT_EQ(m_commands->mails.size(), 2);
    EXPECT_FALSE(m_commands->mails.last().contains(QStringLiteral("--body")));
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    // Each of the two references to "a b.png" carries its own inline copy; the rejected references
    // add none.
    EXPECT_EQ(mime->html().count(QStringLiteral("src=\"data:image/png;base64,")), 2);
    EXPECT_TRUE(mime->text().startsWith(QStringLiteral("# Post")));

    // Recipients that could be taken for options or several addresses are refused.
    for (const QString &bad : {QStringLiteral("-x@y"), QStringLiteral("a b@c"), QStringLiteral("nobody")}) {
        item->setServiceKey(bad);
        publish(item);
    }
    // The count stays at the two earlier mails, while each of the three recipients adds one error.
    EXPECT_EQ(m_commands->mails.size(), 2);
    EXPECT_EQ(m_commands->errors.size(), 3);
}
