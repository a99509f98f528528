#include "platform/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Plain C library calls only: the `velto` command builds this file too, and it runs before every
// start, where loading the C++ runtime would cost more than the command itself.
namespace velto::platform {

namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
constexpr const char *kTunable = "glibc.malloc.hugetlb";
// Set for the restarted program, so that it never restarts again (glibc drops GLIBC_TUNABLES for
// programs that run with raised rights, which would otherwise restart for ever).
constexpr const char *kRestarted = "VELTO_HEAP_RESTARTED";
// What GLIBC_TUNABLES held before the tunable was added: "-" when it was unset, else "=" and the
// value.
constexpr const char *kBefore = "VELTO_HEAP_TUNABLES_BEFORE";

// `first` and `second` joined into a new string from malloc (nullptr when out of memory).
char *joined(const char *first, const char *second)
{
    const size_t length = std::strlen(first) + std::strlen(second) + 1;
    char *text = static_cast<char *>(std::malloc(length));
    if (text)
        std::snprintf(text, length, "%s%s", first, second);
    return text;
}

bool addTunable(const char *current)
{
    const bool hadTunables = current && *current;
    char *before = current ? joined("=", current) : joined("-", "");
    char *tunables = hadTunables ? joined(current, ":glibc.malloc.hugetlb=1") : joined("", "glibc.malloc.hugetlb=1");
    const bool set = before && tunables && setenv(kBefore, before, 1) == 0 && setenv(kTunables, tunables, 1) == 0;
    std::free(before);
    std::free(tunables);
    return set;
}

// "always [madvise] never": the bracketed word is the kernel's choice.
bool hugePagesOnRequestOnly()
{
    std::FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!file)
        return false;
    char modes[128] = {};
    const bool read = std::fgets(modes, sizeof modes, file) != nullptr;
    std::fclose(file);
    return read && std::strstr(modes, "[madvise]") != nullptr;
}

} // namespace

bool askHugePageHeapForNextProgram()
{
#if defined(__linux__) && defined(__GLIBC__)
    const char *current = std::getenv(kTunables);
    if ((current && std::strstr(current, kTunable)) || !hugePagesOnRequestOnly())
        return false;
    return addTunable(current);
#else
    return false;
#endif
}

void restartWithHugePageHeap(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (std::getenv(kRestarted)) {
        unsetenv(kRestarted);
        return;
    }
    const char *current = std::getenv(kTunables);
    if ((current && std::strstr(current, kTunable)) || !argv || !argv[0] || !hugePagesOnRequestOnly())
        return;
    char *previous = current ? joined("", current) : nullptr;
    if (current && !previous)
        return;
    if (!addTunable(current) || setenv(kRestarted, "1", 1) != 0) {
        std::free(previous);
        return;
    }
    execv("/proc/self/exe", argv);
    // The restart failed: go on as before.
    unsetenv(kRestarted);
    unsetenv(kBefore);
    if (previous)
        setenv(kTunables, previous, 1);
    else
        unsetenv(kTunables);
    std::free(previous);
#else
    (void)argv;
#endif
}

void restoreTunablesForChildren()
{
    const char *before = std::getenv(kBefore);
    if (!before)
        return;
    if (before[0] == '=')
        setenv(kTunables, before + 1, 1);
    else
        unsetenv(kTunables);
    unsetenv(kBefore);
}

void keepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    // Blocks from 16 MiB on get their own mapping; up to 8 MiB free at a heap's top stay in it.
    // Opening a document of a megabyte or two makes and frees text buffers of 4 to 16 MiB: taken
    // from the heap they reuse pages already touched, where a mapping of their own faults every
    // page in again (about a fifth of that open's CPU time). A higher threshold (64 MiB) kept
    // whole-text copies of a 10 MB document in the heap too, but raised the peak memory by 70 MB.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    // Each heap grows by at least 16 MiB at a time (128 KiB by default), and up to that much
    // stays at its top when memory is freed. The huge-page heap gets 2 MiB pages only for whole
    // aligned 2 MiB runs of a heap, which small steps seldom give: a thread's heap grew a page at
    // a time, each first touch a fault. Opening the library window over 10,000 documents took
    // about 3,300 faults (a good part of its CPU time on a virtual machine), 360 with this; the
    // library window benchmark's peak memory rose by about 30 MB.
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace velto::platform
