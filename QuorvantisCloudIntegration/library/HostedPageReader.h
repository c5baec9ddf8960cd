// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudDated.h"
#include "HostedLibraryRequester.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcorotask.h>

// The hosted Library's lists, read whole page by page: the driver's Library requests with the
// paged read on top. The instantiated records are RemoteRecording and RemotePaste.
class HostedPageReader : public HostedLibraryRequester {
public:
    static constexpr qsizetype pageSize = 100;
    // A list of this many full pages or more cannot be read.
    static constexpr int maximumPages = 100;

    // The records of one page body, in the order received, from the array under `key`. Throws
    // HostedPageParseError for a body that is not a JSON object or array; HostedPageDecodeFailure
    // for an array, no member `key` or a member that is not an array; JsonError for an element
    // that is not an object and the records' own errors (RemoteRecording::fromJson).
    template<CloudDated Record>
    static QList<Record> page(const QByteArray &body, const QString &key);

protected:
    // Every record of the list at `path` under the API base, in the order received: GET with the
    // query "limit" 100, then "before" (the last record's cursor date in UTC with milliseconds)
    // and "beforeId" (its id as received) for the next page, until a page holds fewer than 100.
    // Throws what `request` and `page` throw; HostedPageDecodeFailure when a full page ends on
    // the cursor's own id, or at the 100th full page, with no further request. Nothing read is
    // returned on a failure.
    template<CloudDated Record>
    QCoro::Task<QList<Record>> pages(QString path, QString key, CancellationToken cancellation = {});
};
