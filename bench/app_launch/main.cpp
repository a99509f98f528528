// Launch time of velto: a throw-away profile whose library holds 1,000 documents of 5 KB each;
// velto is started seven times (on the X display when there is one, else offscreen) and the time
// from starting the process to its first painted window is taken from the launch trace.
//
//   app_launch [RUNS [FRESH_RUNS]] [--hog [PROCESSES]] [--keep FOLDER] [--app PROGRAM]
//
// --hog (or VELTO_BENCH_HOG=1) keeps every core busy with spinning processes during the launches,
// each in a session of its own as another program's would be, so the figures show a start on a
// busy machine. --keep leaves the profile with its 1,000-document
// library in a new folder named FOLDER-XXXXXX (printed) for profiling a launch by hand. --app
// starts another build of the `velto` command, for paired runs of two builds.
//
// Prints, as medians over FRESH_RUNS (7) new profiles, "app_launch_fresh_profile: T ms" (the
// first start to its first document window), "app_launch_fresh_profile_wizard_made: T ms" (the
// first-run wizard built and shown) and "app_launch_fresh_profile_wizard: T ms" (the wizard's
// first paint), then
// "app_launch_run_N: T ms" per run and "app_launch_median: T ms", with the machine's load.
// Beside each first paint: "..._premain: T ms", the time until main() began (loading the
// libraries), "..._premain_cpu: T ms", the processor time that took, "..._after_main: T ms", the
// median time from main() to the paint (the application's own start), and "..._cpu: T ms", the
// processor time velto had used by that paint (all its threads), so that work can be told from
// waiting for a core on a busy machine; "app_launch_main_thread_waiting_for_a_core: T ms" is the
// median time the main thread was ready to run but had no core by the first paint.

#include "../common/CpuHog.h"

#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

QProcessEnvironment profileEnvironment(const QTemporaryDir &home, const QString &trace)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELTO_STARTUP_TRACE", trace);
    env.insert("VELTO_STARTUP_TRACE_TIMES", "1");
    env.insert("VELTO_EXIT_AFTER_FIRST_PAINT", "1");
    // The first start's wizard takes this folder (once it has painted) as a user choosing it would,
    // so no run waits on it.
    env.insert("VELTO_FIRST_RUN_FOLDER", home.filePath("Documents/ZovazEzirary"));
    return env;
}

// The steps of the last launch, each as milliseconds from the start of the process.
QStringList g_lastSteps;
// The program started (the `velto` command unless --app names another build of it).
QString g_executable = QStringLiteral(VELTO_APP_EXECUTABLE);
// Milliseconds the last launch's main thread had spent ready to run but waiting for a core, read
// from the scheduler's statistics as its first paint was seen; -1 when unknown.
qint64 g_lastRunQueueWait = -1;

// The scheduler's "time spent waiting on a run queue" of a thread (/proc/PID/schedstat, second
// field, nanoseconds), in milliseconds; -1 when it cannot be read.
qint64 runQueueWaitMilliseconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].trimmed().toLongLong() / 1000000 : -1;
}

// Milliseconds from the start of velto to its first paint; negative when it never painted.
qint64 launchOnce(const QTemporaryDir &home)
{
    const QString trace = home.filePath("trace");
    QFile::remove(trace);
    QFile::remove(trace + ".times");
    QProcess velto;
    velto.setProcessEnvironment(profileEnvironment(home, trace));
    velto.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    velto.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    velto.start(g_executable, {});
    const qint64 started = timer.msecsSinceReference();
    qint64 painted = -1;
    g_lastRunQueueWait = -1;
    while (timer.elapsed() < 120000) {
        QFile file(trace);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("firstPaint")) {
            painted = timer.elapsed();
            g_lastRunQueueWait = runQueueWaitMilliseconds(velto.processId());
            break;
        }
        if (velto.state() == QProcess::NotRunning)
            break;
        QThread::msleep(2);
    }
    velto.waitForFinished(60000);
    g_lastSteps.clear();
    QFile times(trace + ".times");
    if (times.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : times.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                g_lastSteps.append(QStringLiteral("%1 ms %2").arg(line.left(space).toLongLong() - started, 5)
                                       .arg(QString::fromUtf8(line.mid(space + 1))));
        }
    }
    return painted;
}

// The last launch's steps as comment lines: where the time before the first paint went.
void printSteps(const char *which)
{
    std::printf("# steps of the %s launch (ms from the process start):\n", which);
    for (const QString &step : std::as_const(g_lastSteps))
        std::printf("#   %s\n", qPrintable(step));
    std::fflush(stdout);
}

