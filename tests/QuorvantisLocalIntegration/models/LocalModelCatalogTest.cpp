// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/models/LocalModelCatalog.h>
#include <QuorvantisLocalIntegration/models/ModelDownloadPolicy.h>

#include <gtest/gtest.h>

// Holds the model catalog and the redirect rules to fixed values, so that a change to a download,
// its digest or its allowed hosts has to be made here as well. The catalog tests tie each model's
// address and installed name to the pinned revision and digest. The policy test runs a table of
// addresses through the standard policy, pairing accepted hosts with near misses.
TEST(LocalModelCatalogTest, PinsTwoModelsAtOneRevision)
{
    EXPECT_EQ(LocalModelCatalog::revision(), QStringLiteral("5359861c739e955e79d9a303bcbc70fb988958b1"));
    const QList<LocalModelDownload> &models = LocalModelCatalog::models();
    // ASSERT rather than EXPECT, because the loop below indexes both entries and a shorter list
    // would be read past its end.
    ASSERT_EQ(models.size(), 2);
    const struct {
        const char *id, *name, *detail, *fileName;
        qint64 byteCount;
        const char *sha256, *sizeLabel;
    } expected[] = {
        {"tiny", "Fast", "Smaller download. Good for quick notes.", "ggml-tiny.bin", 77691713,
         "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21", "77.7 MB"},
        {"base", "Balanced", "Larger model. May improve accuracy.", "ggml-base.bin", 147951465,
         "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", "148.0 MB"},
    };
    for (int index = 0; index < 2; ++index) {
        const LocalModelDownload &model = models[index];
        EXPECT_EQ(model.id, QLatin1String(expected[index].id));
        EXPECT_EQ(model.name, QLatin1String(expected[index].name));
        EXPECT_EQ(model.detail, QLatin1String(expected[index].detail));
        EXPECT_EQ(model.fileName, QLatin1String(expected[index].fileName));
        EXPECT_EQ(model.byteCount, expected[index].byteCount);
        EXPECT_EQ(model.sha256, QLatin1String(expected[index].sha256));
        // Sizes are decimal megabytes rounded to one place: 77691713 bytes give 77.7, and
        // 147951465 give 148.0 with the zero kept.
        EXPECT_EQ(model.sizeLabel(), QLatin1String(expected[index].sizeLabel));
        // The revision is part of the address, so the link names one fixed state of the repository
        // and not a moving branch.
        EXPECT_EQ(model.source.toString(), QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/")
                                               + LocalModelCatalog::revision() + QLatin1Char('/') + model.fileName);
        // With the digest in front, a model whose contents change gets a new file name and does
        // not collide with the older file.
        EXPECT_EQ(model.installedName(), model.sha256 + QLatin1Char('-') + model.fileName);
    }
}

TEST(LocalModelCatalogTest, LinksNameThePinnedSources)
{
    EXPECT_EQ(LocalModelCatalog::sourceURL().toString(),
              QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/blob/5359861c739e955e79d9a303bcbc70fb988958b1/README.md"));
    // The licence is in another repository with a revision of its own, so just the end of the
    // address and the scheme are compared.
    EXPECT_TRUE(LocalModelCatalog::licenseURL().toString().endsWith(
        QStringLiteral("/whisper/blob/6e3be77e1a105e59086e3e21ff5f609fd6fa89a5/LICENSE")));
    EXPECT_EQ(LocalModelCatalog::licenseURL().scheme(), QStringLiteral("https"));
}

TEST(ModelDownloadPolicyTest, FollowsOnlyHttpsRedirectsToTheDownloadHostsWithoutCredentials)
{
    const ModelDownloadPolicy &policy = ModelDownloadPolicy::standard();
    EXPECT_EQ(policy.host(), QStringLiteral("huggingface.co"));
    // Both suffixes start with a dot and therefore match names below the domain, not the bare
    // domain. That is why the table refuses hf.co itself.
    EXPECT_EQ(policy.contentDeliverySuffixes(), QStringList({QStringLiteral(".hf.co"), QStringLiteral(".xethub.hf.co")}));
    // The refused rows each miss by one thing: the scheme, an unknown host, the allowed name used
    // as a prefix or without a dot before it, a user name, a password, or no host. Upper case in
    // the host makes no difference, since host names ignore case.
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://huggingface.co/x", true},
        {"https://cdn-lfs.huggingface.co/x", true},
        {"https://HuggingFace.CO/x", true},
        {"https://cdn-lfs-us-1.hf.co/x", true},
        {"https://cas-bridge.xethub.hf.co/x", true},
        {"http://cdn-lfs.hf.co/x", false},
        {"ftp://huggingface.co/x", false},
        {"https://example.org/x", false},
        {"https://huggingface.co.example.org/x", false},
        {"https://evilhuggingface.co/x", false},
        {"https://hf.co/x", false},
        {"https://user@huggingface.co/x", false},
        {"https://:secret@cdn-lfs.hf.co/x", false},
        {"https:///x", false},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(policy.allowsRedirect(QUrl(QString::fromLatin1(entry.url))), entry.allowed) << entry.url;
}
