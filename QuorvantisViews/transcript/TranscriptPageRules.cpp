// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptPageRules.h"

#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisViews/library/PasteDeliveryPresentation.h>
#include <QuorvantisViews/toolkit/DayLabel.h>

#include <cmath>

// Turns a recording, its paste receipts and the session's state into the strings and flags the
// transcript page shows. The functions keep no state and may be called in any order; what
// latestReceipt returns has the type transcriptFooterText takes. An empty optional means that
// there is nothing to show, so a caller has to test it before use.
QString transcriptDateText(const QDateTime &moment, const QLocale &locale, const QTimeZone &zone)
{
    const QDateTime local = moment.toTimeZone(zone);
    const QString date = locale.toString(local.date(), abbreviatedDateFormat(locale));
    const QString time = locale.toString(local.time(), shortTimeFormat(locale));
    // English joins the two with "at"; other languages take the locale's plain list.
    if (locale.language() == QLocale::English)
        return date + QStringLiteral(" at ") + time;
    return locale.createSeparatedList({ date, time });
}

QString transcriptMetaLine(const RecordingItem &item, const QLocale &locale, const QTimeZone &zone)
{
    return QStringList { transcriptDateText(item.createdAt.toDateTime(), locale, zone), durationText(item.duration),
                         OriginStation::label(item.originStation) }
        .join(kTranscriptMetaSeparator);
}

std::optional<QString> hostedLimitText(const RecordingItem &item)
{
    const std::optional<double> &limit = item.hostedTranscriptLimit;
    // The empty optional is tested first because the other two tests read its value. NaN needs
    // isfinite: it compares false with everything, so `<= 0` alone would let it through.
    if (!limit || !std::isfinite(*limit) || *limit <= 0)
        return std::nullopt;
    return QStringLiteral("The transcript covers up to %1. The complete captured audio is saved on this computer, "
                          "including any remaining audio. Automatic paste was skipped.")
        .arg(durationText(*limit));
}

std::optional<QString> emptyTranscriptText(const RecordingItem &item)
{
    if (!item.segments.isEmpty())
        return std::nullopt;
    // Only this case promises that the audio is saved and playable; the other text leaves that
    // open.
    if (item.needsTranscription())
        return QStringLiteral("Audio saved. A transcript is not available. You can still play this recording.");
    return QStringLiteral("A transcript is not available for this recording.");
}

std::optional<PasteReceipt> latestReceipt(const QList<PasteReceipt> &receipts, const QString &recordingId)
{
    for (const PasteReceipt &receipt : receipts) {
        if (receipt.recordingID == recordingId)
            return receipt;
    }
    return std::nullopt;
}

TranscriptFooterText transcriptFooterText(const RecordingItem &item, const std::optional<PasteReceipt> &receipt)
{
    TranscriptFooterText footer {
        .symbol = item.isSaved ? QStringLiteral("checkmark.circle") : QStringLiteral("clock"),
        .saved = item.isSaved,
        .saveText = item.isSaved ? QStringLiteral("Saved") : QStringLiteral("Not yet saved"),
    };
    // Without a receipt pasteText stays an empty optional and pasteDetail an empty string, so the
    // footer carries the save state alone.
    if (receipt) {
        const PasteDeliveryPresentation presentation(receipt->delivery);
        footer.pasteText = presentation.destinationPrefix + u' ' + receipt->destination;
        footer.pasteDetail = presentation.detail;
    }
    return footer;
}

SegmentTimestampText segmentTimestampText(const TranscriptSegment &segment)
{
    const QString title = durationText(segment.start);
    return { title, QStringLiteral("Play from ") + title };
}

bool showsRetryBlock(const RecordingItem &item, const TranscriptSessionState &state)
{
    // The second test keeps the block up for this recording's own retry even when
    // canRetryTranscription is false, so its progress and outcome stay in view.
    return state.canRetryTranscription || state.transcriptionRetry.recordingId == item.id;
}
