// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for a program under test, as a network home or a disk that has to wake up is one:
// loaded with LD_PRELOAD, this library makes every file call that names a path in the folder
// SLOW_FILES_FOLDER (the folder itself included) wait SLOW_FILES_DELAY_MS milliseconds (500 when
// unset) before the C library makes it. Calls on other paths, and calls on open descriptors, are
// as fast as ever. Storage that stops answering: with SLOW_FILES_HOLD naming a FIFO, each of those
// calls waits instead until the test opens the FIFO for writing, and passes at once while the test
// keeps it open.
//
// The C library's own headers are left out on purpose: they declare these functions with
// attributes of their own, and buffers are passed through untouched, so untyped pointers do.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

extern "C" char *getenv(const char *name);

namespace {

bool isSlow(const char *path)
{
    static const char *const folder = getenv("SLOW_FILES_FOLDER");
    static const std::size_t length = folder ? std::strlen(folder) : 0;
    return length > 0 && path && std::strncmp(path, folder, length) == 0
        && (path[length] == '/' || path[length] == '\0');
}

template<typename Function>
Function next(const char *name);

// Opening a FIFO for reading waits for its writer.
void waitForRelease(const char *fifo)
{
    static const auto realOpen = next<int (*)(const char *, int, ...)>("open");
    static const auto realClose = next<int (*)(int)>("close");
    int reader = -1;
    while ((reader = realOpen(fifo, 0 /* O_RDONLY */)) < 0 && errno == EINTR) {
    }
    if (reader >= 0)
        realClose(reader);
}

void waitFor(const char *path)
{
    if (!isSlow(path))
        return;
    if (static const char *const hold = getenv("SLOW_FILES_HOLD"); hold) {
        const int saved = errno;
        waitForRelease(hold);
        errno = saved;
        return;
    }
    static const long delay = [] {
        const char *configured = getenv("SLOW_FILES_DELAY_MS");
        if (!configured)
            return 500L;
        long milliseconds = 0;
        for (; *configured >= '0' && *configured <= '9'; ++configured)
            milliseconds = milliseconds * 10 + (*configured - '0');
        return milliseconds;
    }();
    const int saved = errno;
    timespec remaining{delay / 1000, (delay % 1000) * 1'000'000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// The C library's own function of that name.
template<typename Function>
Function next(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    Function function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

} // namespace

// Each passes its arguments on unchanged after the wait.
#define SLOW_FILES_CALL(result, name, parameters, path, ...)                                                \
    extern "C" result name parameters                                                                      \
    {                                                                                                      \
        waitFor(path);                                                                                     \
        static const auto real = next<result(*) parameters>(#name);                                         \
        return real(__VA_ARGS__);                                                                          \
    }

SLOW_FILES_CALL(int, stat, (const char *path, void *buffer), path, path, buffer)
SLOW_FILES_CALL(int, stat64, (const char *path, void *buffer), path, path, buffer)
SLOW_FILES_CALL(int, lstat, (const char *path, void *buffer), path, path, buffer)
SLOW_FILES_CALL(int, lstat64, (const char *path, void *buffer), path, path, buffer)
SLOW_FILES_CALL(int, fstatat, (int folder, const char *path, void *buffer, int flags), path, folder, path, buffer, flags)
SLOW_FILES_CALL(int, fstatat64, (int folder, const char *path, void *buffer, int flags), path, folder, path, buffer,
                flags)
SLOW_FILES_CALL(int, statx, (int folder, const char *path, int flags, unsigned mask, void *buffer), path, folder, path,
                flags, mask, buffer)
SLOW_FILES_CALL(int, access, (const char *path, int mode), path, path, mode)
SLOW_FILES_CALL(int, faccessat, (int folder, const char *path, int mode, int flags), path, folder, path, mode, flags)
SLOW_FILES_CALL(long, readlink, (const char *path, char *buffer, unsigned long size), path, path, buffer, size)
SLOW_FILES_CALL(char *, realpath, (const char *path, char *resolved), path, path, resolved)
SLOW_FILES_CALL(int, __open_2, (const char *path, int flags), path, path, flags)
SLOW_FILES_CALL(int, __open64_2, (const char *path, int flags), path, path, flags)

// The mode is passed on whether or not the flags ask for one: without them the call ignores it.
#define SLOW_FILES_OPEN(name, parameters, path, ...)                                                       \
    extern "C" int name parameters                                                                         \
    {                                                                                                      \
        va_list arguments;                                                                                 \
        va_start(arguments, flags);                                                                        \
        const unsigned mode = va_arg(arguments, unsigned);                                                 \
        va_end(arguments);                                                                                 \
        waitFor(path);                                                                                     \
        static const auto real = next<int(*) parameters>(#name);                                           \
        return real(__VA_ARGS__, mode);                                                                    \
    }

SLOW_FILES_OPEN(open, (const char *path, int flags, ...), path, path, flags)
SLOW_FILES_OPEN(open64, (const char *path, int flags, ...), path, path, flags)
SLOW_FILES_OPEN(openat, (int folder, const char *path, int flags, ...), path, folder, path, flags)
SLOW_FILES_OPEN(openat64, (int folder, const char *path, int flags, ...), path, folder, path, flags)
