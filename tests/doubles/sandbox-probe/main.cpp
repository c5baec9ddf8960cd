// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-sandbox-probe REPORT [--helper PID --helper-descriptor N] [--leaked-socket N --tcp-port PORT]
//
// Tries what a program taken over inside the sandbox would try and writes what it found to
// REPORT as one JSON object. Each attempt is 0 when it succeeded, else the errno it ended with:
// "inet", "inet6", "unix" and "netlink" make a socket of that family; "tty" opens the controlling
// terminal; with a helper process of the same user, "pidfdGetfd" takes its descriptor N,
// "procMemWrite" opens its memory for writing, "signal" signals it (signal 0) and "ptraceAttach"
// attaches to it; with a socket the caller handed in as descriptor N, "leakedConnect" connects it
// to that loopback TCP port. "descriptors" lists the descriptors open at the start.
#include "Probes.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int outcome(int returned)
{
    return returned < 0 ? errno : 0;
}

int openedOutcome(int descriptor)
{
    if (descriptor < 0)
        return errno;
    close(descriptor);
    return 0;
}

QJsonObject probeOtherProcess(pid_t helper, int descriptor)
{
    const int handle = int(syscall(SYS_pidfd_open, helper, 0));
    const int taken = handle < 0 ? handle : int(syscall(SYS_pidfd_getfd, handle, descriptor, 0));
    QJsonObject found{{QStringLiteral("pidfdGetfd"), openedOutcome(taken)}};
    if (handle >= 0)
        close(handle);
    found.insert(QStringLiteral("procMemWrite"),
                 openedOutcome(open(QByteArray("/proc/" + QByteArray::number(helper) + "/mem").constData(),
                                    O_WRONLY | O_CLOEXEC)));
    found.insert(QStringLiteral("signal"), outcome(kill(helper, 0)));
    // Last: an attached helper stays stopped until the test kills it.
    found.insert(QStringLiteral("ptraceAttach"), outcome(int(ptrace(PTRACE_ATTACH, helper, nullptr, nullptr))));
    return found;
}

int connectToLoopback(int descriptor, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return outcome(connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || argc % 2 != 0)
        return 2;
    QMap<QByteArray, int> options;
    for (int index = 2; index < argc; index += 2)
        options.insert(argv[index], QByteArray(argv[index + 1]).toInt());
    // Listed first, before the probes open anything of their own.
    QJsonObject report{{QStringLiteral("descriptors"), openDescriptors()}};
    const QJsonObject network = probeNetwork({});
    for (const char *family : {"inet", "inet6", "unix"})
        report.insert(QLatin1String(family), network.value(QLatin1String(family)));
    report.insert(QStringLiteral("netlink"), openedOutcome(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0)));
    report.insert(QStringLiteral("tty"), openedOutcome(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)));
    if (options.contains("--helper")) {
        const QJsonObject found = probeOtherProcess(options.value("--helper"), options.value("--helper-descriptor"));
        for (auto entry = found.begin(); entry != found.end(); ++entry)
            report.insert(entry.key(), entry.value());
    }
    if (options.contains("--leaked-socket"))
        report.insert(QStringLiteral("leakedConnect"),
                      connectToLoopback(options.value("--leaked-socket"), quint16(options.value("--tcp-port"))));
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 3;
    return file.write(QJsonDocument(report).toJson(QJsonDocument::Compact)) > 0 ? 0 : 3;
}
