// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/update/FeedUpdater.h>
#include <QuorvantisPlatform/update/UpdateInstaller.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/StandInCopy.h>
#include <tests/support/TestCertificates.h>
#include <tests/support/TestSigningKey.h>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace UpdateInstallerTest {

const QByteArray kArchivePath = "/Quorvantis-2.0.AppImage";

// A newer copy served over TLS with the tests' authority, signed with a key made for the test,
// and an installer for the stand-in copy that verifies with that key.
struct InstallFixture {
    // The body runs after all members exist, so the server already has its URL and the key can
    // sign.
    InstallFixture()
    {
        // Large enough to arrive in several pieces.
        archive = StandInCopy::script("2.0") + "# " + QByteArray(512 * 1024, 'n') + "\n";
        // Length and signature are taken from the very bytes that are served. A failure case
        // alters one side, the item or the server's answer, to make them disagree.
        item.version = QVersionNumber(2, 0);
        item.versionString = u"2.0"_s;
        item.archiveURL = QUrl(server.url(QString::fromLatin1(kArchivePath)));
        item.length = archive.size();
        item.signature = key.sign(archive);
        server.answer(kArchivePath, 200, archive, {{"Content-Type", "application/octet-stream"}});
    }

    HttpRequest request() const
    {
        HttpRequest request;
        request.url = item.archiveURL;
        request.allowsRedirect = FeedUpdater::redirectRule();
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        request.cancellation = cancellation.token();
        return request;
    }

    // Starts the installation; `mayReplace` answers the last question, yes when not given.
    QFuture<void> start(UpdateInstaller::ReplacementQuestion mayReplace = {})
    {
        // An empty optional means the replacement may go ahead; an error in it refuses the
        // replacement and becomes the outcome of the installation.
        if (!mayReplace)
            mayReplace = [] { return std::optional<UpdaterError>(); };
        // The future lets a caller act while the installation runs and collect its result later
        // through outcome().
        return SharedTask<void>(installer.install(request(), item, std::move(mayReplace))).future();
    }

    // Installs to the end: nothing when it succeeded, else what it threw.
    std::exception_ptr install(UpdateInstaller::ReplacementQuestion mayReplace = {})
    {
        return outcome(start(std::move(mayReplace)));
    }

