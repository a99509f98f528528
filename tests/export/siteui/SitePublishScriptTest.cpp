/*
 * Checks how a publish script is filled in, stored and turned into one shell command line, running
 * real `sh` where quoting matters. Stub programs put first on PATH write what they receive into a
 * temporary folder, and the tests read those files back. Filling placeholders yields the script
 * text, writeScriptFile stores it and hands back its path, and commandLine joins that path with
 * the site folder, the URL and the show flag. The stored settings are checked by a write, a read
 * and a merge with defaults.
 */
#include "export/siteui/SitePublishScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/TestSupport.h"

namespace velto::test {
namespace {

// A file that can't be opened reads as empty, so a stub that never ran shows up as a mismatch
// against the non-empty text expected.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the command line with `sh` in `cwd`, a fake xdg-open first on PATH that records its
// argument in `opened`.
int runLine(const QString &line, const QString &cwd, const QString &bin)
{
    QProcess process;
    process.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The old PATH stays behind the stub folder, so `touch` and other real tools still resolve. An
    // injected command could therefore really run and leave its trace.
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
    // Gives up after 20 seconds. A timeout or a shell that fails to start yields -1, which can't
    // pass for the exit code 0 of a good run.
    if (!process.waitForFinished(20000))
        return -1;
    return process.exitCode();
}

TEST(SitePublishScriptTest, CommandLineTakesEveryValueLiterally)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString opened = dir.filePath(QStringLiteral("opened.txt"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // printf '%s' adds no newline and interprets nothing in the argument, so the recorded file can
    // be compared with the URL exactly.
    ASSERT_TRUE(writeExecutable(QDir(bin).filePath(QStringLiteral("xdg-open")),
                                QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8()));
    // Each row aims at one way out of quoting: $HOME would expand, backticks and $(...) would run
    // `touch`, and the row starting with x' would close a single-quoted word and start a new
    // command.
    const struct {
        const char *folder;
        const char *url;
    } rows[] = {
        {"plain", "https://example.com/"},
        {"with space", "https://example.com/a b"},
        {"double \"quote\"", "https://example.com/?q=\"x\""},
        {"dollar $HOME", "https://example.com/$HOME"},
        {"back `touch pwned` tick", "https://example.com/`touch pwned`"},
        {"single 'quote'", "https://example.com/it's"},
        {"x'; touch pwned; '", "https://example.com/x'; touch pwned; '"},
        {"$(touch pwned)", "https://example.com/$(touch pwned)"},
    };
    int index = 0;
    for (const auto &row : rows) {
        // Every row gets its own folder, work0 to work7, so a stray `pwned` file belongs to the
        // row that made it.
        const QString work = dir.filePath(QStringLiteral("work%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(work));
        const QString site = QDir(work).filePath(QString::fromUtf8(row.folder));
        ASSERT_TRUE(QDir().mkpath(site)) << row.folder;
        const QString where = dir.filePath(QStringLiteral("where.txt"));
        QString scriptPath;
        // The script records the folder it runs in, which shows whether the line changed to the
        // site folder before starting it.
        ASSERT_TRUE(SitePublishScript::writeScriptFile(dir.filePath(QStringLiteral("logs")), 42,
                                                       QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(where), &scriptPath));
        // Without this, the URL left by the previous row could hide an open step that did not
        // happen.
        QFile::remove(opened);
        const QString url = QString::fromUtf8(row.url);
        const QString line = SitePublishScript::commandLine(site, scriptPath, url, true);
        EXPECT_EQ(runLine(line, work, bin), 0) << line.toStdString();
        EXPECT_EQ(QString::fromUtf8(readAll(where)).trimmed(), QFileInfo(site).canonicalFilePath()) << row.folder;
        EXPECT_EQ(QString::fromUtf8(readAll(opened)), url) << row.url;
        // A relative `touch` lands in the work folder if it ran before the change of folder, and
        // in the site folder if it ran after, so both are searched.
        EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("pwned")))) << row.folder;
        EXPECT_FALSE(QFileInfo::exists(QDir(site).filePath(QStringLiteral("pwned")))) << row.folder;
    }

    // Without isShow the line ends after the script; a failing script stops the line.
    QFile::remove(opened);
    QString scriptPath;
    ASSERT_TRUE(SitePublishScript::writeScriptFile(dir.filePath(QStringLiteral("logs")), 7, QStringLiteral("true\n"),
                                                   &scriptPath));
    const QString noShow = SitePublishScript::commandLine(dir.path(), scriptPath, QStringLiteral("https://e.com/"), false);
    EXPECT_FALSE(noShow.contains(QStringLiteral("xdg-open")));
    EXPECT_TRUE(noShow.endsWith(QLatin1Char('\n')));
    // The same folder and id 7 overwrite the earlier script, so scriptPath still names the right
    // file without being passed again.
    ASSERT_TRUE(SitePublishScript::writeScriptFile(dir.filePath(QStringLiteral("logs")), 7, QStringLiteral("exit 3\n")));
    EXPECT_NE(runLine(SitePublishScript::commandLine(dir.path(), scriptPath, QStringLiteral("https://e.com/"), true),
                      dir.path(), bin),
              0);
    // The file was removed above and the line without the open step was never run, so its absence
    // shows that exit code 3 kept xdg-open from starting.
    EXPECT_FALSE(QFileInfo::exists(opened));
}

TEST(SitePublishScriptTest, OnlyWebAddressesGetTheOpenStep)
{
    // The scheme is matched without regard to case and a host is required. A space is accepted,
    // but control characters such as a newline or escape rule the URL out.
    const struct {
        const char *url;
        bool openable;
    } rows[] = {
        {"https://example.com/", true},
        {"http://example.com/a b", true},
        {"HTTPS://example.com", true},
        {"", false},
        {"example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://example.com/\nrm -rf ~", false},
        {"https://example.com/\x1b[2J", false},
        {"https://", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SitePublishScript::isOpenableSiteURL(QString::fromUtf8(row.url)), row.openable) << row.url;
    // commandLine applies the URL rule itself: even with the show flag true, a file URL gets no
    // open step.
    EXPECT_FALSE(SitePublishScript::commandLine(QStringLiteral("/s"), QStringLiteral("/x.sh"), QStringLiteral("file:///x"),
                                                true)
                     .contains(QStringLiteral("xdg-open")));
}

TEST(SitePublishScriptTest, DatesAreWrittenAndTheInputArrivesAsTypedWithoutRunning)
{
    // Single-digit parts show the zero padding: month 3 becomes 03 and hour 7 becomes 07.
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The typed text holds a placeholder of its own, which must come through as typed, so replaced
    // input may not be scanned again.
    const PublishScript::Filled filled = SitePublishScript::fillPlaceholders(
        QStringLiteral("{{year}}-{{month}}-{{day}} {{time}} {{input}}/{{input}}"), now, QStringLiteral("typed {{year}}"));
    ASSERT_TRUE(filled.ok());
    // The input is exported once, however often it is used, and each use becomes a quoted variable
    // reference. The typed text itself never enters the command part of the script.
    EXPECT_EQ(filled.script, QStringLiteral("export VELTO_INPUT='typed {{year}}'\n"
                                            "2024-03-05 07:08:09 \"${VELTO_INPUT}\"/\"${VELTO_INPUT}\""));
    EXPECT_TRUE(SitePublishScript::containsInput(QStringLiteral("a {{input}}")));
    EXPECT_FALSE(SitePublishScript::containsInput(QStringLiteral("a {{year}}")));

    // The sample's commit line and a typed message that would break out of every quoting.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString log = dir.filePath(QStringLiteral("git.log"));
    const QString canary = dir.filePath(QStringLiteral("canary.log"));
    // Brackets around each argument make word splitting visible: a message broken at a space would
    // be logged as several bracketed parts instead of one.
    ASSERT_TRUE(writeExecutable(QDir(bin).filePath(QStringLiteral("git")),
                                QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '%1'\n").arg(log).toUtf8()));
    // This program is on PATH under the name used in the typed text, so running any part of that
    // text leaves a file behind.
    ASSERT_TRUE(writeExecutable(QDir(bin).filePath(QStringLiteral("canary")),
                                QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(canary).toUtf8()));
    // Besides quotes, both substitution forms and a separator, the text ends in a line reading
    // EOF, which would close a here-document using that word.
    const QString typed = QStringLiteral("don't \"stop\" $(canary) `canary`; canary\nEOF");
    // Here the placeholder already stands inside double quotes, and the apostrophe in the comment
    // above it must not be taken for an opening quote. The message still has to reach git as one
    // argument.
    const PublishScript::Filled sample = SitePublishScript::fillPlaceholders(
        QStringLiteral("#!/bin/sh\n# don't forget\ngit commit -m \"{{year}}-{{month}}-{{day}} {{time}} {{input}}\"\n"), now, typed);
    ASSERT_TRUE(sample.ok());
    QString scriptPath;
    ASSERT_TRUE(SitePublishScript::writeScriptFile(dir.filePath(QStringLiteral("logs")), 3, sample.script, &scriptPath));
    EXPECT_EQ(runLine(QStringLiteral("sh %1").arg(PublishScript::singleQuotedWord(scriptPath)), dir.path(), bin), 0);
    EXPECT_EQ(QString::fromUtf8(readAll(log)), QStringLiteral("[commit][-m][2024-03-05 07:08:09 %1]").arg(typed));
    EXPECT_FALSE(QFileInfo::exists(canary));
}

TEST(SitePublishScriptTest, RecordsAndScriptsArePrivateAndReadAsThePaneShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString meta = dir.path();
    // A record that was never written reads as no value, and merging no value gives the default
    // settings.
    EXPECT_FALSE(SitePublishScript::readRecord(meta, 9));
    EXPECT_EQ(SitePublishScript::settingsWithRecord(std::nullopt), SitePublishScript::Settings());

    SitePublishScript::Settings settings;
    settings.beforeAction = 3;
    settings.sh = QStringLiteral("git push\n");
    settings.isShow = false;
    ASSERT_TRUE(SitePublishScript::writeRecord(meta, 9, settings));
    const QString path = SitePublishScript::recordPath(meta, 9);
    EXPECT_TRUE(path.endsWith(QStringLiteral("publish-sh-9.sdata")));
    // Masking with the group and other bits leaves nothing only if neither can read or write the
    // file.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ReadOwner);
    EXPECT_EQ(SitePublishScript::settingsWithRecord(SitePublishScript::readRecord(meta, 9)), settings);

    // An action of 7 or 0 falls back to 1 while 2 is kept. An empty or absent script becomes the
    // bare shebang line, and an absent show flag reads as false.
    const struct {
        QVariantMap record;
        qint64 before;
        QString sh;
        bool isShow;
    } rows[] = {
        {{{"beforeAction", 7}, {"sh", "x"}, {"isShow", true}}, 1, "x", true},
        {{{"beforeAction", 2}, {"sh", ""}}, 2, "#!/bin/sh", false},
        {{{"beforeAction", 0}}, 1, "#!/bin/sh", false},
    };
    for (const auto &row : rows) {
        const auto shown = SitePublishScript::settingsWithRecord(row.record);
        EXPECT_EQ(shown.beforeAction, row.before);
        EXPECT_EQ(shown.sh, row.sh);
        EXPECT_EQ(shown.isShow, row.isShow);
    }

    QString scriptPath;
    // Nothing here creates the log folder beforehand, so writeScriptFile has to make it, and its
    // permissions are checked below along with the script's.
    ASSERT_TRUE(SitePublishScript::writeScriptFile(dir.filePath(QStringLiteral("site_publish_logs")), 9,
                                                   QStringLiteral("secret"), &scriptPath));
    EXPECT_EQ(QFileInfo(scriptPath).fileName(), QStringLiteral("sh_9.sh"));
    EXPECT_EQ(QFileInfo(scriptPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(scriptPath).permissions() & QFile::ExeOwner);
    const auto folder = QFileInfo(dir.filePath(QStringLiteral("site_publish_logs"))).permissions();
    // Group and others may neither list nor enter the folder.
    EXPECT_EQ(folder & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
}

} // namespace
} // namespace velto::test
