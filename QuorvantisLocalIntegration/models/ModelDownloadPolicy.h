// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where a model download may be redirected: over HTTPS, without credentials in the address, to
// the model download host, one of its subdomains, or a host under one of its content-delivery
// suffixes (each beginning with ".").
class ModelDownloadPolicy {
public:
    ModelDownloadPolicy(QString host, QStringList contentDeliverySuffixes);

    // The public model repository's host and the two suffixes of the hosts it serves files from.
    static const ModelDownloadPolicy &standard();

    const QString &host() const { return m_host; }
    const QStringList &contentDeliverySuffixes() const { return m_suffixes; }

    bool allowsRedirect(const QUrl &target) const;

private:
    QString m_host;
    QStringList m_suffixes;
};
