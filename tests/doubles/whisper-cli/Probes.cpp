// SPDX-License-Identifier: GPL-3.0-or-later
#include "Probes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/io_uring.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

// Reports what the process was given (environment, folder, open descriptors) and which kinds of
// socket or ring it can still make. Each probe makes the real system call, turns the outcome into
// 0 or an errno, and closes what it made, so that one probe leaves no descriptor behind for the
// next. probeNetwork gathers these numbers into one JSON object and adds the two connection
// attempts when the request names a target.
extern char **environ;

namespace {

// Takes the return value of the system call directly, so errno is read before another call can
// change it.
int result(int descriptor)
{
    if (descriptor < 0)
        return errno;
    close(descriptor);
    return 0;
}

int connectTo(int family, const sockaddr *address, socklen_t length)
{
    const int descriptor = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return errno;
    const int connected = connect(descriptor, address, length);
    // Saved before close(), which may set errno itself.
    const int error = connected == 0 ? 0 : errno;
    close(descriptor);
    return error;
}

int connectTcp(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connectTo(AF_INET, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

int connectUnix(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The structure is zeroed and its last byte left alone, so the name stays terminated at any
    // length.
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    return connectTo(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

int makeIoUring()
{
    io_uring_params parameters{};
    // Called by number, as the C library has no wrapper for it; syscall() still reports failure as
    // -1 with errno set.
    return result(static_cast<int>(syscall(__NR_io_uring_setup, 1, &parameters)));
}

int makeSocketPair()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return errno;
    close(ends[0]);
    close(ends[1]);
    return 0;
}

} // namespace

QStringList environmentVariables()
{
    QStringList variables;
    for (char **variable = environ; *variable != nullptr; ++variable)
        variables.append(QString::fromLocal8Bit(*variable));
    return variables;
}

QString currentFolder()
{
    return QDir::currentPath();
}

QJsonArray openDescriptors()
{
    QJsonArray descriptors;
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return descriptors;
    std::vector<int> numbers;
    while (const dirent *entry = readdir(folder)) {
        // Skips "." and ".." and the descriptor that opendir itself holds, which is gone after
        // closedir.
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(folder))
            numbers.push_back(std::atoi(entry->d_name));
    }
    closedir(folder);
    // readdir promises no order; sorting as numbers puts 9 before 10.
    std::sort(numbers.begin(), numbers.end());
    for (const int number : numbers)
        descriptors.append(number);
    return descriptors;
}

QJsonObject probeNetwork(const QJsonObject &request)
{
    QJsonObject found{{QStringLiteral("inet"), result(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))},
                      {QStringLiteral("inet6"), result(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0))},
                      {QStringLiteral("unix"), result(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))},
                      {QStringLiteral("socketpair"), makeSocketPair()},
                      {QStringLiteral("ioUring"), makeIoUring()}};
    if (request.contains(QStringLiteral("tcpPort")))
        found.insert(QStringLiteral("tcpConnect"), connectTcp(quint16(request.value(QStringLiteral("tcpPort")).toInt())));
    if (request.contains(QStringLiteral("unixSocket")))
        found.insert(QStringLiteral("unixConnect"), connectUnix(request.value(QStringLiteral("unixSocket")).toString()));
    return found;
}
