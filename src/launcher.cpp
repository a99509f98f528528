// The `velto` command: runs the application program (velto-app, in the same folder) with glibc's
// heap on transparent huge pages where the kernel gives them only on request (see HeapPages.h).
// The application could ask for that by starting itself again, but then every start would load
// Qt and the web engine twice; this small program loads neither. The process stays the same
// (exec), so signals, the process id and the single-instance socket see the application itself.
#include "platform/HeapPages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// Plain C library calls only: the program is linked without the C++ runtime, whose loading
// would cost more than everything else this program does.
int main(int, char **argv)
{
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 && argv[0])
        std::snprintf(self, sizeof self, "%s", argv[0]);
    char *slash = std::strrchr(self, '/');
    char application[PATH_MAX + 16] = {};
    if (slash) {
        *slash = '\0';
        std::snprintf(application, sizeof application, "%s/velto-app", self);
    } else {
        std::snprintf(application, sizeof application, "./velto-app");
    }
    velto::platform::askHugePageHeapForNextProgram();
    execv(application, argv);
    std::fprintf(stderr, "velto: cannot run %s: %s\n", application, std::strerror(errno));
    return 127;
}
