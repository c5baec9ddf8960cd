// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptionRetryEntry.h"

#include <QuorvantisFoundation/StepwiseAtomicWriter.h>

#include <QByteArray>
#include <QMap>
#include <QString>

// The file "transcription-retries.json" of a folder: one JSON object whose members are the
// entries, each under its recording's lower-case id. Keys are taken as they stand on reading: an
// entry under another spelling is kept but never found.
class TranscriptionRetryJournal {
public:
    using Entries = QMap<QString, TranscriptionRetryEntry>;

    static constexpr qint64 maximumBytes = 2'000'000;
    static constexpr qsizetype maximumEntries = 1000;

    explicit TranscriptionRetryJournal(const QString &directory);

    const QString &path() const { return m_path; }

    // The entries on disk; none when there is no file. Touches nothing. Throws
    // TranscriptionRetryError `unavailable` for a file above maximumBytes (seen before a byte is
    // read) or with more than maximumEntries entries, FileError for a file that cannot be read (a
    // link or anything but a regular file is refused without blocking) and JsonError for one that
    // is not an object of valid entries.
    Entries load() const;

    // The entries as the file holds them: compact JSON. Throws JsonError for a duration that is not
    // finite.
    static QByteArray encoded(const Entries &entries);

    // Replaces the file whole with `entries`. Throws TranscriptionRetryError `unavailable` when the
    // temporary file cannot be created, the document is above maximumBytes, or the rename or the
    // folder's flush fails (the file is then already replaced); JsonError when the entries cannot
    // be encoded; StepwiseAtomicWriter::Failure, a FileError, for the other steps.
    void write(const Entries &entries) const;

    // How the file is written; its temporary names can be replaced by a test.
    StepwiseAtomicWriter &writer() { return m_writer; }

private:
    QString m_path;
    StepwiseAtomicWriter m_writer;
};
