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
#include <string>

#include <unistd.h>

int main(int, char **argv)
{
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0] ? argv[0] : "");
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string application = folder + "/velto-app";
    velto::platform::askHugePageHeapForNextProgram();
    execv(application.c_str(), argv);
    std::fprintf(stderr, "velto: cannot run %s: %s\n", application.c_str(), std::strerror(errno));
    return 127;
}
