// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UpdateItem.h"
#include "UpdaterError.h"

#include <QuorvantisPlatform/network/HttpClient.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Puts an update's archive in place of the installed copy: downloads it into a staging file
// beside the copy (StagedUpdate), counted and stopped past the item's length, verifies its length
// and its Ed25519 signature, and only then, if `mayReplace` still lets it, renames it over the
// copy. Until that rename nothing of the archive is run or looked into, and the copy stays byte
// for byte as it was. The file work runs on a blocking pool of its own, one step after another;
// the rest on the client's thread.
class UpdateInstaller {
public:
    // Asked right before the copy is replaced: nothing lets it go ahead, an error refuses it.
    using ReplacementQuestion = std::function<std::optional<UpdaterError>()>;

    // `copyPath`: the installed copy ($APPIMAGE as it was checked at start). `publicKey`: the 32
    // raw bytes of the configured key. `client` outlives the installer.
    UpdateInstaller(HttpClient &client, QString copyPath, QByteArray publicKey);

    // Installs `item`'s archive, fetched with `request` (its address, redirect rule, authorities,
    // time limits and cancellation; the body limits are set here). Throws UpdaterError when the
    // download, the verification or the replacement failed or `mayReplace` refused, with the
    // refusal itself, and CancellationError when the request was cancelled. The staging file is
    // gone afterwards, whatever the outcome. The installer outlives the returned task.
    QCoro::Task<void> install(HttpRequest request, UpdateItem item, ReplacementQuestion mayReplace);

private:
    HttpClient &m_client;
    const QString m_copyPath;
    const QByteArray m_publicKey;
};
