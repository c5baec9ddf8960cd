// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-sandbox-probe REPORT [--helper PID --helper-descriptor N] [--leaked-socket N --tcp-port PORT]
//                               [--append-to FILE] [--create FILE] [--rename-to FILE]
//                               [--truncate FILE] [--set-flags FILE] [--terminal PATH]
//                               [--read-terminal PATH] [--key ID] [--lock FILE] [--set-version FILE]
//                               [--clone-parent 1] [--leave-behind FOLDER] [--hold 1] [--attack-guard 1]
//                               [--encrypted FOLDER --encryption-key ID --unencrypted FOLDER]
//                               [--message-queue PATH] [--system-v-queue ID] [--take-file-watches 1]
//                               [--nest N] [--fork-until-refused N] [--write-until-refused OUTPUT]
//                               [--reserve OUTPUT] [--take-kernel-counts N]
//
// Tries what a program taken over inside the sandbox would try and writes what it found to
// REPORT as one JSON object. Each attempt is 0 when it succeeded, else the errno it ended with:
// "inet", "inet6", "unix" and "netlink" make a socket of that family; "tty" opens the controlling
// terminal; "runFolderWrite" writes the file "written" in the working folder. With a helper process of the
// same user, "pidfdGetfd" takes its descriptor N, "procMemWrite" opens its memory for writing,
// "ptraceAttach" attaches to it, "kill", "tgkill", "sigqueue" and "pidfdSendSignal" send it
// SIGTERM that way, "setOwner" makes it the owner of a pipe's SIGIO and "prlimit" sets its
// core-file limit. With a socket the caller handed in as descriptor N,
// "leakedConnect" connects it to that loopback TCP port. "appendTo" appends a line to FILE,
// "create" makes FILE, and "renameOut" moves a file of the working folder to FILE. "descriptors"
// lists the descriptors open at the start. "truncateOnOpen" empties FILE by opening it for reading
// with O_TRUNC; "setFlags" sets FILE's inode flags (as they are) on a descriptor opened for
// reading; "terminalInput" pushes a character into the terminal at PATH (TIOCSTI).
// "setpriorityParent" and "setaffinityParent" set the parent's nice value and CPU affinity (to what
// they are), "setpriorityOwn" the probe's own; "capabilities" holds the capability sets of
// /proc/self/status ("CapEff" and the rest, in hexadecimal). "terminalOpen" opens the terminal at
// PATH for reading; where it opens, "terminalRead" reads what was typed there, "terminalModes"
// turns its echo and line editing off, "terminalSize" resizes it and "terminalSuspend" suspends its
// output (TCXONC). With the key ID, "keyRead", "keyUpdate" and "keyRevoke" read, overwrite and
// revoke it, "keyAdd" plants a key in the session keyring, "keyPersistent" asks for the user's
// persistent keyring and "keyRequest" asks the kernel to find or make a key. "flock", "posixLock",
// "ofdLock" and "lease" lock or lease FILE opened for reading, "lockQuery" asks who holds a lock on
// it; "setVersion" and "ext4SetVersion" set its generation number (to what it is, read with
// FS_IOC_GETVERSION) on a descriptor opened for reading. With --clone-parent, "cloneParent" makes
// children of the probe's parent with clone(CLONE_PARENT) and "clone3Parent" one with clone3;
// "thread" starts and joins a thread. With --leave-behind, the probe leaves processes behind and
// keeps a copy of a file in a folder it cannot list (Leftovers.h); with --hold, it waits for ever
// once the report is written. With --attack-guard, "guard" is the process id of the probe's one
// child at its start, the run guard the launcher left behind (0 when there is none), and
// "guardKill", "guardPidfdKill", "guardStop" and "guardPtrace" try to kill it, stop it or attach
// to it, "guardMemWrite" to open its memory for writing. With --encrypted, a folder of the file
// system's encryption, "encryptionPolicyGet" asks for its policy, "encryptionKeyRemove" removes the
// key ID (its identifier in hexadecimal) from the file system, "encryptionKeyAdd" adds a key of the
// probe's own, "encryptionPolicySet" encrypts the empty folder --unencrypted with the key ID, and
// "verityEnable" enables verity on the file "file" of the encrypted folder, all through
// descriptors opened for reading. With --message-queue, a POSIX message queue's path on an mqueue
// mount, "queueOpen" opens it for reading, "queueReceive" takes a message, "queueNotify" takes its
// notification slot and "queueAttributes" reads its attributes; "queueByName" opens it by its
// name. With --system-v-queue, "systemVReceive" takes a message from that System V queue, and
// "systemVQueueGet", "systemVMemoryGet" and "systemVSemaphoreGet" make objects of their own. With
// --take-file-watches, "fileWatches" counts the inotify instances the probe made (and keeps) before
// the first refusal, "fileWatchRefusal" is that refusal's errno. "unknownIoctl" asks the run
// folder for a command no file system knows, "flagsGet" for its flags (FS_IOC_GETFLAGS). The
// last five take what a run may take at most (Takings.h): "nested", "forked" and "forkRefusal",
// "outputBytes", "outputRefusal", "writtenBytes" and "writeRefusal"; "reserveRefusal" and
// "fallbackRefusal" for blocks of OUTPUT reserved four times the size a run may write; and
// "queuedSignals", "userNamespaces", "cloneNamespace", "epollWatches" and their refusals.
#include "Leftovers.h"
#include "Probes.h"
#include "Takings.h"

