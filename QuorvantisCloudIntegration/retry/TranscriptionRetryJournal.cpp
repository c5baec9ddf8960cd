// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryJournal.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <sys/stat.h>

namespace {

TranscriptionRetryError unavailable()
{
    return TranscriptionRetryError(TranscriptionRetryError::Kind::unavailable);
}

} // namespace

TranscriptionRetryJournal::TranscriptionRetryJournal(const QString &directory)
    : m_path(QDir(directory).filePath(QStringLiteral("transcription-retries.json")))
    , m_writer(QStringLiteral(".transcription-retry-"))
{
}

TranscriptionRetryJournal::Entries TranscriptionRetryJournal::load() const
{
    // The size is known before anything is read, so an oversized file is never taken in.
    struct stat status{};
    if (::lstat(QFile::encodeName(m_path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        throw FileError::fromErrno(QStringLiteral("inspect"), m_path, errno);
    }
    if (S_ISREG(status.st_mode) && status.st_size > maximumBytes)
        throw unavailable();
    const QJsonObject document = json::parseObject(readCapped(m_path, maximumBytes));
    if (document.size() > maximumEntries)
        throw unavailable();
    Entries entries;
    for (auto member = document.begin(); member != document.end(); ++member)
        entries.insert(member.key(), TranscriptionRetryEntry::fromJson(json::requireObject(document, member.key())));
    return entries;
}

QByteArray TranscriptionRetryJournal::encoded(const Entries &entries)
{
    QJsonObject document;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        document.insert(entry.key(), entry->toJson());
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void TranscriptionRetryJournal::write(const Entries &entries) const
{
    const QByteArray document = encoded(entries);
    if (document.size() > maximumBytes)
        throw unavailable();
    try {
        m_writer.write(m_path, document);
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        switch (failure.step()) {
        case StepwiseAtomicWriter::Step::create:
        case StepwiseAtomicWriter::Step::rename:
        case StepwiseAtomicWriter::Step::folderFlush:
            throw unavailable();
        case StepwiseAtomicWriter::Step::folder:
        case StepwiseAtomicWriter::Step::write:
        case StepwiseAtomicWriter::Step::flush:
        case StepwiseAtomicWriter::Step::close:
            throw;
        }
        throw;
    }
}
