// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductFlavor.h"

#include <QPalette>
#include <QString>

// Who the running application is: the constants of the production flavour, its state folder and
// the folder of each hosted account's Library.
namespace ProductIdentity {

constexpr ProductFlavor flavor = ProductFlavor::current();

QString bundleIdentifier();
QString displayName();
QString keychainService();
QString callbackScheme();

// ProductAttribution's line and About credits for the current date.
QString attributionLine();
QString aboutCredits(const QPalette &palette);

// The XDG data folder (~/.local/share unless XDG_DATA_HOME says otherwise) + "Quorvantis".
// Nothing is created.
QString stateDirectory();

// The folder, relative to the state folder, that holds one Library folder for every hosted account.
QString hostedLibrariesFolder();

// hostedLibrariesFolder() + "/" + the lower-case hex SHA-256 of the normalised API base, a line feed and
// `accountID`: a folder relative to the state folder, the same however the base was spelled.
// Throws the APIBase error for an invalid base; any account id, even an empty one, is hashed.
QString hostedLibraryNamespace(const QString &apiBase, const QString &accountID);

}