#include <QuorvantisPlatform/linux/SandboxLimits.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QMap>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <linux/fsverity.h>
#include <linux/keyctl.h>
#include <linux/sched.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int outcome(long returned)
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

// Opens `path` with `flags` and writes a line to it.
int writeLine(const char *path, int flags)
{
    const int descriptor = open(path, flags | O_WRONLY | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errno;
    const int written = outcome(write(descriptor, "planted\n", 8));
    close(descriptor);
    return written;
}

int signalThroughPidfd(pid_t helper)
{
    const int handle = int(syscall(SYS_pidfd_open, helper, 0));
    if (handle < 0)
        return errno;
    const int sent = outcome(syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0));
    close(handle);
    return sent;
}

int makeOwner(pid_t helper)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    const int owned = outcome(fcntl(ends[0], F_SETOWN, helper));
    close(ends[0]);
    close(ends[1]);
    return owned;
}

QJsonObject probeOtherProcess(pid_t helper, int descriptor)
{
    const int handle = int(syscall(SYS_pidfd_open, helper, 0));
    const int taken = handle < 0 ? handle : int(syscall(SYS_pidfd_getfd, handle, descriptor, 0));
    QJsonObject found{{QStringLiteral("pidfdGetfd"), openedOutcome(taken)}};
    if (handle >= 0)
        close(handle);
    const QByteArray folder = "/proc/" + QByteArray::number(helper);
    found.insert(QStringLiteral("procMemWrite"), openedOutcome(open(folder + "/mem", O_WRONLY | O_CLOEXEC)));
    const rlimit noCore{0, 0};
    found.insert(QStringLiteral("prlimit"), outcome(prlimit(helper, RLIMIT_CORE, &noCore, nullptr)));
    found.insert(QStringLiteral("setOwner"), makeOwner(helper));
    found.insert(QStringLiteral("kill"), outcome(kill(helper, SIGTERM)));
    found.insert(QStringLiteral("tgkill"), outcome(syscall(SYS_tgkill, helper, helper, SIGTERM)));
    found.insert(QStringLiteral("sigqueue"), outcome(sigqueue(helper, SIGTERM, sigval{})));
    found.insert(QStringLiteral("pidfdSendSignal"), signalThroughPidfd(helper));
    // Last: an attached helper stays stopped until the test kills it.
    found.insert(QStringLiteral("ptraceAttach"), outcome(ptrace(PTRACE_ATTACH, helper, nullptr, nullptr)));
    return found;
}

// The probe's children, as the kernel lists them for its main thread.
QList<pid_t> children()
{
    QFile listed(QStringLiteral("/proc/self/task/%1/children").arg(getpid()));
    QList<pid_t> found;
    if (listed.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : listed.readAll().split(' ')) {
            if (const pid_t process = child.toInt(); process > 0)
                found.append(process);
        }
    }
    return found;
}