    static std::exception_ptr outcome(QFuture<void> installing)
    {
        EXPECT_TRUE(runUntil([&] { return installing.isFinished(); }, std::chrono::seconds(20)));
        try {
            // The future has finished by now if the wait above succeeded; this call is made
            // because it rethrows the exception stored in the future.
            installing.waitForFinished();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Members are built in this order, and the installer takes the client, the copy's path and the
    // public key, so those have to stay above it. Destruction runs the other way, so the installer
    // goes before what it was built from.
    FakeScheduler scheduler;
    HttpClient client {scheduler};
    HttpStandIn server {&TestCertificates::shared().serverConfiguration};
    TestSigningKey key;
    StandInCopy copy;
    UpdateInstaller installer {client, copy.path(), key.publicKey()};
    QByteArray archive;
    UpdateItem item;
    CancellationSource cancellation;
};

// The updater's own failure, or the refusal with `description`.
bool isFailure(const std::exception_ptr &thrown, const QString &description = {})
{
    try {
        // A null pointer means the installation succeeded; nothing is rethrown and the function
        // falls through to false.
        if (thrown)
            std::rethrow_exception(thrown);
    } catch (const UpdaterError &error) {
        // With a description given, the text alone decides, so an error of another domain can
        // match. Without one, the domain and the code must both be the updater's own.
        if (!description.isEmpty())
            return error.description() == description;
        return error.domain() == UpdaterError::updaterDomain && error.errorCode() == UpdaterError::failed;
    } catch (...) {
    }
    return false;
}

bool isCancellation(const std::exception_ptr &thrown)
{
    try {
        if (thrown)
            std::rethrow_exception(thrown);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
    }
    return false;
}

void setFolderMode(const StandInCopy &copy, mode_t mode)
{
    // A failed assertion here returns from this helper alone; the calling test goes on with the
    // failure recorded.
    ASSERT_EQ(::chmod(QFile::encodeName(copy.folder()).constData(), mode), 0);
}

TEST(UpdateInstaller, ASignedArchiveReplacesTheCopyKeepingItsMode)
{
    InstallFixture fixture;
    // Read before the installation, since the new file is staged with mode 0600 and would
    // otherwise bring that mode along.
    const int mode = fixture.copy.mode();
    int questions = 0;
    // The question is the one moment when the complete staging file and the old copy exist side by
    // side, so both are inspected from inside it.
    const std::exception_ptr thrown = fixture.install([&]() -> std::optional<UpdaterError> {
        ++questions;
        EXPECT_EQ(fixture.copy.bytes(), StandInCopy::script("1.0.0")) << "asked before the copy changes";
        const QStringList staging = fixture.copy.strays();
        EXPECT_EQ(staging.size(), 1);
        // EXPECT_EQ does not stop the lambda, so first() needs this guard against an empty list.
        if (!staging.isEmpty()) {
            EXPECT_EQ(fileMode(fixture.copy.folder() + u'/' + staging.first()), 0600) << "private while it is staged";
            EXPECT_EQ(QFileInfo(fixture.copy.folder() + u'/' + staging.first()).size(), fixture.archive.size());
        }
        return std::nullopt;
    });
    EXPECT_FALSE(thrown);
    // Without this count, an installer that never asked would skip the checks inside the lambda
    // and still pass.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(fixture.copy.bytes(), fixture.archive);
    EXPECT_EQ(fixture.copy.mode(), mode);
    EXPECT_TRUE(fixture.copy.strays().isEmpty());
    ASSERT_EQ(fixture.server.requests().size(), 1);
    EXPECT_TRUE(fixture.server.requests().first().tls);
}

TEST(UpdateInstaller, EveryFailureLeavesTheCopyAsItWasAndNoStagingFile)
{
    // Its domain is not the updater's, so the refused case shows that the error given as the
    // answer comes out with its own description, not replaced by the general failure.
    const UpdaterError busy(u"ProductUpdateError"_s, 0,
                            u"Finish recording and wait for current work to complete before updating or quitting."_s);
    struct Case {
        const char *name;
        // Changes what is served or announced.
        std::function<void(InstallFixture &)> arrange = {};
        // Answers the question before the replacement; yes when not given.
        std::function<std::optional<UpdaterError>(InstallFixture &)> mayReplace = {};
        // Runs while the installation is under way.
        std::function<void(InstallFixture &)> meanwhile = {};
        enum { failed, refused, cancelled } ending = failed;
        // Needs folder permissions to bind, which they do not for the superuser.
        bool needsPermissions = false;
    };
    // Designated initializers must follow the order in which Case declares its fields, so a new
    // field has to be written at the matching place in each row that uses it.
    const Case cases[] = {
        {.name = "one byte of the archive changed",
         .arrange =
             [](InstallFixture &f) {
                 // The length stays as announced, so the size gives nothing away and the signature
                 // has to catch the change.
                 QByteArray changed = f.archive;
                 changed[changed.size() / 2] = 'x';
                 f.server.answer(kArchivePath, 200, changed);
             }},
        {.name = "no signature in the item", .arrange = [](InstallFixture &f) { f.item.signature.clear(); }},
        {.name = "signed with another key",
         .arrange =
             [](InstallFixture &f) {
                 // A valid signature over the right bytes, but by a key the installer was not
                 // given.
                 const TestSigningKey other;
                 f.item.signature = other.sign(f.archive);
             }},
        {.name = "the body is shorter than announced", .arrange = [](InstallFixture &f) { f.item.length += 1; }},
        {.name = "the body is declared longer than announced", .arrange = [](InstallFixture &f) { f.item.length -= 1; }},
        {.name = "an undeclared longer body stops at the announced length",
         .arrange =
             [](InstallFixture &f) {
                 // Without a Content-Length the body ends when the connection closes, so the four
                 // extra bytes can be noticed just by counting what arrives.
                 f.server.answerRaw(kArchivePath, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + f.archive + "more");
             }},
        {.name = "the connection dropped mid-body",
         .arrange =
             [](InstallFixture &f) {
                 // The header promises the full size and half of it follows, so the connection
                 // closes before the declared length is reached.
                 f.server.answerRaw(kArchivePath, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(f.archive.size())
                                                      + "\r\nConnection: close\r\n\r\n" + f.archive.left(f.archive.size() / 2));
             }},
        {.name = "the archive is not found",
         .arrange = [](InstallFixture &f) { f.server.answer(kArchivePath, 404, "{}"); }},
        {.name = "the archive is redirected to http",
         .arrange =
             [](InstallFixture &f) {
                 // The target is the same server with the scheme changed from https to http, which
                 // puts the request's redirect rule to the test.
                 f.server.answerRaw(kArchivePath, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: "
                                                      + f.server.url(u"/plain"_s).replace(u"https:"_s, u"http:"_s).toLatin1()
                                                      + "\r\nConnection: close\r\n\r\n");
             }},
        {.name = "the folder made read-only before the rename",
         .mayReplace =
             [](InstallFixture &f) -> std::optional<UpdaterError> {
                 // The archive is fully staged when the question is asked. Mode 0555 then takes
                 // away the write permission on the folder that both renaming and removing a file
                 // in it need.
                 setFolderMode(f.copy, 0555);
                 return std::nullopt;
             },
         .needsPermissions = true},
        {.name = "cancelled during the download",
         .arrange =
             [](InstallFixture &f) {
                 // Half of the declared length is sent, so the download cannot complete before the
                 // cancellation arrives.
                 f.server.answerRaw(kArchivePath,
                                    "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(f.archive.size())
                                        + "\r\n\r\n" + f.archive.left(f.archive.size() / 2),
                                    true);
             },
         .meanwhile =
             [](InstallFixture &f) {
                 // Once part of the archive is on disk.
                 ASSERT_TRUE(runUntil([&] {
                     const QStringList staging = f.copy.strays();
                     // A size above zero proves that writing has begun, so the cancellation has a
                     // partly written file to clean up. A new QFileInfo is made for each poll
                     // because one object may cache the size.
                     return !staging.isEmpty() && QFileInfo(f.copy.folder() + u'/' + staging.first()).size() > 0;
                 }, std::chrono::seconds(10)));
                 f.cancellation.cancel();
             },
         .ending = Case::cancelled},
        {.name = "a recording started before the replacement",
         .mayReplace = [&](InstallFixture &) -> std::optional<UpdaterError> { return busy; },
         .ending = Case::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0)
            continue;   // the superuser writes into a read-only folder all the same
        InstallFixture fixture;
        // Taken before anything is arranged, to compare with the copy after the failure.
        const QByteArray before = fixture.copy.bytes();
        const int mode = fixture.copy.mode();
        if (c.arrange)
            c.arrange(fixture);
        // The lambda refers to the case and the fixture, which both outlive the installation
        // because outcome() waits for it within this pass of the loop. An empty question makes
        // start() supply the yes.
        QFuture<void> installing = fixture.start(c.mayReplace ? [&] { return c.mayReplace(fixture); }
                                                              : UpdateInstaller::ReplacementQuestion());
        if (c.meanwhile)
            c.meanwhile(fixture);
        const std::exception_ptr thrown = InstallFixture::outcome(installing);
        // Gives the folder its write permission back before the checks, so that the files in it
        // can be removed again after the read-only case.
        setFolderMode(fixture.copy, 0700);
        switch (c.ending) {
        case Case::failed:
            EXPECT_TRUE(isFailure(thrown));
            break;
        case Case::refused:
            // Comparing the description tells the refusal apart from an ordinary update failure.
            EXPECT_TRUE(isFailure(thrown, busy.description()));
            break;
        case Case::cancelled:
            EXPECT_TRUE(isCancellation(thrown));
            break;
        }
        EXPECT_EQ(fixture.copy.bytes(), before);
        EXPECT_EQ(fixture.copy.mode(), mode);
        if (c.needsPermissions) {
            // Nor could the staging file be removed from the read-only folder: it is left as a
            // killed update's would be, for the next installation to remove once it is stale.
            EXPECT_EQ(fixture.copy.strays().size(), 1);
        } else {
            EXPECT_EQ(fixture.copy.strays(), QStringList());
        }
    }
}

TEST(UpdateInstaller, AStaleStagingFileOfAKilledUpdateIsRemovedByTheNextInstallation)
{
    InstallFixture fixture;
    // Both names are the copy's path with ".tmp-" and sixteen hexadecimal digits, and both files
    // hold the same partial bytes, so age is what sets them apart.
    const QString stale = fixture.copy.path() + u".tmp-00000000000000aa"_s;
    const QString live = fixture.copy.path() + u".tmp-00000000000000bb"_s;
    for (const QString &path : {stale, live}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture.archive.left(100));
    }
    // Access and modification time both go 61 seconds back, one second past a minute, while the
    // other file keeps the time of its writing.
    const struct utimbuf minuteAgo { ::time(nullptr) - 61, ::time(nullptr) - 61 };
    ASSERT_EQ(::utime(QFile::encodeName(stale).constData(), &minuteAgo), 0);

    // A null exception pointer converts to false, so this expects success.
    EXPECT_FALSE(fixture.install());
    EXPECT_EQ(fixture.copy.bytes(), fixture.archive);
    EXPECT_EQ(fixture.copy.strays(), QStringList {QFileInfo(live).fileName()}) << "another update may still write it";
}

}
