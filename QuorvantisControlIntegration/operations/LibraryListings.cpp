// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlListing.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlRecordingId.h>

#include <QuorvantisProduct/session/ProductSession.h>

namespace controlOperations {

namespace {

// Serves pages of recordings and paste receipts, and single recordings by id, from the lists the
// session holds at the time of the call. Both paged operations go through one template and differ
// only in the list and the converter they pass. These bounds limit what a single request can ask
// for.
constexpr qint64 maxOffset = 1000000;
constexpr qint64 defaultLimit = 25;
constexpr qint64 maxLimit = 100;

// One page of `list` after the offset, each entry converted with `item`; the first conversion that
// throws ends the listing.
template<typename Entry, typename Convert>
ControlValue listed(const QList<Entry> &list, const ControlValue::Object &parameters, Convert item)
{
    const QString offsetKey = QStringLiteral("offset");
    const QString limitKey = QStringLiteral("limit");
    const QString includeTextKey = QStringLiteral("includeText");
    controlParameters::keys(parameters, { offsetKey, limitKey, includeTextKey });
    // The numbers after the key are the default, the lowest and the highest value, so a request
    // without parameters starts at 0 and asks for 25 entries.
    const qint64 offset = controlParameters::integer(parameters, offsetKey, 0, 0, maxOffset);
    const qint64 limit = controlParameters::integer(parameters, limitKey, defaultLimit, 1, maxLimit);
    const bool includeText = controlParameters::boolean(parameters, includeTextKey, false);
    ControlValue::Array items;
    // With 30 entries, offset 25 and limit 25, this takes indexes 25 to 29; an offset at or past
    // the end gives an empty page. The sum is at most 1,000,100, so it cannot overflow.
    for (qsizetype index = offset; index < list.size() && index < offset + limit; ++index)
        items.append(item(list.at(index), includeText));
    // The size passed on is that of the whole list, not of this page.
    return controlListing::page(std::move(items), list.size(), offset);
}

}

ControlValue listRecordings(ProductSession &session, const ControlValue::Object &parameters)
{
    return listed(session.recordings(), parameters, controlListing::recordingItem);
}

ControlValue listPasteHistory(ProductSession &session, const ControlValue::Object &parameters)
{
    return listed(session.pasteReceipts(), parameters, controlListing::pasteItem);
}

ControlValue getRecording(ProductSession &session, const ControlValue::Object &parameters)
{
    const QString idKey = QStringLiteral("id");
    controlParameters::keys(parameters, { idKey });
    const QString id = controlRecordingId::inLibrary(session, controlParameters::string(parameters, idKey));
    for (const RecordingItem &recording : session.recordings()) {
        if (recording.id == id)
            return ControlValue::encoded(recording);
    }
    // Reached when no entry's id equals the one inLibrary returned, so a lookup without a match
    // ends in a failure and not in an empty result.
    throw ControlFailure(ControlCode::notFound, QStringLiteral("The recording is not in this account's library."));
}

}
