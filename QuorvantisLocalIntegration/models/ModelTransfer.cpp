// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelTransfer.h"

#include "ModelInstallError.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

ModelTransfer::ModelTransfer(LocalModelDownload model, QString destination, ModelDownloadTransport::Progress progress)
    : m_model(std::move(model))
    , m_destination(std::move(destination))
    , m_progress(std::move(progress))
    , m_temporary(QFileInfo(m_destination).absolutePath() + QStringLiteral("/.") + newUuidText() + QStringLiteral(".part"))
{
    const QByteArray path = QFile::encodeName(m_temporary);
    m_file = FileDescriptor(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_file.isValid())
        throw FileError::fromErrno(QStringLiteral("create"), m_temporary, errno);
}

ModelTransfer::~ModelTransfer()
{
    if (!m_moved)
        ::unlink(QFile::encodeName(m_temporary).constData());
}

bool ModelTransfer::receive(const HttpReplyHead &head, QByteArrayView piece)
{
    try {
        if (head.status != 200)
            throw ModelInstallError(ModelInstallError::Case::invalidResponse);
        if ((head.announcedLength >= 0 && head.announcedLength != m_model.byteCount)
            || m_written + piece.size() > m_model.byteCount)
            throw ModelInstallError(ModelInstallError::Case::tooLarge);
        m_file.writeAll(piece, m_temporary);
    } catch (...) {
        m_failure = std::current_exception();
        return false;
    }
    m_written += piece.size();
    m_progress(m_written);
    return true;
}

void ModelTransfer::rethrowFailure() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void ModelTransfer::finish(int status)
{
    if (status != 200)
        throw ModelInstallError(ModelInstallError::Case::invalidResponse);
    flushFile(m_file, m_temporary);
    m_file.close();
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_destination).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("move"), m_temporary, errno);
    m_moved = true;
}
