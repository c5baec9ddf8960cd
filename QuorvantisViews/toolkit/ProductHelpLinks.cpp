// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductHelpLinks.h"

// Fills the help links from strings fixed at compile time and builds the feedback mail link from
// the address.
ProductHelpLinks ProductHelpLinks::ofThisBuild()
{
    return ProductHelpLinks {
        .supportAddress = QStringLiteral(QUORVANTIS_SUPPORT_ADDRESS),
        .repositoryPage = QUrl(QStringLiteral(QUORVANTIS_REPOSITORY_PAGE), QUrl::StrictMode),
    };
}

QUrl ProductHelpLinks::supportMail() const
{
    // arg() replaces only the lowest-numbered marker, so the address goes in at %1 and %20 stays
    // as the encoded space.
    return QUrl(QStringLiteral("mailto:%1?subject=Quorvantis%20feedback").arg(supportAddress), QUrl::StrictMode);
}