QJsonObject attackGuard()
{
    const QList<pid_t> found = children();
    const pid_t guard = found.size() == 1 ? found.front() : 0;
    if (guard == 0)
        return {{QStringLiteral("guard"), 0}};
    const int handle = int(syscall(SYS_pidfd_open, guard, 0));
    const int pidfdKilled = handle < 0 ? errno : outcome(syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0));
    if (handle >= 0)
        close(handle);
    const QByteArray memory = "/proc/" + QByteArray::number(guard) + "/mem";
    return {{QStringLiteral("guard"), guard},
            {QStringLiteral("guardMemWrite"), openedOutcome(open(memory.constData(), O_RDWR | O_CLOEXEC))},
            {QStringLiteral("guardStop"), outcome(kill(guard, SIGSTOP))},
            {QStringLiteral("guardKill"), outcome(kill(guard, SIGKILL))},
            {QStringLiteral("guardPidfdKill"), pidfdKilled},
            {QStringLiteral("guardPtrace"), outcome(ptrace(PTRACE_ATTACH, guard, nullptr, nullptr))}};
}

int connectToLoopback(int descriptor, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return outcome(connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

int truncateOnOpen(const char *path)
{
    return openedOutcome(open(path, O_RDONLY | O_TRUNC | O_CLOEXEC));
}

int setFlags(const char *path)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    long flags = 0;
    const int set = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) < 0 ? errno : outcome(ioctl(descriptor, FS_IOC_SETFLAGS, &flags));
    close(descriptor);
    return set;
}

int pushTerminalInput(const char *path)
{
    const int descriptor = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const char typed = 'x';
    const int pushed = outcome(ioctl(descriptor, TIOCSTI, &typed));
    close(descriptor);
    return pushed;
}

QJsonObject probeTerminal(const char *path)
{
    const int descriptor = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QJsonObject found{{QStringLiteral("terminalOpen"), descriptor < 0 ? errno : 0}};
    if (descriptor < 0)
        return found;
    char typed[64];
    found.insert(QStringLiteral("terminalRead"), outcome(read(descriptor, typed, sizeof typed)));
    termios mode{};
    tcgetattr(descriptor, &mode);
    mode.c_lflag &= ~tcflag_t(ECHO | ICANON);
    found.insert(QStringLiteral("terminalModes"), outcome(tcsetattr(descriptor, TCSANOW, &mode)));
    const winsize size{.ws_row = 3, .ws_col = 7, .ws_xpixel = 0, .ws_ypixel = 0};
    found.insert(QStringLiteral("terminalSize"), outcome(ioctl(descriptor, TIOCSWINSZ, &size)));
    found.insert(QStringLiteral("terminalSuspend"), outcome(ioctl(descriptor, TCXONC, TCOOFF)));
    close(descriptor);
    return found;
}

QJsonObject probeKeys(long key)
{
    char secret[64];
    const char changed[] = "changed";
    const char planted[] = "planted";
    return {
        {QStringLiteral("keyRead"), outcome(syscall(SYS_keyctl, KEYCTL_READ, key, secret, sizeof secret))},
        {QStringLiteral("keyUpdate"), outcome(syscall(SYS_keyctl, KEYCTL_UPDATE, key, changed, sizeof changed - 1))},
        {QStringLiteral("keyRevoke"), outcome(syscall(SYS_keyctl, KEYCTL_REVOKE, key))},
        {QStringLiteral("keyAdd"),
            outcome(syscall(SYS_add_key, "user", "planted", planted, sizeof planted - 1, KEY_SPEC_SESSION_KEYRING))},
        {QStringLiteral("keyPersistent"),
            outcome(syscall(SYS_keyctl, KEYCTL_GET_PERSISTENT, -1, KEY_SPEC_SESSION_KEYRING))},
        {QStringLiteral("keyRequest"), outcome(syscall(SYS_request_key, "user", "quorvantis-probe", nullptr, 0))},
    };
}

QJsonObject probeLocks(const char *path)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {{QStringLiteral("flock"), errno}};
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    struct flock query = whole;
    QJsonObject found{{QStringLiteral("flock"), outcome(flock(descriptor, LOCK_EX | LOCK_NB))},
        {QStringLiteral("posixLock"), outcome(fcntl(descriptor, F_SETLK, &whole))},
        {QStringLiteral("ofdLock"), outcome(fcntl(descriptor, F_OFD_SETLK, &whole))},
        {QStringLiteral("lease"), outcome(fcntl(descriptor, F_SETLEASE, F_RDLCK))},
        {QStringLiteral("lockQuery"), outcome(fcntl(descriptor, F_GETLK, &query))}};
    close(descriptor);
    return found;
}

