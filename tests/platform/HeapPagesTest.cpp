// The program starts itself again with huge pages asked for its heap, once, keeping what the
// environment's tunables already said. Each case runs this test program as a child that only
// makes the call and prints what it then sees.
#include "platform/HeapPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr const char *kChild = "VELTO_HEAP_PAGES_CHILD";

bool kernelGivesHugePagesOnRequest()
{
    QFile modes(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return modes.open(QIODevice::ReadOnly) && modes.readAll().contains("[madvise]");
}

struct Child {
    QString tunables; // GLIBC_TUNABLES as the child saw it after the call
    QString forChildren; // GLIBC_TUNABLES left for the programs the child starts
    int starts = 0;   // how many times the child's main ran
};

Child runChild(const char *tunables)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (tunables)
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(tunables));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HeapPagesChild.*")});
    child.waitForFinished(30000);
    Child seen;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("tunables="))
            seen.tunables = QString::fromLatin1(line.mid(9));
        else if (line.startsWith("children="))
            seen.forChildren = QString::fromLatin1(line.mid(9));
        else if (line == "start")
            ++seen.starts;
    }
    return seen;
}

} // namespace

TEST(HeapPagesChild, Restarts)
{
    if (!std::getenv(kChild))
        GTEST_SKIP() << "runs as the child of HeapPages";
    // Printed before the call: a restart prints it again.
    std::puts("start");
    std::fflush(stdout);
    char arg0[] = "child";
    char filter[] = "--gtest_filter=HeapPagesChild.*";
    char *argv[] = {arg0, filter, nullptr};
    velto::platform::restartWithHugePageHeap(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables=%s\n", tunables ? tunables : "");
    velto::platform::restoreTunablesForChildren();
    const char *forChildren = std::getenv("GLIBC_TUNABLES");
    std::printf("children=%s\n", forChildren ? forChildren : "");
    std::fflush(stdout);
}

TEST(HeapPages, RestartsOnceWithTheTunableAddedToTheUsersOwn)
{
    if (!kernelGivesHugePagesOnRequest())
        GTEST_SKIP() << "the kernel gives huge pages always or never: no restart";
    const struct {
        const char *given;
        const char *seen;
        int starts;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1", 2},
        {"glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1", 2},
        // The user's own choice stands: no restart.
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(none)");
        const Child child = runChild(c.given);
        EXPECT_EQ(child.tunables, QString::fromLatin1(c.seen));
        EXPECT_EQ(child.starts, c.starts);
        // The programs it starts get the user's own tunables back.
        EXPECT_EQ(child.forChildren, QString::fromLatin1(c.given ? c.given : ""));
    }
}

// The velto command asks for the huge-page heap for the program it runs next: the same
// environment the restart gives, set in this process without a restart.
TEST(HeapPages, AsksForTheNextProgramWithTheTunableAddedToTheUsersOwn)
{
    if (!kernelGivesHugePagesOnRequest())
        GTEST_SKIP() << "the kernel gives huge pages always or never: nothing to ask";
    const char *saved = std::getenv("GLIBC_TUNABLES");
    const std::string before = saved ? saved : "";
    const struct {
        const char *given;
        const char *seen;
        bool asked;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1", true},
        {"glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1", true},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(none)");
        if (c.given)
            setenv("GLIBC_TUNABLES", c.given, 1);
        else
            unsetenv("GLIBC_TUNABLES");
        EXPECT_EQ(velto::platform::askHugePageHeapForNextProgram(), c.asked);
        const char *seen = std::getenv("GLIBC_TUNABLES");
        EXPECT_STREQ(seen ? seen : "", c.seen);
        // The application, started with the tunable, leaves the user's own to its children.
        velto::platform::restoreTunablesForChildren();
        const char *forChildren = std::getenv("GLIBC_TUNABLES");
        EXPECT_EQ(forChildren != nullptr, c.given != nullptr);
        EXPECT_STREQ(forChildren ? forChildren : "", c.given ? c.given : "");
    }
    if (saved)
        setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
