// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/models/FakeModelTransport.h>
#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisLocalIntegration/models/ModelInstallError.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

using InstallCase = ModelInstallState::Case;

// Returns the permission, setuid, setgid and sticky bits; the mask 07777 drops the file type that
// st_mode also carries. lstat is used so that a symbolic link would be judged itself and not its
// target. A failed lstat gives 0, which cannot match the 0600 or 0700 the tests expect, so a
// missing path fails them too.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Fixture around one installer, a fake transport and the bytes it serves. The members build on one
// another in declaration order: home gives directory, bytes give model, both give destination, and
// the installer takes directory and transport. Moving a member above one it uses would read an
// object not yet constructed.
class LocalModelInstallerTest : public ::testing::Test {
protected:
    LocalModelInstallerTest()
    {
        transport->bytes = bytes;
        // Takes a copy of the state at every signal, so tests can compare the whole sequence and
        // not just where it ended.
        QObject::connect(&installer, &LocalModelInstaller::stateChanged, [this] { states.append(installer.state()); });
    }

    // The first callback answers whether a file at the destination may be replaced and notes the
    // question; the second notes a finished install. Tests read from replaceAsked and
    // installedPaths which of the two ran, and for which path.
    void install(bool replaceAllowed = true)
    {
        installer.install(
            model,
            [this, replaceAllowed](const QString &path) {
                replaceAsked.append(path);
                return replaceAllowed;
            },
            [this](const QString &path) { installedPaths.append(path); });
    }

    bool settle() { return runUntil([this] { return installer.isWorkSettled(); }); }

    QStringList leftovers() const
    {
        // Staging files may be dot files, which entryList omits unless Hidden is given. The filter
        // matches ".download" anywhere in a name, and a directory that does not exist lists as
        // empty.
        return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".download"));
    }

    TemporaryHome home;
    QString directory = home.filePath(QStringLiteral("state/Models"));
    QByteArray bytes = modelBytes(300 * 1024);
    LocalModelDownload model = modelFor(bytes);
    QString destination = directory + QLatin1Char('/') + model.installedName();
    std::shared_ptr<FakeModelTransport> transport = std::make_shared<FakeModelTransport>();
    LocalModelInstaller installer{directory, transport};
    QList<ModelInstallState> states;
    QStringList replaceAsked;
    QStringList installedPaths;
};

TEST_F(LocalModelInstallerTest, DownloadsVerifiesAndInstallsPrivately)
{
    // Read before the install, because the test can tell a new revision only by comparing it with
    // the old one.
    const QUuid revision = installer.installedRevision();
    install();
    ASSERT_TRUE(settle());

    EXPECT_EQ(installer.state(), ModelInstallState::installed(model.id, destination));
    EXPECT_NE(installer.installedRevision(), revision);
    EXPECT_EQ(installedPaths, QStringList{destination});
    // The replace question is expected even though no file was in place yet.
    EXPECT_EQ(replaceAsked, QStringList{destination});
    EXPECT_EQ(readFile(destination), bytes);
    EXPECT_EQ(modeOf(destination), 0600);
    EXPECT_EQ(modeOf(directory), 0700);
    EXPECT_TRUE(leftovers().isEmpty());

    // Progress only grows, ends at the total, and is followed by the verification.
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), ModelInstallState::downloading(model.id, 0, model.byteCount));
    qint64 received = 0;
    int index = 0;
    // Walks the leading run of downloading states and leaves index at the first state of another
    // kind. With five of them index is 5, and the size check below then requires exactly seven
    // states: verifying and installed follow and nothing else.
    for (; index < states.size() && states[index].stateCase() == InstallCase::downloading; ++index) {
        EXPECT_GE(states[index].received(), received);
        received = states[index].received();
    }
    EXPECT_EQ(received, model.byteCount);
    ASSERT_EQ(states.size(), index + 2);
    EXPECT_EQ(states[index], ModelInstallState::verifying(model.id));
    EXPECT_EQ(states[index + 1].stateCase(), InstallCase::installed);
}

// An intact file ends the install without a transport call and without the replace question, since
// nothing is replaced. The expected states go straight from downloading at 0 to installed, with no
// verifying between them. The revision still changes and the installed callback still runs, as
// after a download.
TEST_F(LocalModelInstallerTest, AVerifiedCopyInPlaceIsReusedWithoutARequest)
{
    QDir().mkpath(directory);
    writeFile(destination, bytes);
    const QUuid revision = installer.installedRevision();
    install();
    ASSERT_TRUE(settle());

    EXPECT_EQ(states, (QList<ModelInstallState>{ModelInstallState::downloading(model.id, 0, model.byteCount),
                                                ModelInstallState::installed(model.id, destination)}));
    EXPECT_NE(installer.installedRevision(), revision);
    EXPECT_EQ(installedPaths, QStringList{destination});
    EXPECT_TRUE(replaceAsked.isEmpty());
    EXPECT_EQ(transport->calls, 0);
}

