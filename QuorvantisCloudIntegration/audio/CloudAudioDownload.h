// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAudioMetadata.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisPlatform/network/HttpClient.h>

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

// One download of a recording's stored audio on its way into the cache, fed piece by piece on
// the thread of the transfer. The answer's head is checked before its first byte is taken; every
// piece is counted and hashed, in 65,536-byte blocks, before anything else is done with it, and
// the first byte past the promised length stops it. The file calls never run on the thread of
// the transfer, whose storage may stop answering: the blocks go, in order, on the thread of Play's
// file looks (playback_file_look) into a private "<UUID>.part" file in the cache folder, which is
// closed and removed there on every exit unless finish() moved it into place. The first write that
// fails stops the transfer at its next piece, or fails finish().
class CloudAudioDownload {
public:
    CloudAudioDownload(QString cache, CloudAudioMetadata::Verified expected, CancellationToken cancellation);
    CloudAudioDownload(const CloudAudioDownload &) = delete;
    CloudAudioDownload &operator=(const CloudAudioDownload &) = delete;
    // Hands the closing and removal of a file not moved into place to the file thread.
    ~CloudAudioDownload();

    // Takes one piece of the body; false stops the transfer, the reason kept for failure().
    bool receive(const HttpReplyHead &head, QByteArrayView piece);
    // Why receive() stopped the transfer, if it did.
    std::exception_ptr failure() const { return m_failure; }
    // The answer is complete: checks its head if no piece came, then the count, the digest and
    // the canonical header; then waits for the file's writes and moves it to `destination`, on
    // the file thread. Throws a write's failure, and playback_file_look::notAnswering() when the
    // file thread did not get through them within its limit.
    QCoro::Task<void> finish(HttpReply reply, QString destination);
    // Closes and removes the file on the file thread and waits for it, within the same limit;
    // waits for nothing once the file thread did not answer in time.
    QCoro::Task<void> discard();

private:
    struct File;

    // Refuses a head other than a 200 of canonical WAV with the expected length and digest, then
    // has the download file created.
    void accept(const HttpReplyHead &head);
    void take(QByteArrayView piece);
    void writeBlock(QByteArrayView block);
    // Queues `work` behind everything handed to the file thread before.
    static void onFileThread(std::function<void()> work);
    // The same, awaited within playback_file_look's limit; past it, throws its notAnswering().
    QCoro::Task<void> awaitedOnFileThread(std::function<void()> work);

    QString m_cache;
    CloudAudioMetadata::Verified m_expected;
    CancellationToken m_cancellation;
    bool m_accepted = false;
    // Touched on the file thread only, but for its recorded failure.
    std::shared_ptr<File> m_file;
    qint64 m_count = 0;
    QByteArray m_header;
    QByteArray m_block;
    Sha256 m_hash;
    std::exception_ptr m_failure;
    bool m_fileThreadSilent = false;
};