// The processor time (ms) the last launch had used at its step `name` ("cpu <ms> <name>" lines);
// -1 when it has none.
qint64 cpuAtStep(const QString &name)
{
    for (const QString &step : std::as_const(g_lastSteps)) {
        const QString text = step.section(QStringLiteral(" ms "), 1);
        if (text.startsWith(QStringLiteral("cpu ")) && text.section(QLatin1Char(' '), 2) == name)
            return text.section(QLatin1Char(' '), 1, 1).toLongLong();
    }
    return -1;
}

// The time of the last launch's first step whose name starts with `name`; -1 when it has none.
qint64 stepTime(const QString &name)
{
    for (const QString &step : std::as_const(g_lastSteps)) {
        const QString at = step.section(QStringLiteral(" ms "), 0, 0).trimmed();
        if (step.section(QStringLiteral(" ms "), 1).startsWith(name))
            return at.toLongLong();
    }
    return -1;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--hog") {
            if (i + 1 < argc && atoi(argv[i + 1]) > 0)
                ++i;
        } else if (arg == "--app" && i + 1 < argc) {
            g_executable = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = QString::fromLocal8Bit(argv[++i]);
        } else if (atoi(argv[i]) > 0) {
            counts.push_back(atoi(argv[i]));
        }
    }
    const int runs = counts.size() > 0 ? counts[0] : 7;
    const int freshRuns = counts.size() > 1 ? counts[1] : 7;
    const int hogProcesses = bench::CpuHog::requested(argc, argv);
    QTemporaryDir home(keep.isEmpty() ? QDir::tempPath() + QStringLiteral("/app_launch-XXXXXX") : keep + QStringLiteral("-XXXXXX"));
    if (!keep.isEmpty()) {
        home.setAutoRemove(false);
        std::printf("# the profile is kept in %s\n", qPrintable(home.path()));
    }
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    bench::printLoad();
    std::optional<bench::CpuHog> hog;
    if (hogProcesses > 0) {
        hog.emplace(hogProcesses);
        std::printf("# hog: %d busy processes\n", hogProcesses);
        QThread::msleep(500);
        bench::printLoad("hog_started");
    }
    // Fresh profiles: each start makes a profile and its library (with the welcome document). The
    // first-run wizard is a fresh profile's first window; the document window follows once the
    // wizard has taken the library folder. The first of them is the profile the runs below use.
    std::vector<qint64> freshTimes;
    std::vector<qint64> wizardTimes;
    std::vector<qint64> wizardMadeTimes;
    std::vector<qint64> wizardPremain;
    std::vector<qint64> wizardAfterMain;
    std::vector<qint64> wizardCpu;
    std::vector<qint64> wizardPremainCpu;
    std::vector<std::unique_ptr<QTemporaryDir>> otherHomes;
    for (int fresh = 0; fresh < freshRuns; ++fresh) {
        QTemporaryDir *profile = &home;
        if (fresh > 0) {
            otherHomes.push_back(std::make_unique<QTemporaryDir>());
            profile = otherHomes.back().get();
            QDir().mkpath(profile->filePath("run"));
            QFile::setPermissions(profile->filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const qint64 ms = launchOnce(*profile);
        if (ms < 0) {
            std::printf("# velto did not paint a window on a fresh profile\n");
            return 1;
        }
        freshTimes.push_back(ms);
        const qint64 made = stepTime(QStringLiteral("firstRun QMR"));
        const qint64 painted = stepTime(QStringLiteral("firstRun painted"));
        std::printf("# fresh profile %d: document window %lld ms, wizard made %lld ms, painted %lld ms\n", fresh + 1,
                    static_cast<long long>(ms), static_cast<long long>(made), static_cast<long long>(painted));
        if (made >= 0)
            wizardMadeTimes.push_back(made);
        if (painted >= 0)
            wizardTimes.push_back(painted);
        if (const qint64 premain = stepTime(QStringLiteral("main")); premain >= 0) {
            wizardPremain.push_back(premain);
            if (painted >= 0)
                wizardAfterMain.push_back(painted - premain);
        }
        if (const qint64 cpu = cpuAtStep(QStringLiteral("firstRun painted")); cpu >= 0)
            wizardCpu.push_back(cpu);
        if (const qint64 cpu = cpuAtStep(QStringLiteral("main")); cpu >= 0)
            wizardPremainCpu.push_back(cpu);
        if (fresh == 0)
            printSteps("first fresh profile");
    }
    otherHomes.clear();
    const QString library = home.filePath("Documents/ZovazEzirary");
    if (!QMRLibraryHelper::checkIsLibraryVaidWithURL(QUrl::fromLocalFile(library))) {
        std::printf("# the first start made no library at %s\n", qPrintable(library));
        return 1;
    }
    {
        QMRDBManager manager(QMRLibraryHelper::mainLibraryDBFileURL(library), false);
        const QUrl docs = QUrl::fromLocalFile(QDir(library).filePath("docs"));
        QByteArray body;
        while (body.size() < 5 * 1024)
            body += "Some words of a library document, written to fill five kilobytes of text. ";
        for (qint64 i = 0; i < 1000; ++i) {
            const qint64 uuid = 1700000000000000 + i;
            QMRLibraryHelper::createDBArticleWidthDbManager(manager, uuid,
                                                            QStringLiteral("# Document %1\n\n").arg(i) + QString::fromUtf8(body), 0, docs);
        }
    }

    std::vector<qint64> times;
    std::vector<qint64> premains;
    std::vector<qint64> afterMains;
    std::vector<qint64> cpus;
    std::vector<qint64> waits;
    std::vector<qint64> premainCpus;
    for (int run = 1; run <= runs; ++run) {
        const qint64 ms = launchOnce(home);
        const qint64 premain = stepTime(QStringLiteral("main"));
        const qint64 cpu = cpuAtStep(QStringLiteral("firstPaint"));
        const qint64 premainCpu = cpuAtStep(QStringLiteral("main"));
        std::printf("app_launch_run_%d: %lld ms\n", run, static_cast<long long>(ms));
        std::printf("# run %d: main() at %lld ms (%lld ms of processor time), %lld ms of processor time by the first paint, "
                    "main thread waiting for a core %lld ms\n",
                    run, static_cast<long long>(premain), static_cast<long long>(premainCpu), static_cast<long long>(cpu),
                    static_cast<long long>(g_lastRunQueueWait));
        std::fflush(stdout);
        if (ms >= 0)
            times.push_back(ms);
        if (premain >= 0)
            premains.push_back(premain);
        if (premain >= 0 && ms >= 0)
            afterMains.push_back(ms - premain);
        if (cpu >= 0)
            cpus.push_back(cpu);
        if (g_lastRunQueueWait >= 0)
            waits.push_back(g_lastRunQueueWait);
        if (premainCpu >= 0)
            premainCpus.push_back(premainCpu);
    }
    printSteps("last run, 1,000 documents");
    if (hog)
        bench::printLoad("hog");
    hog.reset();
    if (times.empty())
        return 1;
    std::printf("app_launch_fresh_profile: %lld ms\n", static_cast<long long>(median(freshTimes)));
    if (!wizardMadeTimes.empty())
        std::printf("app_launch_fresh_profile_wizard_made: %lld ms\n", static_cast<long long>(median(wizardMadeTimes)));
    if (!wizardTimes.empty())
        std::printf("app_launch_fresh_profile_wizard: %lld ms\n", static_cast<long long>(median(wizardTimes)));
    if (!wizardPremain.empty())
        std::printf("app_launch_fresh_profile_wizard_premain: %lld ms\n", static_cast<long long>(median(wizardPremain)));
    if (!wizardAfterMain.empty())
        std::printf("app_launch_fresh_profile_wizard_after_main: %lld ms\n", static_cast<long long>(median(wizardAfterMain)));
    if (!wizardPremainCpu.empty())
        std::printf("app_launch_fresh_profile_wizard_premain_cpu: %lld ms\n", static_cast<long long>(median(wizardPremainCpu)));
    if (!wizardCpu.empty())
        std::printf("app_launch_fresh_profile_wizard_cpu: %lld ms\n", static_cast<long long>(median(wizardCpu)));
    std::printf("app_launch_median: %lld ms\n", static_cast<long long>(median(times)));
    if (!premains.empty())
        std::printf("app_launch_premain: %lld ms\n", static_cast<long long>(median(premains)));
    if (!afterMains.empty())
        std::printf("app_launch_after_main: %lld ms\n", static_cast<long long>(median(afterMains)));
    if (!premainCpus.empty())
        std::printf("app_launch_premain_cpu: %lld ms\n", static_cast<long long>(median(premainCpus)));
    if (!cpus.empty())
        std::printf("app_launch_cpu: %lld ms\n", static_cast<long long>(median(cpus)));
    if (!waits.empty())
        std::printf("app_launch_main_thread_waiting_for_a_core: %lld ms\n", static_cast<long long>(median(waits)));
    bench::printLoad();
    return 0;
}
