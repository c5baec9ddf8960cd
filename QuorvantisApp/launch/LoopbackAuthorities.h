// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QSslCertificate>

// The certificate authorities a hosted service on this computer may be signed by besides the
// system's, so that the application can run against a local test service: the PEM certificates of
// the file that QUORVANTIS_LOOPBACK_CA_FILE names in `environment`. None when the variable is
// unset or empty; a file that cannot be read or holds no PEM certificate is reported on the log and
// trusts none. The hosted transports trust them for a loopback host only.
QList<QSslCertificate> loopbackAuthorities(const QProcessEnvironment &environment);
