// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RemotePaste.h"
#include "RemoteRecording.h"

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QList>
#include <QSet>
#include <QString>

// The hosted Library read from the service folded into the local one: what a refresh hands the
// engine driver to store and publish.
struct HostedLibraryMerge {
    QList<RecordingItem> recordings;
    QList<PasteReceipt> receipts;

    // Identifiers are compared by HostedIdentifier::key; `pendingDeletions` holds keys.
    // Recordings: each remote one, in service order, unless its deletion is pending, built over
    // its local twin (the first local item of its key, or a later one with audio where the first
    // has none), then the local items the service does not list that are neither pending
    // deletion nor saved and settled (complete or without a state), in local order. A remote
    // transcript that differs from the twin's text replaces it as one new segment, the replaced
    // text appended to `previousTranscripts`, unless the remote one is blank (white space only)
    // and the twin's transcription is unfinished.
    // Receipts: exactly the remote ones, in service order, each over its local twin (the first
    // of its key) for the context, the submission, the date and the origin; a receipt's
    // recording becomes the local recording's own id when there is one. Cannot fail.
    static HostedLibraryMerge merged(const QList<RecordingItem> &localRecordings, const QList<PasteReceipt> &localReceipts,
                                     const QList<RemoteRecording> &remoteRecordings, const QList<RemotePaste> &remoteReceipts,
                                     const QSet<QString> &pendingDeletions);

    bool operator==(const HostedLibraryMerge &) const = default;
};
