// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRecordingId.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/session/ProductSession.h>

namespace controlRecordingId {

QString inLibrary(const ProductSession &session, const QString &id)
{
    // Text that is not a UUID skips the search, since no Library spelling could differ from it.
    const std::optional<QUuid> named = parseUuid(id);
    if (!named)
        return id;
    for (const RecordingItem &recording : session.recordings()) {
        // An unreadable Library id parses to an empty optional, which never equals `named`,
        // holding a value here.
        if (recording.id == id || parseUuid(recording.id) == named)
            return recording.id;
    }
    return id;
}

}
