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

    // Identifiers are compared by HostedIdentifier::key; `pendingDeletions` and `audioOnlyHere`
    // hold keys. The result holds one record of a key, the first.
    // Recordings: each remote one, in service order, unless its deletion is pending, built over
    // its local twin (the first local item of its key, or a later one with audio where the first
    // has none), then the local items the service does not list that are not pending deletion
    // and are unsaved, unsettled (a transcription not complete) or of `audioOnlyHere` (their audio
    // is on this computer alone: a listing that omits them must not lose it), each as its twin,
    // in local order. A remote transcript that differs from the twin's text replaces it as one
    // new segment, the replaced text appended to `previousTranscripts`, unless the remote one is
    // blank (white space only) and the twin's transcription is unfinished.
    // Receipts: the remote ones, in service order, each over its local twin (the first of its
    // key) for the context, the submission, the date and the origin, a receipt's recording
    // becoming the local recording's own id when there is one; then the local ones of
    // `receiptsOnlyHere` (keys of receipts the service does not have: refused, or still
    // queued) it does not list, in local order.
    // Cannot fail.
    static HostedLibraryMerge merged(const QList<RecordingItem> &localRecordings, const QList<PasteReceipt> &localReceipts,
                                     const QList<RemoteRecording> &remoteRecordings, const QList<RemotePaste> &remoteReceipts,
                                     const QSet<QString> &pendingDeletions, const QSet<QString> &audioOnlyHere = {},
                                     const QSet<QString> &receiptsOnlyHere = {});

    bool operator==(const HostedLibraryMerge &) const = default;
};
