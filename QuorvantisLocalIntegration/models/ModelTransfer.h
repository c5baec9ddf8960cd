// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelDownload.h"
#include "ModelDownloadTransport.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisPlatform/network/HttpClient.h>

#include <exception>

// One model download's body on its way to disk: it streams into a private temporary file beside
// the destination, refuses a status other than 200 and any size other than the model's, and on
// success moves the file to the destination. The temporary file is removed unless it was moved.
class ModelTransfer {
public:
    ModelTransfer(LocalModelDownload model, QString destination, ModelDownloadTransport::Progress progress);
    ModelTransfer(const ModelTransfer &) = delete;
    ModelTransfer &operator=(const ModelTransfer &) = delete;
    ~ModelTransfer();

    // Takes one piece of the body; false stops the transfer, with the reason kept for rethrowFailure().
    bool receive(const HttpReplyHead &head, QByteArrayView piece);
    // Rethrows why receive() stopped the transfer, if it did.
    void rethrowFailure() const;
    // The reply is complete: checks its status, then moves the file to the destination.
    void finish(int status);

private:
    LocalModelDownload m_model;
    QString m_destination;
    ModelDownloadTransport::Progress m_progress;
    QString m_temporary;
    FileDescriptor m_file;
    qint64 m_written = 0;
    std::exception_ptr m_failure;
    bool m_moved = false;
};
