// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedLibraryMerge.h"

#include "HostedIdentifier.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QHash>
#include <QUuid>

namespace {

// Folds a service listing into the local Library. merged indexes the local items by key, builds
// each remote one over its indexed twin through mergedRecording or mergedReceipt, then walks the
// local items for those to keep. A set of keys already taken links the two walks, so a remote
// record wins over a local one of its key. The indexes hold pointers into the caller's lists,
// which must stay unchanged while the merge runs.
const QString kHostedDefaultTitle = QStringLiteral("Recording");
const QString kUnknownDestination = QStringLiteral("Unknown app");

// The local recordings by key: the first of a key, unless a later one has audio and it has none.
QHash<QString, const RecordingItem *> localRecordingIndex(const QList<RecordingItem> &recordings)
{
    QHash<QString, const RecordingItem *> index;
    index.reserve(recordings.size());
    for (const RecordingItem &item : recordings) {
        // operator[] adds a null pointer for a new key, which the test below reads as no entry
        // yet. Of three items with one key where only the third has audio, the third is kept, and
        // a fourth with audio changes nothing.
        const RecordingItem *&entry = index[HostedIdentifier::key(item.id)];
        if (!entry || (!entry->audioURL && item.audioURL))
            entry = &item;
    }
    return index;
}

// The local receipts by key: the first of a key.
QHash<QString, const PasteReceipt *> localReceiptIndex(const QList<PasteReceipt> &receipts)
{
    QHash<QString, const PasteReceipt *> index;
    index.reserve(receipts.size());
    for (const PasteReceipt &receipt : receipts) {
        const QString key = HostedIdentifier::key(receipt.id);
        if (!index.contains(key))
            index.insert(key, &receipt);
    }
    return index;
}

RecordingItem mergedRecording(const RemoteRecording &remote, const RecordingItem *local)
{
    const bool blank = trimmedOfUnicodeWhiteSpace(remote.transcript).isEmpty();
    const bool unfinished = local && local->needsTranscription();
    const QString localText = local ? local->text() : QString();
    const bool sameText = local && localText == remote.transcript;
    // Decides whether the local segments survive. A remote text of two spaces over an unfinished
    // local "Hel" keeps "Hel"; over a finished "Hello" it takes its place, and "Hello" goes to the
    // previous transcripts.
    const bool keepLocalText = sameText || (blank && unfinished);
    const std::optional<RemoteRecording::Provenance> &provenance = remote.provenance;

    RecordingItem item;
    item.id = local ? local->id : remote.id;
    // A default title that comes without a title state does not overwrite the local one when the
    // texts agree: remote "Recording" over local "Standup" stays "Standup". With differing texts
    // the remote title is taken.
    item.title = sameText && !remote.titleState && remote.title == kHostedDefaultTitle ? local->title : remote.title;
    item.createdAt = local ? local->createdAt : ReferenceDate::fromDateTime(remote.createdAt);
    item.duration = local ? local->duration : remote.durationMs / 1000;
    // Keeping the segments keeps their ids and times; a replacement starts at 0 and gets a new
    // random id on each merge.
    if (keepLocalText)
        item.segments = local->segments;
    else
        item.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = remote.transcript}};
    item.isSaved = true;
    // Text from the service ends an unfinished transcription unless the local item carries a
    // hostedTranscriptLimit. `unfinished` implies a non-null `local`, which the dereference relies
    // on. Without a twin the state stays the default of RecordingItem.
    if (unfinished && !blank && !local->hostedTranscriptLimit)
        item.transcriptionState = RecordingTranscriptionState::complete;
    else if (local)
        item.transcriptionState = local->transcriptionState;
    // Station and device fall back separately, so one may come from the local item and the other
    // from the service.
    item.originStation = local && local->originStation ? local->originStation : provenance ? provenance->originStation : std::nullopt;
    item.originDeviceID = local && local->originDeviceID ? local->originDeviceID : provenance ? provenance->originDeviceId : std::nullopt;
    if (local) {
        item.audioURL = local->audioURL;
        item.rawText = local->rawText;
        item.hostedTranscriptLimit = local->hostedTranscriptLimit;
        item.previousTranscripts = local->previousTranscripts;
        // Text that stays in the segments is not also filed as history; an empty local text leaves
        // previousTranscripts as it was, unset included.
        if (!keepLocalText && !localText.isEmpty())
            item.previousTranscripts = item.previousTranscripts.value_or(QStringList()) << localText;
    }
    return item;
}

