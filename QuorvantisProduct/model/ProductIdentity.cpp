// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductIdentity.h"

#include "APIBase.h"
#include "ProductAttribution.h"

#include <QuorvantisFoundation/Sha256.h>

#include <QDir>
#include <QStandardPaths>

namespace ProductIdentity {

// Answers identity questions for the running application by passing them to the fixed flavour and
// to the attribution texts, with the current time filled in. It also works out where state lives
// and names each hosted account's folder by a hash.
QString bundleIdentifier()
{
    return flavor.bundleIdentifier();
}

QString displayName()
{
    return flavor.displayName();
}

QString keychainService()
{
    return flavor.keychainService();
}

QString callbackScheme()
{
    return flavor.callbackScheme();
}

QString attributionLine()
{
    return ProductAttribution::line(QDateTime::currentDateTime());
}

QString aboutCredits(const QPalette &palette)
{
    return ProductAttribution::aboutCredits(QDateTime::currentDateTime(), palette);
}

QString stateDirectory()
{
    // The generic folder: the application-specific one would add organisation and name segments.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The folder name is a literal here; ProductFlavor::stateDirectory() is not consulted.
    return QDir(dataFolder).filePath(QStringLiteral("Quorvantis"));
}

QString hostedLibrariesFolder()
{
    return QStringLiteral("Hosted Libraries");
}

QString hostedLibraryNamespace(const QString &apiBase, const QString &accountID)
{
    // Parsing comes first, so an invalid base throws before anything is hashed.
    const APIBase base(apiBase);
    // The line feed marks where the base ends and the id starts. Without it, a base ending in "a"
    // with id "bc" and one ending in "ab" with id "c" would give the same text, and so the same
    // folder.
    const QByteArray text = base.absoluteString().toUtf8() + '\n' + accountID.toUtf8();
    return hostedLibrariesFolder() + u'/' + sha256Hex(text);
}

}
