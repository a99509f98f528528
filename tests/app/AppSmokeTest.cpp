// The velto program itself on a fresh temporary profile: it starts offscreen, opens a file given
// on its command line in a window, paints it and quits; the launch trace lists the steps in order.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(AppSmokeTest, StartsPaintsItsFirstWindowAndQuitsWithTheStepsInOrder)
{
    QTemporaryDir home;
    const QString runtime = home.filePath("run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString notes = home.filePath("notes.md");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Notes\n");
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("VELTO_STARTUP_TRACE", home.filePath("trace"));
    env.insert("VELTO_EXIT_AFTER_FIRST_PAINT", "1");
    // The first-run wizard takes the library folder as a user choosing it would.
    env.insert("VELTO_FIRST_RUN_FOLDER", home.filePath("Documents/ZovazEzirary"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess velto;
    velto.setProcessEnvironment(env);
    velto.setWorkingDirectory(home.path());
    velto.start(QStringLiteral(VELTO_APP_EXECUTABLE), {"notes.md"});
    ASSERT_TRUE(velto.waitForStarted(10000));
    ASSERT_TRUE(velto.waitForFinished(90000)) << "velto did not quit after its first paint";
    EXPECT_EQ(velto.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velto.exitCode(), 0) << velto.readAllStandardError().right(2000).toStdString();

    const QStringList trace = readLines(home.filePath("trace"));
    QStringList steps;
    for (const QString &line : trace) {
        if (line.startsWith("willFinish.") || line.startsWith("didFinish."))
            steps << line.section(' ', 0, 0);
    }
    const QStringList expected = {"willFinish.1", "willFinish.2", "willFinish.3", "willFinish.4", "willFinish.4",
                                  "willFinish.5", "willFinish.6", "willFinish.7", "willFinish.8", "willFinish.9",
                                  "willFinish.10", "didFinish.1", "didFinish.2", "didFinish.3", "didFinish.4",
                                  "didFinish.5", "didFinish.6", "didFinish.8", "didFinish.9", "didFinish.10",
                                  "didFinish.11", "didFinish.12", "didFinish.13", "didFinish.14", "didFinish.15"};
    EXPECT_EQ(steps, expected) << trace.join('\n').toStdString();
    EXPECT_TRUE(trace.contains("firstPaint"));
    EXPECT_TRUE(trace.contains("willTerminate saved"));
    // The wizard painted before the scripted choice took it on to the document window.
    const qsizetype painted = trace.indexOf("firstRun painted");
    const qsizetype finished = trace.indexOf("firstRun finished 1");
    EXPECT_GE(painted, 0) << trace.join('\n').toStdString();
    EXPECT_GT(finished, painted) << trace.join('\n').toStdString();
    // The fresh profile got its library with the welcome document.
    EXPECT_FALSE(QDir(home.filePath("Documents/ZovazEzirary/docs")).entryList({"*.md"}, QDir::Files).isEmpty());
}

// The velto command is a small program that runs velto-app beside it with the same arguments,
// in the same process.
TEST(AppLauncherTest, RunsTheApplicationBesideItWithItsArguments)
{
    QProcess velto;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("GLIBC_TUNABLES");
    velto.setProcessEnvironment(env);
    velto.start(QStringLiteral(VELTO_APP_EXECUTABLE), {"--version"});
    ASSERT_TRUE(velto.waitForFinished(30000));
    EXPECT_EQ(velto.exitCode(), 0) << velto.readAllStandardError().toStdString();
    EXPECT_TRUE(velto.readAllStandardOutput().startsWith("Velto ")) << "the application did not answer --version";
}

// The libraries `program` would load: the dynamic loader lists them and stops before the program
// runs.
QByteArray librariesLoadedBy(const QString &program)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1");
    process.setProcessEnvironment(env);
    process.start(program, {});
    if (!process.waitForFinished(30000))
        return {};
    return process.readAllStandardOutput();
}

// It runs before every start, so it loads only the C library: no C++ runtime, no Qt.
TEST(AppLauncherTest, LoadsOnlyTheCLibrary)
{
    const QByteArray loaded = librariesLoadedBy(QStringLiteral(VELTO_APP_EXECUTABLE));
    EXPECT_TRUE(loaded.contains("libc.so")) << loaded.toStdString();
    for (const char *library : {"libstdc++", "libgcc_s", "libm.so", "libQt6"})
        EXPECT_FALSE(loaded.contains(library)) << library << " in:\n" << loaded.toStdString();
}

// Libraries used only by rare features are opened when the feature is first used, so the program
// does not load and relocate them at every start: the PDF joiner's library and its TLS chain, the
// HEIF decoder.
TEST(AppLauncherTest, TheApplicationLoadsNoLibraryOfARareFeatureAtStart)
{
    const QByteArray loaded = librariesLoadedBy(QStringLiteral(VELTO_APP_PROGRAM));
    ASSERT_TRUE(loaded.contains("libQt6Core")) << loaded.toStdString();
    for (const char *library : {"libqpdf", "libgnutls", "libp11-kit", "libheif"})
        EXPECT_FALSE(loaded.contains(library)) << library << " in:\n" << loaded.toStdString();
}

} // namespace

namespace {

TEST(AppDesktopEntryTest, TheDesktopEntryValidates)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess check;
    check.start(validator, {QStringLiteral(VELTO_SOURCE_DIR "/resources/velto.desktop")});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    QFile entry(QStringLiteral(VELTO_SOURCE_DIR "/resources/velto.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Exec=velto %U"));
    EXPECT_TRUE(text.contains("x-scheme-handler/zovazezi"));
    EXPECT_TRUE(text.contains("x-scheme-handler/rirozovu"));
}

} // namespace
