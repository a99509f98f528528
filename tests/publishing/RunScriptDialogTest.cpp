/*
 * Tests the dialog that adds or edits a run-script service, and the sample scripts it offers. The
 * dialog tests work through its widgets and then look at the manager's list and at a count of
 * preference-update notifications. The samples test needs no dialog: it fills each script through
 * PublishScript and runs the result in a real shell, with stubs in place of pandoc and xdg-open
 * that log their arguments.
 */
#include "common/TestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishScript.h"
#include "publishing/dialogs/QMRNewPublishingScriptWindowController.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RunScriptDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog stores through this manager, so it has to be set before a test presses OK.
        m_dialog.setServiceManager(&m_manager);
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
            [this](const velto::platform::Notification &) { ++m_updates; });
    }
    // The notification centre outlives the fixture and the callback captures this, so the observer
    // has to go before the fixture does.
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    // Declared before the manager because the manager's initialiser uses its path. Destruction
    // runs in reverse, so the dialog goes first, then the manager, and the folder last.
    QTemporaryDir m_dir;
    QMRPublishingServiceManager m_manager{m_dir.path()};
    QMRNewPublishingScriptWindowController m_dialog;
    int m_updates = 0;
    velto::platform::NotificationCenter::Token m_token = 0;
};

// The file is closed before its permissions change, and the owner's execute bit is what lets the
// shell start it from PATH.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST_F(RunScriptDialog, FirstAddShowsTheDefaultScriptLaterAddsAnEmptyOne)
{
    // Puts the dialog into add mode. The manager is still empty, which is what selects the default
    // script. The second round below, with one service stored, gets just the shebang line.
    m_dialog.clearServiceData();
    m_dialog.show();
    EXPECT_EQ(m_dialog.textScript->toPlainText(), QMRNewPublishingScriptWindowController::defaultScript());
    EXPECT_TRUE(m_dialog.textScript->toPlainText().contains(QStringLiteral("# sample for convert markdown to word(docx) use Pandoc")));
    EXPECT_EQ(m_dialog.textScript->font().pointSize(), 12);
    EXPECT_EQ(m_dialog.textScript->document()->documentMargin(), 8);

    // Typed text is replaced by a sample without asking.
    QTest::keyClicks(m_dialog.textScript, QStringLiteral("echo typed"));
    const QList<QAction *> samples = m_dialog.sampleMenu->actions();
    ASSERT_EQ(samples.size(), 2);
    // Menu positions start at 0 and sample numbers at 1, so the entry at index 1 loads sample 2.
    samples.at(1)->trigger();
    EXPECT_EQ(m_dialog.textScript->toPlainText(), QMRNewPublishingScriptWindowController::sampleScript(2));

    // OK with an empty name adds "Run Script...".
    QTest::mouseClick(m_dialog.okButton, Qt::LeftButton);
    EXPECT_EQ(m_dialog.result(), 1);
    EXPECT_EQ(m_updates, 1);
    ASSERT_EQ(m_manager.services().size(), 1);
    const auto added = m_manager.services().first();
    // Compared with the bare number, so a change of the value that is stored shows up here.
    EXPECT_EQ(added->serviceType(), 22u);
    EXPECT_EQ(added->name(), QStringLiteral("Run Script..."));
    EXPECT_EQ(added->exString1(), QMRNewPublishingScriptWindowController::sampleScript(2));
    // A new script gets a serviceKey but no serviceValue. The import treats an absent serviceValue
    // as equal to nothing, so scripts are not taken for duplicates of each other.
    EXPECT_FALSE(added->serviceKey().isEmpty());
    EXPECT_TRUE(added->serviceValue().isEmpty());

    m_dialog.clearServiceData();
    m_dialog.show();
    EXPECT_EQ(m_dialog.textScript->toPlainText(), QStringLiteral("#!/bin/sh\n\n"));
    EXPECT_TRUE(m_dialog.tbName->text().isEmpty());
    QTest::mouseClick(m_dialog.cancelButton, Qt::LeftButton);
    EXPECT_EQ(m_dialog.result(), 0);
    // The counter is not reset between the rounds, so staying at 1 means that Cancel sent no
    // notification.
    EXPECT_EQ(m_updates, 1);
    EXPECT_EQ(m_manager.services().size(), 1);
}

TEST_F(RunScriptDialog, EditingKeepsTheServiceKey)
{
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(QMRPublishingServiceItem::RunScript);
    item->setName(QStringLiteral("Old"));
    item->setExString1(QStringLiteral("echo old\n"));
    item->setServiceKey(QStringLiteral("0C0FFEE0-0000-4000-8000-000000000001"));
    ASSERT_TRUE(m_manager.addServiceItem(item));
    // The dialog changes this shared item in place, so the new values can be read through the item
    // below and the list still holds one entry.
    m_dialog.setServiceItem(item);
    m_dialog.show();
    EXPECT_EQ(m_dialog.tbName->text(), QStringLiteral("Old"));
    EXPECT_EQ(m_dialog.textScript->toPlainText(), QStringLiteral("echo old\n"));
    m_dialog.tbName->setText(QStringLiteral("New"));
    m_dialog.textScript->setPlainText(QString());
    m_dialog.btnOKAction();
    ASSERT_EQ(m_manager.services().size(), 1);
    EXPECT_EQ(item->name(), QStringLiteral("New"));
    EXPECT_EQ(item->exString1(), QString()); // stored unchanged, even empty
    EXPECT_EQ(item->serviceKey(), QStringLiteral("0C0FFEE0-0000-4000-8000-000000000001"));
    // The count also covers the addServiceItem call above, so one notification is all that the
    // whole test produced.
    EXPECT_EQ(m_updates, 1);
}

