// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class ProductSession;

namespace controlRecordingId {

// The id under which the session's Library holds the recording a client names `id`. Recording
// ids are UUIDs, which a client (or the hosted service) may write in either letter case: the
// Library's first recording with the same UUID gives its own spelling. Any other text, and a UUID
// the Library does not hold, stays as it is.
QString inLibrary(const ProductSession &session, const QString &id);

}