PasteReceipt mergedReceipt(const RemotePaste &remote, const PasteReceipt *local,
                           const QHash<QString, const RecordingItem *> &recordingIndex)
{
    PasteReceipt receipt;
    receipt.id = local ? local->id : remote.id;
    if (remote.recordingId) {
        // A missing key yields a null pointer. mergedRecording takes its id from the same index,
        // so the receipt and its recording agree on the spelling of the id.
        const RecordingItem *recording = recordingIndex.value(HostedIdentifier::key(*remote.recordingId));
        receipt.recordingID = recording ? recording->id : *remote.recordingId;
    }
    receipt.destination = remote.destinationAppName.value_or(kUnknownDestination);
    receipt.bundleIdentifier = remote.destinationAppId;
    receipt.text = remote.text;
    receipt.createdAt = local ? local->createdAt : ReferenceDate::fromDateTime(remote.occurredAt);
    receipt.delivery = remote.status;
    receipt.originStation = local && local->originStation ? local->originStation : remote.originStation;
    receipt.originDeviceID = local && local->originDeviceID ? local->originDeviceID : remote.originDeviceId;
    if (local) {
        receipt.context = local->context;
        receipt.submission = local->submission;
    }
    return receipt;
}

bool savedAndSettled(const RecordingItem &item)
{
    return item.isSaved && !item.needsTranscription();
}

} // namespace

HostedLibraryMerge HostedLibraryMerge::merged(const QList<RecordingItem> &localRecordings, const QList<PasteReceipt> &localReceipts,
                                              const QList<RemoteRecording> &remoteRecordings,
                                              const QList<RemotePaste> &remoteReceipts, const QSet<QString> &pendingDeletions,
                                              const QSet<QString> &audioOnlyHere, const QSet<QString> &receiptsOnlyHere)
{
    const QHash<QString, const RecordingItem *> recordingIndex = localRecordingIndex(localRecordings);
    const QHash<QString, const PasteReceipt *> receiptIndex = localReceiptIndex(localReceipts);

    HostedLibraryMerge merge;
    // The keys merged so far: one record per key, the first.
    QSet<QString> merged;
    merged.reserve(remoteRecordings.size() + localRecordings.size());
    merge.recordings.reserve(remoteRecordings.size() + localRecordings.size());
    for (const RemoteRecording &remote : remoteRecordings) {
        const QString key = HostedIdentifier::key(remote.id);
        if (pendingDeletions.contains(key) || merged.contains(key))
            continue;
        merged.insert(key);
        merge.recordings.append(mergedRecording(remote, recordingIndex.value(key)));
    }
    for (const RecordingItem &local : localRecordings) {
        const QString key = HostedIdentifier::key(local.id);
        // A saved, complete recording missing from the listing disappears here unless its key is
        // in audioOnlyHere, so callers must pass those keys.
        if (pendingDeletions.contains(key) || merged.contains(key) || (savedAndSettled(local) && !audioOnlyHere.contains(key)))
            continue;
        merged.insert(key);
        // The twin may be a later item than `local`; it is never null, since the index covers
        // every local key.
        merge.recordings.append(*recordingIndex.value(key));
    }

    QSet<QString> mergedReceipts;
    merge.receipts.reserve(remoteReceipts.size());
    for (const RemotePaste &remote : remoteReceipts) {
        const QString key = HostedIdentifier::key(remote.id);
        if (mergedReceipts.contains(key))
            continue;
        mergedReceipts.insert(key);
        merge.receipts.append(mergedReceipt(remote, receiptIndex.value(key), recordingIndex));
    }
    for (const PasteReceipt &local : localReceipts) {
        const QString key = HostedIdentifier::key(local.id);
        if (!receiptsOnlyHere.contains(key) || mergedReceipts.contains(key))
            continue;
        mergedReceipts.insert(key);
        // Only the first local receipt of a key gets here, so `local` is already the one
        // localReceiptIndex would give.
        merge.receipts.append(local);
    }
    return merge;
}
