// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelDownload.h"

#include <QList>
#include <QString>
#include <QUrl>

// The speech models offered for download, pinned to one revision of the public model
// repository, and the links shown beside them. Built once, on first use.
class LocalModelCatalog {
public:
    LocalModelCatalog() = delete;

    static const QString &revision();
    static const QList<LocalModelDownload> &models();
    // The repository's read-me at the pinned revision.
    static const QUrl &sourceURL();
    // The licence of the models' published source.
    static const QUrl &licenseURL();
};