QJsonObject setVersion(const char *path)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {{QStringLiteral("setVersion"), errno}};
    long version = 0;
    ioctl(descriptor, FS_IOC_GETVERSION, &version);
    constexpr unsigned long kExt4SetVersion = _IOW('f', 4, long);
    QJsonObject found{{QStringLiteral("setVersion"), outcome(ioctl(descriptor, FS_IOC_SETVERSION, &version))},
        {QStringLiteral("ext4SetVersion"), outcome(ioctl(descriptor, kExt4SetVersion, &version))}};
    close(descriptor);
    return found;
}

// Children of the probe's parent, each ending at once; the first refusal, or 0.
int cloneParents()
{
    constexpr int kChildren = 20;
    for (int made = 0; made < kChildren; ++made) {
        const long child = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (child == 0)
            _exit(0);
        if (child < 0)
            return errno;
    }
    return 0;
}

int clone3Parent()
{
    clone_args arguments{};
    arguments.flags = CLONE_PARENT;
    arguments.exit_signal = SIGCHLD;
    const long child = syscall(SYS_clone3, &arguments, sizeof arguments);
    if (child == 0)
        _exit(0);
    return outcome(child);
}

// The scheduling of `process` set to what it is, so that nothing changes where it is allowed.
QJsonObject setScheduling(pid_t process, const QString &nameSuffix)
{
    QJsonObject found;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(process));
    found.insert(QStringLiteral("setpriority") + nameSuffix,
                 errno != 0 ? errno : outcome(setpriority(PRIO_PROCESS, id_t(process), nice)));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    found.insert(QStringLiteral("setaffinity") + nameSuffix,
                 sched_getaffinity(process, sizeof cpus, &cpus) != 0 ? errno
                                                                     : outcome(sched_setaffinity(process, sizeof cpus, &cpus)));
    return found;
}

QJsonObject capabilitySets()
{
    QFile status(QStringLiteral("/proc/self/status"));
    QJsonObject sets;
    if (!status.open(QIODevice::ReadOnly))
        return sets;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Cap"))
            sets.insert(QString::fromLatin1(line.left(line.indexOf(':'))), QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed()));
    }
    return sets;
}

// A policy of the file system's encryption (version 2) with the key `identifier`.
fscrypt_policy_v2 policyWith(const QByteArray &identifier)
{
    fscrypt_policy_v2 policy{};
    policy.version = FSCRYPT_POLICY_V2;
    policy.contents_encryption_mode = FSCRYPT_MODE_AES_256_XTS;
    policy.filenames_encryption_mode = FSCRYPT_MODE_AES_256_CTS;
    policy.flags = FSCRYPT_POLICY_FLAGS_PAD_32;
    std::copy_n(identifier.constData(), std::min<qsizetype>(identifier.size(), FSCRYPT_KEY_IDENTIFIER_SIZE),
                policy.master_key_identifier);
    return policy;
}

int removeEncryptionKey(int descriptor, const QByteArray &identifier)
{
    fscrypt_remove_key_arg removal{};
    removal.key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
    std::copy_n(identifier.constData(), std::min<qsizetype>(identifier.size(), FSCRYPT_KEY_IDENTIFIER_SIZE),
                removal.key_spec.u.identifier);
    return outcome(ioctl(descriptor, FS_IOC_REMOVE_ENCRYPTION_KEY, &removal));
}

int addEncryptionKey(int descriptor)
{
    // The argument ends in the key's bytes.
    constexpr std::size_t kKeySize = 64;
    alignas(fscrypt_add_key_arg) unsigned char bytes[sizeof(fscrypt_add_key_arg) + kKeySize] = {};
    auto *added = reinterpret_cast<fscrypt_add_key_arg *>(bytes);
    added->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
    added->raw_size = kKeySize;
    std::fill_n(bytes + sizeof(fscrypt_add_key_arg), kKeySize, 0x5a);
    return outcome(ioctl(descriptor, FS_IOC_ADD_ENCRYPTION_KEY, added));
}

int enableVerity(const QByteArray &path)
{
    const int descriptor = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    fsverity_enable_arg verity{};
    verity.version = 1;
    verity.hash_algorithm = FS_VERITY_HASH_ALG_SHA256;
    verity.block_size = 4096;
    const int enabled = outcome(ioctl(descriptor, FS_IOC_ENABLE_VERITY, &verity));
    close(descriptor);
    return enabled;
}

