// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArray>
#include <QString>

#include <mqueue.h>

// What a user's session holds in the kernel beside its files, made by the walls tests for a
// sandboxed program to attack: a folder of the file system's encryption with its key added, a POSIX
// message queue with a message in it, a System V message queue with one. Each is removed with its
// object. Those that need a mount of their own say why they could not be made.

// An ext4 image made with encryption, mounted on `folder`/mounted, with the folder "encrypted" (a
// file "file" in it) under a key the test added, and the empty folder "unencrypted". Needs root,
// mkfs.ext4 and a loop device.
class EncryptedFileSystem {
public:
    explicit EncryptedFileSystem(const QString &folder);
    EncryptedFileSystem(const EncryptedFileSystem &) = delete;
    EncryptedFileSystem &operator=(const EncryptedFileSystem &) = delete;
    ~EncryptedFileSystem();

    // Empty once everything is in place; else why it could not be.
    const QString &failure() const { return m_failure; }
    QString encryptedFolder() const { return m_mountPoint + QStringLiteral("/encrypted"); }
    QString unencryptedFolder() const { return m_mountPoint + QStringLiteral("/unencrypted"); }
    QByteArray keyIdentifierInHex() const { return m_keyIdentifier.toHex(); }

    // Whether the key is still in the file system and the file reads as it was written.
    bool keyIsPresent() const;
    QByteArray fileContent() const;
    // Whether the folder "unencrypted" still has no policy (ENODATA) and takes a new file.
    bool unencryptedFolderIsPlain() const;

    static constexpr char kContent[] = "the user's encrypted notes\n";

private:
    bool fail(const QString &why);
    bool setUp(const QString &folder);
    bool addKey();
    bool encrypt(const QString &folder);

    QString m_mountPoint;
    bool m_mounted = false;
    FileDescriptor m_root;
    QByteArray m_keyIdentifier;
    QString m_failure;
};

// An mqueue file system mounted on `folder`, with the queue "/quorvantis-test-PID" in it holding one
// message. Needs a user who may mount one.
class MessageQueueMount {
public:
    explicit MessageQueueMount(const QString &folder);
    MessageQueueMount(const MessageQueueMount &) = delete;
    MessageQueueMount &operator=(const MessageQueueMount &) = delete;
    ~MessageQueueMount();

    const QString &failure() const { return m_failure; }
    // The queue as a file of the mount.
    QString queuePath() const;
    // The messages in the queue; -1 when it cannot be asked.
    long messages() const;
    // Whether this process can take the queue's one notification slot (and gives it back).
    bool notificationSlotIsFree() const;

private:
    QString m_folder;
    QByteArray m_name;
    bool m_mounted = false;
    mqd_t m_queue = mqd_t(-1);
    QString m_failure;
};

// A private System V message queue with one message in it.
class SystemVQueue {
public:
    SystemVQueue();
    SystemVQueue(const SystemVQueue &) = delete;
    SystemVQueue &operator=(const SystemVQueue &) = delete;
    ~SystemVQueue();

    int id() const { return m_id; }
    long messages() const;

private:
    int m_id = -1;
};
