// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelCatalog.h"

#include "ModelDownloadPolicy.h"

namespace {

// The repository's address on the model download host: its owner's account, then the repository.
QString repository()
{
    // The host is taken from the download policy, so that the sources and the policy cannot name
    // different hosts.
    return QStringLiteral("https://") + ModelDownloadPolicy::standard().host() + QStringLiteral("/ggerganov/whisper.cpp");
}

// Size and digest must belong to this very file at revision(), since a download is verified
// against them. The source becomes the repository, "/resolve/", the revision and the file name.
LocalModelDownload entry(const char *id, const char *name, const char *detail, const char *fileName, qint64 byteCount,
                         const char *sha256)
{
    const QString file = QString::fromLatin1(fileName);
    return LocalModelDownload{
        .id = QString::fromLatin1(id),
        .name = QString::fromLatin1(name),
        .detail = QString::fromLatin1(detail),
        .fileName = file,
        .byteCount = byteCount,
        .sha256 = QString::fromLatin1(sha256),
        .source = QUrl(repository() + QStringLiteral("/resolve/") + LocalModelCatalog::revision() + QLatin1Char('/') + file),
    };
}

} // namespace

const QString &LocalModelCatalog::revision()
{
    // A commit, not a branch, so the files behind the addresses stay the same. Changing it means
    // checking the size and digest of each entry.
    static const QString pinned = QStringLiteral("5359861c739e955e79d9a303bcbc70fb988958b1");
    return pinned;
}

const QList<LocalModelDownload> &LocalModelCatalog::models()
{
    // A local static is built on the first call, and thread-safely, so it does not depend on the
    // initialisation order of other files.
    static const QList<LocalModelDownload> entries{
        entry("tiny", "Fast", "Smaller download. Good for quick notes.", "ggml-tiny.bin", 77691713,
              "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21"),
        entry("base", "Balanced", "Larger model. May improve accuracy.", "ggml-base.bin", 147951465,
              "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"),
    };
    return entries;
}

const QUrl &LocalModelCatalog::sourceURL()
{
    // "blob" is the page for reading, where entry() uses "resolve" for the file itself.
    static const QUrl url(repository() + QStringLiteral("/blob/") + revision() + QStringLiteral("/README.md"));
    return url;
}

const QUrl &LocalModelCatalog::licenseURL()
{
    // Pinned to a commit of another repository, so it does not follow revision().
    static const QUrl url(
        QStringLiteral("https://github.com/openai/whisper/blob/6e3be77e1a105e59086e3e21ff5f609fd6fa89a5/LICENSE"));
    return url;
}