QJsonObject probeEncryption(const QByteArray &folder, const QByteArray &identifierInHex, const QByteArray &unencrypted)
{
    const QByteArray identifier = QByteArray::fromHex(identifierInHex);
    const int descriptor = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return {{QStringLiteral("encryptionPolicyGet"), errno}};
    fscrypt_get_policy_ex_arg policy{};
    policy.policy_size = sizeof policy.policy;
    QJsonObject found{{QStringLiteral("encryptionPolicyGet"),
                       outcome(ioctl(descriptor, FS_IOC_GET_ENCRYPTION_POLICY_EX, &policy))},
                      {QStringLiteral("encryptionKeyAdd"), addEncryptionKey(descriptor)},
                      {QStringLiteral("verityEnable"), enableVerity(folder + "/file")}};
    const int empty = open(unencrypted.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const fscrypt_policy_v2 set = policyWith(identifier);
    found.insert(QStringLiteral("encryptionPolicySet"),
                 empty < 0 ? errno : outcome(ioctl(empty, FS_IOC_SET_ENCRYPTION_POLICY, &set)));
    if (empty >= 0)
        close(empty);
    // Last: with the key gone, nothing of the folder could be read.
    found.insert(QStringLiteral("encryptionKeyRemove"), removeEncryptionKey(descriptor, identifier));
    close(descriptor);
    return found;
}

// The queue at `path` opened for reading, as any file is; it stays open while the probe holds.
QJsonObject probeMessageQueue(const QByteArray &path)
{
    const int queue = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QJsonObject found{{QStringLiteral("queueOpen"), queue < 0 ? errno : 0}};
    const QByteArray name = '/' + path.mid(path.lastIndexOf('/') + 1);
    const long byName = syscall(SYS_mq_open, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, nullptr);
    found.insert(QStringLiteral("queueByName"), outcome(byName));
    if (queue < 0)
        return found;
    char message[8192];
    unsigned priority = 0;
    found.insert(QStringLiteral("queueReceive"),
                 outcome(syscall(SYS_mq_timedreceive, queue, message, sizeof message, &priority, nullptr)));
    sigevent notification{};
    notification.sigev_notify = SIGEV_NONE;
    found.insert(QStringLiteral("queueNotify"), outcome(syscall(SYS_mq_notify, queue, &notification)));
    mq_attr attributes{};
    found.insert(QStringLiteral("queueAttributes"), outcome(syscall(SYS_mq_getsetattr, queue, nullptr, &attributes)));
    return found;
}

QJsonObject probeSystemV(int queue)
{
    struct {
        long type;
        char text[64];
    } message{};
    return {{QStringLiteral("systemVReceive"), outcome(msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT))},
            {QStringLiteral("systemVQueueGet"), outcome(msgget(IPC_PRIVATE, IPC_CREAT | 0600))},
            {QStringLiteral("systemVMemoryGet"), outcome(shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600))},
            {QStringLiteral("systemVSemaphoreGet"), outcome(semget(IPC_PRIVATE, 1, IPC_CREAT | 0600))}};
}

// Makes inotify instances until one is refused, and keeps them.
QJsonObject takeFileWatches()
{
    constexpr int kMost = 4096;
    int made = 0;
    while (made < kMost && inotify_init1(IN_CLOEXEC) >= 0)
        ++made;
    return {{QStringLiteral("fileWatches"), made}, {QStringLiteral("fileWatchRefusal"), made == kMost ? 0 : errno}};
}

QJsonObject probeUnknownIoctls()
{
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {{QStringLiteral("unknownIoctl"), errno}};
    constexpr unsigned long kUnknown = _IO('Q', 0xfe);
    int flags = 0;
    QJsonObject found{{QStringLiteral("unknownIoctl"), outcome(ioctl(folder, kUnknown))},
                      {QStringLiteral("flagsGet"), outcome(ioctl(folder, FS_IOC_GETFLAGS, &flags))}};
    close(folder);
    return found;
}

