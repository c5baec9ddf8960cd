// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for a program under test, as a network home or a disk that has to wake up is one:
// loaded with LD_PRELOAD, this library makes every file call that names a path in the folder
// SLOW_FILES_FOLDER (the folder itself included) wait SLOW_FILES_DELAY_MS milliseconds (500 when
// unset) before the C library makes it. Calls on other paths, and calls on open descriptors, are
// as fast as ever. Storage that stops answering: with SLOW_FILES_HOLD naming a FIFO, each of those
// calls waits instead until the test opens the FIFO for writing, and passes at once while the test
// keeps it open. A disk that is full: with SLOW_FILES_FULL naming a file, writes to files in the
// folder (and the space set aside for them) fail with ENOSPC while that file exists. A disk that
// fails: with SLOW_FILES_OPEN_ERROR set to an error number, every open of a path in the folder
// fails with it. Storage that stops answering in the main thread's calls only: with
// SLOW_FILES_MAIN_THREAD set, only the process's main thread waits, and in its closes of files in
// the folder too, so that a test sees any file call the main thread makes there.
//
// The C library's own headers are left out on purpose: they declare these functions with
// attributes of their own, and buffers are passed through untouched, so untyped pointers do.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

extern "C" char *getenv(const char *name);
extern "C" int getpid();
extern "C" int gettid();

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

bool isMainThreadOnly()
{
    static const bool mainThreadOnly = getenv("SLOW_FILES_MAIN_THREAD") != nullptr;
    return mainThreadOnly;
}

// Whether the calling thread's calls wait: every thread's, or only the main thread's.
bool waitsInThisThread()
{
    return !isMainThreadOnly() || gettid() == getpid();
}

// The wait of a call on the folder.
void waitOnTheFolder()
{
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

void waitFor(const char *path)
{
    if (isSlow(path) && waitsInThisThread())
        waitOnTheFolder();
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

// The error every open of `path` fails with; 0 when it is made.
int openError(const char *path)
{
    static const int configured = [] {
        int number = 0;
        for (const char *text = getenv("SLOW_FILES_OPEN_ERROR"); text && *text >= '0' && *text <= '9'; ++text)
            number = number * 10 + (*text - '0');
        return number;
    }();
    return configured != 0 && isSlow(path) ? configured : 0;
}

// Whether `descriptor` is open on a file in the folder.
bool isSlowDescriptor(int descriptor)
{
    static const auto realReadlink = next<long (*)(const char *, char *, unsigned long)>("readlink");
    if (descriptor < 0)
        return false;
    char link[32] = "/proc/self/fd/";
    char digits[12];
    int count = 0;
    for (int rest = descriptor; count == 0 || rest > 0; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    std::size_t length = std::strlen(link);
    while (count > 0)
        link[length++] = digits[--count];
    link[length] = '\0';
    char target[4096];
    const long got = realReadlink(link, target, sizeof target - 1);
    if (got < 0)
        return false;
    target[got] = '\0';
    return isSlow(target);
}

// Whether a write to `descriptor` finds the disk full: it names a file in the folder and the file
// SLOW_FILES_FULL exists.
bool isFull(int descriptor)
{
    static const char *const marker = getenv("SLOW_FILES_FULL");
    static const auto realAccess = next<int (*)(const char *, int)>("access");
    return marker && realAccess(marker, 0 /* F_OK */) == 0 && isSlowDescriptor(descriptor);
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

// The checked opens of a fortified build.
#define SLOW_FILES_CHECKED_OPEN(name)                                                                      \
    extern "C" int name(const char *path, int flags)                                                       \
    {                                                                                                      \
        waitFor(path);                                                                                     \
        if (const int error = openError(path); error != 0) {                                               \
            errno = error;                                                                                 \
            return -1;                                                                                     \
        }                                                                                                  \
        static const auto real = next<int (*)(const char *, int)>(#name);                                  \
        return real(path, flags);                                                                          \
    }

SLOW_FILES_CHECKED_OPEN(__open_2)
SLOW_FILES_CHECKED_OPEN(__open64_2)

// The mode is passed on whether or not the flags ask for one: without them the call ignores it.
#define SLOW_FILES_OPEN(name, parameters, path, ...)                                                       \
    extern "C" int name parameters                                                                         \
    {                                                                                                      \
        va_list arguments;                                                                                 \
        va_start(arguments, flags);                                                                        \
        const unsigned mode = va_arg(arguments, unsigned);                                                 \
        va_end(arguments);                                                                                 \
        waitFor(path);                                                                                     \
        if (const int error = openError(path); error != 0) {                                               \
            errno = error;                                                                                 \
            return -1;                                                                                     \
        }                                                                                                  \
        static const auto real = next<int(*) parameters>(#name);                                           \
        return real(__VA_ARGS__, mode);                                                                    \
    }

SLOW_FILES_OPEN(open, (const char *path, int flags, ...), path, path, flags)
SLOW_FILES_OPEN(open64, (const char *path, int flags, ...), path, path, flags)
SLOW_FILES_OPEN(openat, (int folder, const char *path, int flags, ...), path, folder, path, flags)
SLOW_FILES_OPEN(openat64, (int folder, const char *path, int flags, ...), path, folder, path, flags)

// Writes, and space set aside, on a disk that is full. posix_fallocate answers with its error
// instead of setting errno.
#define SLOW_FILES_WRITE(result, name, parameters, descriptor, failure, ...)                               \
    extern "C" result name parameters                                                                      \
    {                                                                                                      \
        if (isFull(descriptor)) {                                                                          \
            errno = ENOSPC;                                                                                \
            return failure;                                                                                \
        }                                                                                                  \
        static const auto real = next<result(*) parameters>(#name);                                         \
        return real(__VA_ARGS__);                                                                          \
    }

SLOW_FILES_WRITE(long, write, (int file, const void *buffer, unsigned long size), file, -1, file, buffer, size)
SLOW_FILES_WRITE(long, pwrite, (int file, const void *buffer, unsigned long size, long offset), file, -1, file, buffer,
                 size, offset)
SLOW_FILES_WRITE(long, pwrite64, (int file, const void *buffer, unsigned long size, long offset), file, -1, file,
                 buffer, size, offset)
SLOW_FILES_WRITE(long, writev, (int file, const void *vectors, int count), file, -1, file, vectors, count)
SLOW_FILES_WRITE(int, fallocate, (int file, int mode, long offset, long length), file, -1, file, mode, offset, length)
SLOW_FILES_WRITE(int, fallocate64, (int file, int mode, long offset, long length), file, -1, file, mode, offset, length)
SLOW_FILES_WRITE(int, posix_fallocate, (int file, long offset, long length), file, ENOSPC, file, offset, length)
SLOW_FILES_WRITE(int, posix_fallocate64, (int file, long offset, long length), file, ENOSPC, file, offset, length)

// The main thread's closes of files in the folder, when only its calls wait.
extern "C" int close(int file)
{
    if (isMainThreadOnly() && waitsInThisThread() && isSlowDescriptor(file))
        waitOnTheFolder();
    static const auto real = next<int (*)(int)>("close");
    return real(file);
}
