// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Hands `urls` to the instance listening in `folder` (see OpenedUrlListener), or with none asks it
// to reopen, and waits for its acknowledgement, within two seconds; blocks the caller meanwhile, so a second instance calls it
// before its event loop runs. False when nobody listens there (no socket, or the connection
// refused: at once) or no acknowledgement came; the caller then starts as the first instance.
bool forwardOpenedUrls(const QString &folder, const QStringList &urls);
