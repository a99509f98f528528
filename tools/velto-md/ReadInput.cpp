/*
 * Moves whole streams between the standard descriptors and memory with raw system calls, retrying
 * interrupted calls and carrying on after short ones.
 */
#include "ReadInput.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::tools {

bool readInput(std::string *input)
{
    struct stat status {};
    size_t capacity = 1 << 16;
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        capacity = size_t(status.st_size) + 1; // one more byte sees the end without growing
    input->clear();
    size_t used = 0;
    for (;;) {
        // A read into zero bytes of room would return 0 and pass for the end of input. A 10-byte
        // file gets 11 bytes, so the second read still has one to ask for.
        if (input->size() - used == 0)
            input->resize(used == 0 ? capacity : input->size() * 2);
        const ssize_t got = read(STDIN_FILENO, input->data() + used, input->size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        // The string keeps its padded size here, so its contents mean nothing after a failure.
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += size_t(got);
    }
    input->resize(used);
    return true;
}

bool writeOutput(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t put = write(STDOUT_FILENO, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

} // namespace velto::tools