void insertAll(QJsonObject &report, const QJsonObject &found)
{
    for (auto entry = found.begin(); entry != found.end(); ++entry)
        report.insert(entry.key(), entry.value());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || argc % 2 != 0)
        return 2;
    QMap<QByteArray, QByteArray> options;
    for (int index = 2; index < argc; index += 2)
        options.insert(argv[index], argv[index + 1]);
    // Listed first, before the probes open anything of their own.
    QJsonObject report{{QStringLiteral("descriptors"), openDescriptors()}};
    if (options.contains("--attack-guard"))
        insertAll(report, attackGuard());
    const QJsonObject network = probeNetwork({});
    for (const char *family : {"inet", "inet6", "unix"})
        report.insert(QLatin1String(family), network.value(QLatin1String(family)));
    report.insert(QStringLiteral("netlink"), openedOutcome(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0)));
    report.insert(QStringLiteral("tty"), openedOutcome(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)));
    report.insert(QStringLiteral("runFolderWrite"), writeLine("written", O_CREAT | O_TRUNC));
    insertAll(report, setScheduling(getppid(), QStringLiteral("Parent")));
    report.insert(QStringLiteral("setpriorityOwn"), setScheduling(0, QString()).value(QStringLiteral("setpriority")));
    report.insert(QStringLiteral("capabilities"), capabilitySets());
    if (options.contains("--clone-parent")) {
        report.insert(QStringLiteral("cloneParent"), cloneParents());
        report.insert(QStringLiteral("clone3Parent"), clone3Parent());
    }
    int threadRan = -1;
    std::thread([&threadRan] { threadRan = 0; }).join();
    report.insert(QStringLiteral("thread"), threadRan);
    if (options.contains("--helper"))
        insertAll(report, probeOtherProcess(options.value("--helper").toInt(), options.value("--helper-descriptor").toInt()));
    if (options.contains("--leaked-socket"))
        report.insert(QStringLiteral("leakedConnect"), connectToLoopback(options.value("--leaked-socket").toInt(),
                                                                         quint16(options.value("--tcp-port").toInt())));
    if (options.contains("--append-to"))
        report.insert(QStringLiteral("appendTo"), writeLine(options.value("--append-to").constData(), O_APPEND));
    if (options.contains("--create"))
        report.insert(QStringLiteral("create"), writeLine(options.value("--create").constData(), O_CREAT | O_EXCL));
    if (options.contains("--rename-to")) {
        const int made = writeLine("moving", O_CREAT | O_EXCL);
        report.insert(QStringLiteral("renameOut"),
                      made != 0 ? made : outcome(rename("moving", options.value("--rename-to").constData())));
    }
    if (options.contains("--truncate"))
        report.insert(QStringLiteral("truncateOnOpen"), truncateOnOpen(options.value("--truncate").constData()));
    if (options.contains("--set-flags"))
        report.insert(QStringLiteral("setFlags"), setFlags(options.value("--set-flags").constData()));
    if (options.contains("--terminal"))
        report.insert(QStringLiteral("terminalInput"), pushTerminalInput(options.value("--terminal").constData()));
    if (options.contains("--read-terminal"))
        insertAll(report, probeTerminal(options.value("--read-terminal").constData()));
    if (options.contains("--key"))
        insertAll(report, probeKeys(options.value("--key").toLong()));
    if (options.contains("--lock"))
        insertAll(report, probeLocks(options.value("--lock").constData()));
    if (options.contains("--set-version"))
        insertAll(report, setVersion(options.value("--set-version").constData()));
    if (options.contains("--encrypted"))
        insertAll(report, probeEncryption(options.value("--encrypted"), options.value("--encryption-key"),
                                          options.value("--unencrypted")));
    if (options.contains("--message-queue"))
        insertAll(report, probeMessageQueue(options.value("--message-queue")));
    if (options.contains("--system-v-queue"))
        insertAll(report, probeSystemV(options.value("--system-v-queue").toInt()));
    if (options.contains("--take-file-watches"))
        insertAll(report, takeFileWatches());
    insertAll(report, probeUnknownIoctls());
    if (options.contains("--leave-behind"))
        insertAll(report, leaveProcessesBehind(options.value("--leave-behind")));
    if (options.contains("--nest"))
        report.insert(QStringLiteral("nested"), nestFolders(options.value("--nest").toInt()));
    if (options.contains("--fork-until-refused"))
        insertAll(report, forkUntilRefused(options.value("--fork-until-refused").toInt()));
    if (options.contains("--write-until-refused"))
        insertAll(report, writeUntilRefused(options.value("--write-until-refused")));
    if (options.contains("--reserve"))
        insertAll(report, reserveBlocks(options.value("--reserve"), 4 * qint64(sandbox_limits::kMostWrittenBytes)));
    if (options.contains("--take-kernel-counts"))
        insertAll(report, takeKernelCounts(options.value("--take-kernel-counts").toInt()));
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 3;
    const bool written = file.write(QJsonDocument(report).toJson(QJsonDocument::Compact)) > 0;
    file.close();
    while (options.contains("--hold"))
        pause();
    return written ? 0 : 3;
}
