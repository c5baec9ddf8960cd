// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionRetryJournal.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QDir>
#include <QJsonDocument>

namespace {

// Loads and replaces the retry journal as one document, with no partial result: a single bad entry
// fails the whole load. Reading and writing share the byte limit, and both report `unavailable`
// when it is exceeded.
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
    const std::optional<QByteArray> bytes = readPresentDocument(m_path, maximumBytes, [] { throw unavailable(); });
    if (!bytes)
        return {};
    const QJsonObject document = json::parseObject(*bytes);
    // The count is checked before an entry is decoded: 1000 entries pass, 1001 throw.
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
    // Checked before the writer is called, so a document that is too large leaves the existing
    // file as it was.
    if (document.size() > maximumBytes)
        throw unavailable();
    try {
        m_writer.write(m_path, document);
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        switch (failure.step()) {
        // These steps lose their own error and surface as `unavailable`, the kind a retry run can
        // tell apart.
        case StepwiseAtomicWriter::Step::create:
        case StepwiseAtomicWriter::Step::rename:
        case StepwiseAtomicWriter::Step::folderFlush:
            throw unavailable();
        // A bare throw passes on the original Failure, with its step intact.
        case StepwiseAtomicWriter::Step::folder:
        case StepwiseAtomicWriter::Step::write:
        case StepwiseAtomicWriter::Step::flush:
        case StepwiseAtomicWriter::Step::close:
            throw;
        }
        // Reached only for a step value outside the cases above.
        throw;
    }
}