// Each sample, filled as the document window fills it, runs pandoc and xdg-open with the exact
// arguments, whatever the title holds, and runs nothing else.
TEST(RunScriptSamples, HostileValuesStayArguments)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString log = dir.filePath(QStringLiteral("log"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(home));
    // The stubs write one argument per line, each framed, so spaces and line breaks show.
    const QByteArray stub = "#!/bin/sh\nprintf '%s:' \"$(basename \"$0\")\" >> \"$STUB_LOG\"\n"
                            "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$STUB_LOG\"; done\necho >> \"$STUB_LOG\"\n";
    // One stub serves both names, because it logs the basename it was started under. A call such
    // as pandoc -s x becomes the line "pandoc:[-s][x]".
    ASSERT_TRUE(writeExecutable(bin + QStringLiteral("/pandoc"), stub));
    ASSERT_TRUE(writeExecutable(bin + QStringLiteral("/xdg-open"), stub));
    // Looked up with the test's own PATH, because the scripts run with a narrower one.
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(sh.isEmpty());

    // Holds both kinds of quote, two forms of command substitution and a semicolon. If the shell
    // evaluated either substitution, touch would leave a file behind.
    const QString title = QStringLiteral("My \"doc\" $(touch pwned) `touch pwned2` ' x; rm -rf / #");
    // The dollar sign is part of the folder name. An expanded $HOME would show in the logged path,
    // and the apostrophe in the file name would end a plainly single-quoted string.
    const QString fileDir = dir.filePath(QStringLiteral("docs $HOME"));
    const QString filePath = fileDir + QStringLiteral("/a'b.md");
    const QHash<QString, QString> values{{QStringLiteral("filePath"), filePath},
                                         {QStringLiteral("fileDir"), fileDir},
                                         {QStringLiteral("fileName"), QStringLiteral("a'b.md")},
                                         {QStringLiteral("title"), title}};
    // Tag 0 stands for the default script, and 1 and 2 for the numbered samples. The extension is
    // the one that pandoc's output file must have.
    const std::pair<int, QString> samples[] = {{0, QStringLiteral("docx")}, {1, QStringLiteral("docx")}, {2, QStringLiteral("tex")}};
    for (const auto &[tag, extension] : samples) {
        SCOPED_TRACE(tag);
        const QString script = tag == 0 ? QMRNewPublishingScriptWindowController::defaultScript()
                                        : QMRNewPublishingScriptWindowController::sampleScript(tag);
        ASSERT_TRUE(script.endsWith(QLatin1Char('\n')));
        // The stubs append, so without this the second round would also read the lines of the
        // first.
        QFile::remove(log);
        const PublishScript::Filled result = PublishScript::fillTemplate(script, values);
        ASSERT_TRUE(result.ok());
        const QString filled = result.script;
        const QString scriptPath = dir.filePath(QStringLiteral("run.sh"));
        QFile file(scriptPath);
        // The same path is used in each round, and truncating keeps the tail of a longer script
        // from surviving under a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(filled.toUtf8());
        file.close();

        QProcess syntax;
        // With -n the shell only parses, so broken quoting is reported as a syntax error before
        // anything is run.
        syntax.start(sh, {QStringLiteral("-n"), scriptPath});
        ASSERT_TRUE(syntax.waitForFinished(10000));
        EXPECT_EQ(syntax.exitCode(), 0) << syntax.readAllStandardError().toStdString();

        QProcess run;
        // Starts empty, so the script sees just these three variables. The stub folder comes first
        // on PATH and hides an installed pandoc, while the system folders still supply tools such
        // as basename. HOME points into the temporary directory, so the output lands there.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("STUB_LOG"), log);
        run.setProcessEnvironment(env);
        // A touch that slipped through would create its file here, where the checks at the end
        // look for it.
        run.setWorkingDirectory(dir.path());
        run.start(sh, {scriptPath});
        ASSERT_TRUE(run.waitForFinished(10000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QString output = QString::fromUtf8(logFile.readAll());
        const QString out = home + QStringLiteral("/Documents/pandoc");
        // The arg call with several strings replaces the markers in one pass, so a value cannot be
        // taken for another marker. Tag 0 opens the output folder with a trailing slash, the
        // numbered samples without one.
        const QString expected = QStringLiteral("pandoc:[--resource-path=%1][-s][%2][-o][%3/%4.%5]\nxdg-open:[%3%6]\n")
                                     .arg(fileDir, filePath, out, title, extension, tag == 0 ? QStringLiteral("/") : QString());
        EXPECT_EQ(output.toStdString(), expected.toStdString());
        // Neither the test nor the stub creates this folder, so the script must have done it.
        EXPECT_TRUE(QDir(out).exists());
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned2"))));
    }
}
