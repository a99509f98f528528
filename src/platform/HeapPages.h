#pragma once

// Opening a long document builds hundreds of megabytes of small objects (a text layout for each
// line), and every 4 KiB page of heap the process touches for the first time costs a page fault:
// on virtual machines ten microseconds or more, most of the time an open takes. glibc backs its
// heap with transparent huge pages (one fault for 2 MiB) when its tunable glibc.malloc.hugetlb is
// 1, but it reads tunables only when a program starts.
namespace velto::platform {

// Where the kernel gives transparent huge pages only to memory that asks for them, starts this
// program again (same arguments, same environment) with glibc.malloc.hugetlb=1 added to
// GLIBC_TUNABLES, before anything else is set up. Does nothing when GLIBC_TUNABLES already names
// that tunable (the user's choice stands), after such a restart, off glibc, or when the restart
// fails. Call it first thing in main().
void restartWithHugePageHeap(char **argv);

// Adds glibc.malloc.hugetlb=1 to GLIBC_TUNABLES for the program this process runs next, where
// the kernel gives transparent huge pages only on request and the tunable is not named yet (the
// user's choice stands); answers whether it did. The `velto` command does this before it runs
// the application, which then has no reason to start itself again.
bool askHugePageHeapForNextProgram();

// Gives GLIBC_TUNABLES back the value it had before the launcher or the restart added the
// huge-page tunable: this process's heap keeps it (glibc read it at start), while the programs it
// starts (the web engine's processes, the user's scripts, converters) run as the user set them.
// Call it right after restartWithHugePageHeap().
void restoreTunablesForChildren();

// Keeps up to a few megabytes of freed memory in each of glibc's heaps for reuse instead of
// handing it back to the kernel at once. Work that makes and frees a few hundred kilobytes per
// item on several threads (the back-link scan parses one document after another) otherwise gives
// the pages back after each item and faults them in again for the next: each give-back stops
// every thread of the process to flush its address translations, which costs more than the work
// itself on a busy machine. (glibc learns larger limits by itself, but only after the first large
// blocks were freed.) Also grows each heap in large steps, so that the huge-page heap gets whole
// huge pages instead of faulting in 4 KiB at a time. Does nothing off glibc. Call it early in main().
void keepFreedHeapForReuse();

} // namespace velto::platform
