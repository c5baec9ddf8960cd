// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisLocalIntegration/models/ModelInstallError.h>

#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using InstallErrorCase = ModelInstallError::Case;

// The case verification failed with, or none when it passed.
std::optional<InstallErrorCase> verifyOutcome(const QString &path, const LocalModelDownload &model)
{
    // Turns only ModelInstallError into a value. Another exception, such as a cancellation, passes
    // through and fails the calling test instead of looking like an outcome.
    try {
        LocalModelInstaller::verify(path, model);
        return std::nullopt;
    } catch (const ModelInstallError &error) {
        return error.errorCase();
    }
}

} // namespace

TEST(LocalModelVerificationTest, ProvesSizeDigestAndTheFileItself)
{
    TemporaryHome home;
    // The odd 17 bytes keep the size, 3145745, from being a multiple of a power-of-two block, so
    // reading in such blocks ends with a partial one.
    const QByteArray bytes = modelBytes(3 * 1024 * 1024 + 17);
    const LocalModelDownload model = modelFor(bytes);
    const QString path = home.filePath(QStringLiteral("model.bin"));
    writeFile(path, bytes);
    // One byte less and one byte more, to show that the size must match exactly in both
    // directions.
    writeFile(home.filePath(QStringLiteral("short.bin")), bytes.left(bytes.size() - 1));
    writeFile(home.filePath(QStringLiteral("long.bin")), bytes + "x");
    QByteArray flipped = bytes;
    // Flips the lowest bit of one byte just past the first MiB. The size stays right, so only the
    // digest can notice.
    flipped[1024 * 1024 + 5] = char(flipped[1024 * 1024 + 5] ^ 1);
    writeFile(home.filePath(QStringLiteral("flipped.bin")), flipped);
    ASSERT_TRUE(QFile::link(path, home.filePath(QStringLiteral("link.bin"))));

    LocalModelDownload upperCase = model;
    // The same digest in other letters: the comparison is case-sensitive, and an upper-case digest
    // is refused as a mismatch.
    upperCase.sha256 = model.sha256.toUpper();
    LocalModelDownload empty = model;
    empty.byteCount = 0;
    LocalModelDownload huge = model;
    huge.byteCount = 6'000'000'001;

    // The link row points to the intact file, so it is refused for being a link and not for its
    // content. A missing file shares its case, while a folder and a relative path are reported
    // like a wrong size.
    const struct {
        const char *name;
        QString path;
        LocalModelDownload model;
        std::optional<InstallErrorCase> outcome;
    } cases[] = {
        {"intact", path, model, std::nullopt},
        {"truncated", home.filePath(QStringLiteral("short.bin")), model, InstallErrorCase::tooLarge},
        {"extra byte", home.filePath(QStringLiteral("long.bin")), model, InstallErrorCase::tooLarge},
        {"one bit changed", home.filePath(QStringLiteral("flipped.bin")), model, InstallErrorCase::checksum},
        {"upper-case digest", path, upperCase, InstallErrorCase::checksum},
        {"no bytes expected", path, empty, InstallErrorCase::tooLarge},
        {"above the largest model", path, huge, InstallErrorCase::tooLarge},
        {"symbolic link", home.filePath(QStringLiteral("link.bin")), model, InstallErrorCase::invalidResponse},
        {"missing", home.filePath(QStringLiteral("missing.bin")), model, InstallErrorCase::invalidResponse},
        {"a folder", home.path(), model, InstallErrorCase::tooLarge},
        {"relative path", QStringLiteral("model.bin"), model, InstallErrorCase::tooLarge},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the name says which row failed.
    for (const auto &entry : cases)
        EXPECT_EQ(verifyOutcome(entry.path, entry.model), entry.outcome) << entry.name;
}

TEST(LocalModelVerificationTest, ACancelledVerificationReadsNothing)
{
    TemporaryHome home;
    const QByteArray bytes = modelBytes(4096);
    const QString path = home.filePath(QStringLiteral("model.bin"));
    writeFile(path, bytes);
    CancellationSource cancellation;
    cancellation.cancel();
    // The file is intact and would pass, so the cancelled token alone causes the throw. It has to
    // surface as CancellationError, which callers can tell from a failed verification.
    EXPECT_THROW(LocalModelInstaller::verify(path, modelFor(bytes), cancellation.token()), CancellationError);
}
