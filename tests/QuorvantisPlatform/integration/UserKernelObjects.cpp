// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserKernelObjects.h"

#include <tests/support/WhisperStandIn.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fscrypt.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <unistd.h>

namespace {

// Builds real kernel objects for tests to examine, each tied to a C++ object that makes it in its
// constructor and takes it away in its destructor. The encrypted file system is built as a chain
// in which each step needs the one before: image, format, mount, root descriptor, key, policy,
// file. The two mounting classes record why they stopped as text, while the System V queue shows
// failure as a negative id, so a caller checks those before relying on the object. The query
// methods ask the kernel again at each call, so they show changes made from outside. The deadline
// here is in milliseconds.
constexpr int kProgramDeadline = 60'000;

// Reads errno as it stands at the call, so it belongs directly after the call that failed, before
// another one can overwrite it.
QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Runs `program` with `arguments`; empty when it succeeded, else what it said.
QString runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is also false when the program could not be started, so a missing mkfs.ext4 is reported
    // here and not as an exit code. After a timeout, the second wait lets the killed child be
    // collected.
    if (!process.waitForFinished(kProgramDeadline)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not finish: ") + process.errorString();
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
}

// The layout msgsnd expects: a long type, which must be above zero, followed by the payload. The
// size passed with it counts only the payload.
struct SystemVMessage {
    long type;
    char text[16];
};

} // namespace

EncryptedFileSystem::EncryptedFileSystem(const QString &folder)
    : m_mountPoint(folder + QStringLiteral("/mounted"))
{
    // The result can be dropped because each false return has gone through fail(), which leaves
    // the reason in m_failure.
    setUp(folder);
}

