// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// Where the help page sends feedback: the support e-mail address and the public source-repository
// page. The build's own come from its configuration (QUORVANTIS_SUPPORT_ADDRESS and
// QUORVANTIS_REPOSITORY_PAGE, checked when the build is configured); tests give their own. Either
// may be empty: the build has none, and the help page does not offer it.
struct ProductHelpLinks {
    QString supportAddress;
    QUrl repositoryPage;

    // The links this build was configured with.
    static ProductHelpLinks ofThisBuild();

    // "mailto:" + the address + "?subject=Quorvantis%20feedback": a draft to the support address.
    QUrl supportMail() const;
};
