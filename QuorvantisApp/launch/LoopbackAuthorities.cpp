// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackAuthorities.h"

#include <QFile>

QList<QSslCertificate> loopbackAuthorities(const QProcessEnvironment &environment)
{
    // value() gives an empty string for an unset variable too, so one test covers both cases.
    const QString path = environment.value(QStringLiteral("QUORVANTIS_LOOPBACK_CA_FILE"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened ends in a warning and an empty list, not an exception, so
        // the caller goes on without extra authorities.
        qWarning("Loopback authorities: cannot read %s (%s); none is trusted", qPrintable(path),
                 qPrintable(file.errorString()));
        return {};
    }
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (authorities.isEmpty())
        qWarning("Loopback authorities: %s holds no PEM certificate; none is trusted", qPrintable(path));
    return authorities;
}