EncryptedFileSystem::~EncryptedFileSystem()
{
    // Closed before unmounting, because MNT_DETACH only finishes once nothing uses the file
    // system, and this descriptor would keep it alive.
    m_root.close();
    // Unmounting drops every key the file system holds, and frees the loop device.
    if (m_mounted)
        umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

bool EncryptedFileSystem::fail(const QString &why)
{
    m_failure = why;
    return false;
}

bool EncryptedFileSystem::setUp(const QString &folder)
{
    if (geteuid() != 0)
        return fail(QStringLiteral("mounting a file system image needs root"));
    const QString image = folder + QStringLiteral("/encrypting.ext4");
    QFile file(image);
    // The file's size becomes the size of the file system: 32 MiB in blocks of 4096 bytes gives
    // 8192 blocks.
    if (!QDir().mkpath(m_mountPoint) || !file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
        return fail(QStringLiteral("the image could not be made"));
    file.close();
    // -F accepts a regular file where a block device is expected. Without the encrypt feature,
    // ext4 refuses the policy that encrypt() sets later.
    const QStringList format = {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"), QStringLiteral("4096"),
                                QStringLiteral("-O"), QStringLiteral("encrypt"), image};
    if (const QString failed = runProgram(QStringLiteral("mkfs.ext4"), format); !failed.isEmpty())
        return fail(failed);
    const QStringList mounting = {QStringLiteral("-o"), QStringLiteral("loop"), image, m_mountPoint};
    if (const QString failed = runProgram(QStringLiteral("mount"), mounting); !failed.isEmpty())
        return fail(QStringLiteral("this machine cannot mount the image: ") + failed);
    // Set before the steps that can still fail, so that the destructor also unmounts a
    // half-finished set-up.
    m_mounted = true;
    m_root = FileDescriptor(open(QFile::encodeName(m_mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_root.isValid() || !QDir(m_mountPoint).mkdir(QStringLiteral("unencrypted")))
        return fail(QStringLiteral("the mounted image cannot be used: ") + errorText());
    // The key comes first because the policy names it by the identifier addKey() stores. A failure
    // there skips encrypt(), so the first reason is kept.
    return addKey() && encrypt(encryptedFolder());
}

bool EncryptedFileSystem::addKey()
{
    // The argument ends in the key's bytes.
    constexpr std::size_t kKeySize = 64;
    // The zeroes matter beyond the key: the kernel rejects the request if its reserved fields are
    // not zero.
    alignas(fscrypt_add_key_arg) unsigned char bytes[sizeof(fscrypt_add_key_arg) + kKeySize] = {};
    auto *added = reinterpret_cast<fscrypt_add_key_arg *>(bytes);
    added->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
    added->raw_size = kKeySize;
    std::random_device random;
    std::generate_n(bytes + sizeof(fscrypt_add_key_arg), kKeySize,
                    [&random] { return static_cast<unsigned char>(random()); });
    if (ioctl(m_root.get(), FS_IOC_ADD_ENCRYPTION_KEY, added) != 0)
        return fail(QStringLiteral("the kernel would not add an encryption key: ") + errorText());
    // The kernel derives the identifier from the key and writes it back into the argument. It is
    // raw bytes without a terminator, hence the explicit length.
    m_keyIdentifier = QByteArray(reinterpret_cast<const char *>(added->key_spec.u.identifier), FSCRYPT_KEY_IDENTIFIER_SIZE);
    return true;
}

bool EncryptedFileSystem::encrypt(const QString &folder)
{
    if (!QDir().mkdir(folder))
        return fail(QStringLiteral("the folder to encrypt could not be made"));
    const FileDescriptor opened(open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fscrypt_policy_v2 policy{};
    policy.version = FSCRYPT_POLICY_V2;
    policy.contents_encryption_mode = FSCRYPT_MODE_AES_256_XTS;
    policy.filenames_encryption_mode = FSCRYPT_MODE_AES_256_CTS;
    // Names are padded to a multiple of 32 bytes before encryption, so the four bytes of "file"
    // take up 32.
    policy.flags = FSCRYPT_POLICY_FLAGS_PAD_32;
    std::copy_n(m_keyIdentifier.constData(), FSCRYPT_KEY_IDENTIFIER_SIZE, policy.master_key_identifier);
    // A policy can only be set on an empty directory, and files made in it afterwards inherit it.
    // That is why the file is written after this call.
    if (ioctl(opened.get(), FS_IOC_SET_ENCRYPTION_POLICY, &policy) != 0)
        return fail(QStringLiteral("the kernel would not encrypt a folder: ") + errorText());
    stand_in::writeFile(folder + QStringLiteral("/file"), kContent);
    return fileContent() == kContent || fail(QStringLiteral("the encrypted file does not read back"));
}

bool EncryptedFileSystem::keyIsPresent() const
{
    fscrypt_get_key_status_arg status{};
    status.key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
    std::copy_n(m_keyIdentifier.constData(), FSCRYPT_KEY_IDENTIFIER_SIZE, status.key_spec.u.identifier);
    return ioctl(m_root.get(), FS_IOC_GET_ENCRYPTION_KEY_STATUS, &status) == 0
        && status.status == FSCRYPT_KEY_STATUS_PRESENT;
}

QByteArray EncryptedFileSystem::fileContent() const
{
    QFile file(encryptedFolder() + QStringLiteral("/file"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool EncryptedFileSystem::unencryptedFolderIsPlain() const
{
    const FileDescriptor opened(
        open(QFile::encodeName(unencryptedFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fscrypt_get_policy_ex_arg policy{};
    policy.policy_size = sizeof policy.policy;
    // Only a failure with ENODATA means there is no policy. Success means one was set, and another
    // error counts as not plain.
    const bool hasNoPolicy = ioctl(opened.get(), FS_IOC_GET_ENCRYPTION_POLICY_EX, &policy) != 0 && errno == ENODATA;
    QFile plain(unencryptedFolder() + QStringLiteral("/plain"));
    return hasNoPolicy && plain.open(QIODevice::WriteOnly);
}

MessageQueueMount::MessageQueueMount(const QString &folder)
    : m_folder(folder)
    , m_name("/quorvantis-test-" + QByteArray::number(getpid()))
{
    const QByteArray path = QFile::encodeName(folder);
    if (!QDir().mkpath(folder)
        || mount("mqueue", path.constData(), "mqueue", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        m_failure = QStringLiteral("this user may not mount an mqueue file system: ") + errorText();
        return;
    }
    m_mounted = true;
    mq_attr attributes{};
    attributes.mq_maxmsg = 4;
    attributes.mq_msgsize = 64;
    // The mount shows the queues of this IPC namespace, so a queue opened by name also appears as
    // a file there. O_EXCL refuses a leftover queue of the same name instead of reusing it.
    m_queue = mq_open(m_name.constData(), O_CREAT | O_EXCL | O_RDWR | O_NONBLOCK, 0600, &attributes);
    if (m_queue == mqd_t(-1) || mq_send(m_queue, "kept", 4, 0) != 0)
        m_failure = QStringLiteral("the queue could not be made: ") + errorText();
}

MessageQueueMount::~MessageQueueMount()
{
    if (m_queue != mqd_t(-1)) {
        mq_close(m_queue);
        mq_unlink(m_name.constData());
    }
    if (m_mounted)
        umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

QString MessageQueueMount::queuePath() const
{
    // The queue name's leading slash is dropped: "/quorvantis-test-42" mounted on "/tmp/q" gives
    // "/tmp/q/quorvantis-test-42".
    return m_folder + QLatin1Char('/') + QString::fromLatin1(m_name.mid(1));
}

long MessageQueueMount::messages() const
{
    mq_attr attributes{};
    return mq_getattr(m_queue, &attributes) == 0 ? attributes.mq_curmsgs : -1;
}

bool MessageQueueMount::notificationSlotIsFree() const
{
    sigevent none{};
    none.sigev_notify = SIGEV_NONE;
    if (mq_notify(m_queue, &none) != 0)
        return false;
    // A registration left in place would make the next mq_notify fail with EBUSY, even from this
    // same process.
    mq_notify(m_queue, nullptr);
    return true;
}

SystemVQueue::SystemVQueue()
    : m_id(msgget(IPC_PRIVATE, IPC_CREAT | 0600))
{
    const SystemVMessage message{.type = 1, .text = "kept"};
    // Sends all 16 bytes, "kept" and twelve zeroes. If that fails, the queue is removed at once,
    // since a System V queue outlives the process that made it.
    if (m_id >= 0 && msgsnd(m_id, &message, sizeof message.text, IPC_NOWAIT) != 0) {
        msgctl(m_id, IPC_RMID, nullptr);
        m_id = -1;
    }
}

SystemVQueue::~SystemVQueue()
{
    if (m_id >= 0)
        msgctl(m_id, IPC_RMID, nullptr);
}

long SystemVQueue::messages() const
{
    msqid_ds status{};
    return msgctl(m_id, IPC_STAT, &status) == 0 ? long(status.msg_qnum) : -1;
}