TEST_F(LocalModelInstallerTest, ATruncatedCopyIsRepairedOnlyWhenReplacingIsAllowed)
{
    QDir().mkpath(directory);
    const QByteArray truncated = bytes.left(1000);
    writeFile(destination, truncated);

    // The refusal has to leave the 1000 old bytes as they were. The two transport calls expected
    // at the end show that this refused install made its request as well; it did not stop at the
    // damaged file.
    install(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(installer.state(), ModelInstallState::failed(
                                     QStringLiteral("Finish recording before repairing this model, then try again.")));
    EXPECT_EQ(readFile(destination), truncated);
    EXPECT_TRUE(installedPaths.isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());

    install(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(installer.state(), ModelInstallState::installed(model.id, destination));
    EXPECT_EQ(readFile(destination), bytes);
    EXPECT_EQ(transport->calls, 2);
}

TEST_F(LocalModelInstallerTest, FailuresShowTheirSentenceAndLeaveNothingBehind)
{
    // Each row is what the transport serves or throws, and the sentence the user gets. The wrong
    // digest row keeps the expected size, so that the size check cannot be what rejects it. The
    // timed out row throws an error that is not a ModelInstallError and gets the general sentence.
    const struct {
        const char *name;
        QByteArray served;
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {"wrong digest", modelBytes(bytes.size(), 'x'), nullptr,
         QStringLiteral("The model failed its integrity check. It was not installed; try downloading again.")},
        {"short file", bytes.left(10), nullptr,
         QStringLiteral("The downloaded model did not match its expected size. It was not installed.")},
        {"refused response", bytes, std::make_exception_ptr(ModelInstallError(ModelInstallError::Case::invalidResponse)),
         QStringLiteral("The model download was unavailable. Try again when connected.")},
        {"timed out", bytes, std::make_exception_ptr(HttpTransferError(HttpTransferError::Case::timedOut)),
         ModelInstallError::generalFailureSentence()},
    };
    for (const auto &entry : cases) {
        // Both fields are set on each pass, as the transport is shared and an error left from the
        // row before would hide this row's bytes.
        transport->bytes = entry.served;
        transport->error = entry.error;
        install();
        ASSERT_TRUE(settle()) << entry.name;
        EXPECT_EQ(installer.state(), ModelInstallState::failed(entry.message)) << entry.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << entry.name;
        EXPECT_TRUE(leftovers().isEmpty()) << entry.name;
    }
    EXPECT_TRUE(installedPaths.isEmpty());
    // Pins the wording itself; the row above compares the general sentence with the same function
    // and would accept a changed text.
    EXPECT_EQ(ModelInstallError::generalFailureSentence(),
              QStringLiteral("The model could not be installed. Check your connection and available disk space, then retry."));
}

TEST_F(LocalModelInstallerTest, ASecondInstallWhileOneRunsChangesNothing)
{
    transport->held = true;
    install();
    // The second install must arrive while the first is inside the transport, so the test waits
    // for the call and not just for the state.
    ASSERT_TRUE(runUntil([this] { return transport->calls == 1; }));
    const QList<ModelInstallState> before = states;
    install();
    EXPECT_EQ(states, before);
    transport->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(transport->calls, 1);
    EXPECT_EQ(installedPaths.size(), 1);
}

TEST_F(LocalModelInstallerTest, CancelIsIdleAtOnceAndTheAbandonedInstallPublishesNothing)
{
    transport->held = true;
    install();
    ASSERT_TRUE(runUntil([this] { return transport->calls == 1; }));
    // Noted before the cancel, to check later that this very file is gone and not just that some
    // staging file is.
    const QString abandonedStaging = transport->destinations.first();
    EXPECT_TRUE(QFileInfo::exists(abandonedStaging));

    installer.cancel();
    EXPECT_EQ(installer.state(), ModelInstallState::idle());
    // Idle is what the user sees; settled also counts the abandoned work, which is still held in
    // the transport.
    EXPECT_FALSE(installer.isWorkSettled());

    // A new install starts at once, beside the abandoned one.
    install();
    EXPECT_EQ(installer.state(), ModelInstallState::downloading(model.id, 0, model.byteCount));
    ASSERT_TRUE(runUntil([this] { return transport->calls == 2; }));

    // Lets both held downloads go on. One installed path at the end means that the abandoned one
    // reported nothing, although its transport call was released too.
    transport->release();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFileInfo::exists(abandonedStaging));
    EXPECT_EQ(installer.state(), ModelInstallState::installed(model.id, destination));
    EXPECT_EQ(installedPaths.size(), 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(LocalModelInstallerTest, AReaderDuringAReplacementAlwaysFindsAWholeModel)
{
    QDir().mkpath(directory);
    // Same length as the new model but other content, so a file mixed from both would equal
    // neither and be counted.
    const QByteArray old = modelBytes(bytes.size(), 'o');
    writeFile(destination, old);
    std::atomic<bool> stop = false;
    std::atomic<int> partial = 0;
    std::thread reader([&] {
        while (!stop) {
            const QByteArray seen = readFile(destination);
            if (seen != old && seen != bytes)
                ++partial;
        }
    });
    install();
    // Kept in a variable instead of asserted here: a failed ASSERT returns at once, and destroying
    // a std::thread that was not joined ends the process. The stop flag must be set before the
    // join, or the reader would loop on and the join would not return.
    const bool settled = settle();
    stop = true;
    reader.join();
    ASSERT_TRUE(settled);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(readFile(destination), bytes);
}

} // namespace
