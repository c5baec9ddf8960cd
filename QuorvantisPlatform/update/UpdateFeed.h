// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UpdateItem.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVersionNumber>

#include <optional>

// The update feed: an RSS 2.0 document whose items each carry a release (docs/UPDATE_FEED.md).
// Read only after its own signature was checked.
namespace UpdateFeed {

// The namespace of the feed's own elements and attributes.
inline const QString xmlNamespace = QStringLiteral("urn:quorvantis:update");

// The feed's items in document order. Throws UpdaterError when the document is not a feed or an
// item is incomplete or malformed.
QList<UpdateItem> parse(const QByteArray &document);

// The item with the highest version above `running` among those of the default channel or of
// `channels`; nothing when there is none.
std::optional<UpdateItem> newest(const QList<UpdateItem> &items, const QVersionNumber &running,
                                 const QSet<QString> &channels);

// The version of a dot-separated list of numbers, and nothing for any other text.
std::optional<QVersionNumber> versionOf(const QString &text);

}
