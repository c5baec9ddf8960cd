// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/update/FeedUpdater.h>
#include <QuorvantisPlatform/update/SoftwareUpdaterDelegate.h>
#include <QuorvantisPlatform/update/UpdateUserDriver.h>
#include <QuorvantisPlatform/update/UpdaterSettings.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/StandInCopy.h>
#include <tests/support/TestCertificates.h>
#include <tests/support/TestSigningKey.h>
#include <tests/support/UpdateFeedXml.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace FeedUpdaterTest {

// Writes down every question and report in order, and answers as the test says.
class RecordingDelegate final : public SoftwareUpdaterDelegate {
public:
    QString feedURLString() override
    {
        calls.append(u"feed"_s);
        return feedURL;
    }
    QSet<QString> allowedChannels() override
    {
        calls.append(u"channels"_s);
        return {};
    }
    QStringList allowedSystemProfileKeys() override
    {
        calls.append(u"profile"_s);
        return {};
    }
    std::optional<UpdaterError> mayPerformUpdateCheck() override
    {
        calls.append(u"may check"_s);
        return refusal;
    }
    // The question is counted before it is compared, so counting starts at 1. With
    // refusesProceedFrom at 2, the first question falls through to `refusal` and the second gets
    // "busy".
    std::optional<UpdaterError> shouldProceedWithUpdate(const UpdateItem &) override
    {
        calls.append(u"proceed"_s);
        if (++proceedQuestions >= refusesProceedFrom)
            return UpdaterError(u"ProductUpdateError"_s, 0, u"busy"_s);
        return refusal;
    }
    void didFindValidUpdate(const UpdateItem &item) override
    {
        calls.append(u"found "_s + item.versionString);
        found = item;
    }
    void didNotFindUpdate() override { calls.append(u"not found"_s); }
    void userDidMakeChoice(UpdateChoice, const UpdateItem &) override { calls.append(u"choice"_s); }
    // Returning true holds the relaunch back. The function is kept, so that a test decides when to
    // call it, and may call it twice.
    bool shouldPostponeRelaunch(const UpdateItem &, std::function<void()> install) override
    {
        calls.append(u"postpone"_s);
        postponed = std::move(install);
        return true;
    }
    void didFinishUpdateCycle(const std::optional<UpdaterError> &error) override
    {
        calls.append(u"finished"_s);
        finished.append(error);
    }

    QString feedURL;
    // Answers both the question before a check and the one before proceeding. While it is empty,
    // both are allowed.
    std::optional<UpdaterError> refusal;
    // The proceed question from which on it is refused, as a recording started meanwhile does.
    int refusesProceedFrom = std::numeric_limits<int>::max();
    int proceedQuestions = 0;
    // Empty until the updater asks to postpone, which lets a test wait for that moment by testing
    // it as a bool.
    std::function<void()> postponed;
    QStringList calls;
    std::optional<UpdateItem> found;
    // One entry per finished cycle, where an empty one means an end without an error. Tests
    // compare its size to tell a new end from earlier ones.
    QList<std::optional<UpdaterError>> finished;
};

// Answers every found update with `choice`.
class ScriptedUserDriver final : public UpdateUserDriver {
public:
    // The answer is given before this returns. onShow runs ahead of it, so it sees the state as it
    // was before the choice was made.
    void showUpdateFound(const UpdateItem &item, std::function<void(UpdateChoice)> reply) override
    {
        shown.append(item.versionString);
        if (onShow)
            onShow();
        reply(choice);
    }
    UpdateChoice choice = UpdateChoice::dismiss;
    std::function<void()> onShow;
    QStringList shown;
};

// A feed server over TLS with the tests' authority, a key pair, the running copy's file in a
// folder of the user, and an updater of version 1.0.0 over them on virtual time.
struct FeedFixture {
    // The members are built before this body runs, so the server can already give its address. The
    // copy is left empty, since the tests on this fixture alone do not install over it.
    FeedFixture()
    {
        delegate.feedURL = server.url(u"/feed.xml"_s);
        QFile copy(copyPath());
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
    }

    QString copyPath() const { return home.filePath(u"Quorvantis.AppImage"_s); }
    QString stateDirectory() const { return home.filePath(u"state"_s); }

    // The copy and the user are parameters so that a test can pass ones that start() rejects. The
    // updater is returned without being started, and it must not outlive the fixture, whose
    // members it is given by address.
    std::unique_ptr<FeedUpdater> makeUpdater(const QString &copy, uid_t user)
    {
        // A relaunch is just written down, so no process is started and a test can count the calls
        // and check the path.
        const auto relaunch = [this](const QString &path) { relaunched.append(path); };
        return std::make_unique<FeedUpdater>(
            FeedUpdater::Configuration {
                .scheduler = &scheduler,
                .stateDirectory = stateDirectory(),
                .runningVersion = QVersionNumber(1, 0, 0),
                .copyPath = copy,
                .user = user,
                .userDriver = &userDriver,
                .loopbackAuthorities = {TestCertificates::shared().authority},
                .relaunch = relaunch,
            },
            delegate, key.publicKey());
    }

    // Each call makes a new updater over the same state directory, so a second call acts as
    // another run of the application. The assignment destroys the earlier updater before the new
    // one starts.
    FeedUpdater &started()
    {
        updater = makeUpdater(copyPath(), ::getuid());
        updater->start();
        return *updater;
    }

    // Serves `feed` at `path` and its signature by `signer` beside it.
    void publish(const QByteArray &feed, const QByteArray &path = "/feed.xml", const TestSigningKey *signer = nullptr)
    {
        server.answer(path, 200, feed);
        // The signature is detached: it is taken over the exact feed bytes and served as base64
        // text with a line end, at the feed's path plus ".sig". Without a signer the fixture's own
        // key is used.
        server.answer(path + ".sig", 200, (signer ? signer : &key)->sign(feed).toBase64() + "\n");
    }

    // Requests for `from` are sent to `to` (a path of the server, or an absolute address).
    void redirect(const QByteArray &from, const QString &to)
    {
        // An address that does not begin with a slash is sent unchanged, which lets a test
        // redirect to another scheme.
        const QByteArray location = (to.startsWith(u'/') ? server.url(to) : to).toLatin1();
        server.answerRaw(from, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + location
                                   + "\r\nConnection: close\r\n\r\n");
    }

    // Runs one cycle the user asked for to its end.
    void checkByUser()
    {
        // The count is taken before the check begins, because a refused check can end inside the
        // call. Waiting for a list that is not empty would return at once on a second cycle.
        const qsizetype before = delegate.finished.size();
        updater->checkForUpdates();
        ASSERT_TRUE(runUntil([&] { return delegate.finished.size() > before; }));
    }

    // The domain is compared as well as the code, so a refusal by the delegate, which carries its
    // own domain, does not count as a failure of the updater. An empty error is not a failure
    // either.
    static bool failed(const std::optional<UpdaterError> &error)
    {
        return error && error->errorCode() == UpdaterError::failed && error->domain() == UpdaterError::updaterDomain;
    }

    FakeScheduler scheduler;
    HttpStandIn server {&TestCertificates::shared().serverConfiguration};
    TestSigningKey key;
    QTemporaryDir home;
    RecordingDelegate delegate;
    ScriptedUserDriver userDriver;
    // Declared after the scheduler, the server, the delegate and the user driver, so it is
    // destroyed before them.
    std::unique_ptr<FeedUpdater> updater;
    QStringList relaunched;
};

TEST(FeedUpdaterTest, TheNewestSignedReleaseAboveTheRunningVersionIsOffered)
{
    FeedFixture fixture;
    const QByteArray archiveSignature = fixture.key.sign("archive");
    // 0.9 is below the running 1.0.0, and 3.0 is on the beta channel, which the delegate does not
    // allow. Of the other two, 1.10 wins because its second number, 10, is above 2; compared as
    // text, 1.2.0 would win.
    fixture.publish(updateFeedXml({updateItemXml(u"0.9"_s, archiveSignature), updateItemXml(u"1.10"_s, archiveSignature),
                                   updateItemXml(u"1.2.0"_s, archiveSignature),
                                   updateItemXml(u"3.0"_s, archiveSignature, u"beta"_s)}));
    fixture.started();
    EXPECT_TRUE(fixture.updater->canCheckForUpdates());
    fixture.checkByUser();

    // The default choice is to dismiss, so the cycle ends after the choice, with no question about
    // proceeding and no archive request.
    EXPECT_EQ(fixture.delegate.calls, (QStringList {u"may check"_s, u"feed"_s, u"channels"_s, u"profile"_s,
                                                    u"found 1.10"_s, u"choice"_s, u"finished"_s}));
    ASSERT_TRUE(fixture.delegate.found);
    EXPECT_EQ(fixture.delegate.found->archiveURL, QUrl(u"https://downloads.example.test/Quorvantis-1.10.AppImage"_s));
    EXPECT_EQ(fixture.delegate.found->length, 1024);
    EXPECT_EQ(fixture.delegate.found->signature, archiveSignature);
    EXPECT_EQ(fixture.userDriver.shown, QStringList {u"1.10"_s});
    EXPECT_EQ(fixture.delegate.finished.last(), std::nullopt) << "dismissed";
    EXPECT_TRUE(fixture.updater->canCheckForUpdates());

    // Only the signature and the feed were asked for, with nothing about this computer.
    ASSERT_EQ(fixture.server.requests().size(), 2);
    // The signature is requested before the feed, so the order of these two entries matters.
    EXPECT_EQ(fixture.server.requests()[0].target, "/feed.xml.sig");
    EXPECT_EQ(fixture.server.requests()[1].target, "/feed.xml");
    for (const HttpStandIn::Request &request : fixture.server.requests()) {
        EXPECT_TRUE(request.tls);
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST(FeedUpdaterTest, TheRunningVersionIsNoUpdate)
{
    FeedFixture fixture;
    // The item equals the running version, so it is not offered: a release has to be strictly
    // newer. The cycle then ends with the noUpdateFound error, unlike a dismissed update, which
    // ends with none.
    fixture.publish(updateFeedXml({updateItemXml(u"1.0.0"_s, fixture.key.sign("archive"))}));
    fixture.started();
    fixture.checkByUser();
    EXPECT_TRUE(fixture.delegate.calls.contains(u"not found"_s));
    ASSERT_TRUE(fixture.delegate.finished.last());
    EXPECT_EQ(fixture.delegate.finished.last()->domain(), UpdaterError::updaterDomain);
    EXPECT_EQ(fixture.delegate.finished.last()->errorCode(), UpdaterError::noUpdateFound);
    EXPECT_TRUE(fixture.userDriver.shown.isEmpty());
}

TEST(FeedUpdaterTest, AFeedThatIsNotSignedWithTheKeyOrCannotBeFetchedSafelyEndsFailed)
{
    // Version 2.0 is above the running one, so a feed accepted by mistake would show up as a found
    // update. The item's own signature is filler, since no case gets as far as the archive.
    const QByteArray feed = updateFeedXml({updateItemXml(u"2.0"_s, QByteArray(64, 'x'))});
    struct Case {
        const char *name;
        std::function<void(FeedFixture &)> serve;
    };
    const Case cases[] = {
        {"signature of other bytes",
         [&](FeedFixture &fixture) {
             fixture.server.answer("/feed.xml", 200, feed);
             // The right key signs here, but over one extra space, so the signature is well formed
             // and does not match the served feed.
             fixture.server.answer("/feed.xml.sig", 200, fixture.key.sign(feed + " ").toBase64());
         }},
        {"signature missing",
         [&](FeedFixture &fixture) {
             fixture.server.answer("/feed.xml", 200, feed);
         }},
        {"signature not base64",
         [&](FeedFixture &fixture) {
             fixture.server.answer("/feed.xml", 200, feed);
             fixture.server.answer("/feed.xml.sig", 200, "not a signature");
         }},
        {"signed with another key",
         [&](FeedFixture &fixture) {
             const TestSigningKey other;
             fixture.publish(feed, "/feed.xml", &other);
         }},
        {"redirected to http",
         [&](FeedFixture &fixture) {
             fixture.publish(feed, "/signed.xml");
             fixture.redirect("/feed.xml.sig", fixture.server.url(u"/signed.xml.sig"_s).replace(u"https:"_s, u"http:"_s));
         }},
        {"a feed over 1 MiB",
         [&](FeedFixture &fixture) {
             QByteArray large = feed;
             // The padding is an XML comment inside the channel, so the feed stays well formed. It
             // is as long as the limit by itself, so the whole is over it. Signing comes after the
             // padding, which leaves the size as the one thing wrong.
             large.insert(large.indexOf("</channel>"), "<!--" + QByteArray(FeedUpdater::maximumFeedBytes, 'p') + "-->");
             fixture.publish(large);
         }},
        {"feed answered 404",
         [&](FeedFixture &fixture) {
             // The signature is valid and no answer is set for the feed itself, so the cycle fails
             // at the second request.
             fixture.server.answer("/feed.xml.sig", 200, fixture.key.sign(feed).toBase64());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps requests, answers and finished cycles from carrying
        // over. The answers are set before the updater starts.
        FeedFixture fixture;
        c.serve(fixture);
        fixture.started();
        fixture.checkByUser();
        EXPECT_TRUE(FeedFixture::failed(fixture.delegate.finished.last()));
        EXPECT_FALSE(fixture.delegate.found.has_value());
        // A failure must not be reported as being up to date.
        EXPECT_FALSE(fixture.delegate.calls.contains(u"not found"_s));
        EXPECT_TRUE(fixture.updater->canCheckForUpdates()) << "the cycle is over";
    }
}

TEST(FeedUpdaterTest, RedirectsAreFollowedOnlyToHttpsAndAtMostFiveTimes)
{
    // The returned function counts the hops it has allowed. The http address refused first uses up
    // none of them, since the full number of https hops is still allowed after it.
    const std::function<bool(const QUrl &)> allows = FeedUpdater::redirectRule();
    EXPECT_FALSE(allows(QUrl(u"http://downloads.example.test/feed.xml"_s)));
    for (int hop = 1; hop <= FeedUpdater::maximumRedirects; ++hop)
        EXPECT_TRUE(allows(QUrl(u"https://downloads.example.test/feed.xml"_s))) << hop;
    EXPECT_FALSE(allows(QUrl(u"https://downloads.example.test/feed.xml"_s))) << "the sixth";
    // A new rule starts from zero, so each request needs its own.
    EXPECT_TRUE(FeedUpdater::redirectRule()(QUrl(u"https://downloads.example.test/feed.xml"_s))) << "counted per request";
}

TEST(FeedUpdaterTest, ARefusedScheduledCheckIsNoCycleAndIsTriedAgainNextTime)
{
    FeedFixture fixture;
    fixture.publish(updateFeedXml({updateItemXml(u"2.0"_s, fixture.key.sign("archive"))}));
    fixture.delegate.refusal = UpdaterError(u"ProductUpdateError"_s, 0, u"busy"_s);
    fixture.started();
    EXPECT_TRUE(fixture.updater->automaticallyChecksForUpdates()) << "on by default";

    // Virtual time stops one second short of the first check, and the next step of one second
    // lands exactly on it. Together they show that the check comes neither early nor late.
    fixture.scheduler.advance(FeedUpdater::firstCheckDelay - 1s);
    EXPECT_TRUE(fixture.delegate.calls.isEmpty());
    fixture.scheduler.advance(1s);
    // The refusal comes before the feed address is even asked for, so there is no request and no
    // end of a cycle to report.
    EXPECT_EQ(fixture.delegate.calls, QStringList {u"may check"_s});
    EXPECT_TRUE(fixture.delegate.finished.isEmpty()) << "no cycle is reported";
    EXPECT_TRUE(fixture.server.requests().isEmpty());

    fixture.delegate.refusal.reset();
    fixture.scheduler.advance(FeedUpdater::checkInterval);
    // Advancing the scheduler starts the check, but the answers come over a real connection, so
    // the event loop has to run until the cycle ends.
    ASSERT_TRUE(runUntil([&] { return !fixture.delegate.finished.isEmpty(); }));
    EXPECT_EQ(fixture.userDriver.shown, QStringList {u"2.0"_s});

    // A refused check the user asked for is a cycle that ends with the refusal.
    fixture.delegate.refusal = UpdaterError(u"ProductUpdateError"_s, 0, u"busy"_s);
    fixture.updater->checkForUpdates();
    // No waiting is needed, because the refusal ends the cycle within the call. The first of the
    // two entries is from the scheduled check above.
    ASSERT_EQ(fixture.delegate.finished.size(), 2);
    EXPECT_EQ(fixture.delegate.finished.last()->description(), u"busy"_s);
}

TEST(FeedUpdaterTest, ASkippedVersionIsOfferedOnlyWhenTheUserAsks)
{
    FeedFixture fixture;
    fixture.publish(updateFeedXml({updateItemXml(u"2.0"_s, fixture.key.sign("archive"))}));
    fixture.started();
    fixture.userDriver.choice = UpdateChoice::skip;
    fixture.checkByUser();
    EXPECT_EQ(fixture.delegate.finished.last(), std::nullopt);
    // Skipping ends the cycle without an error, and the version is stored in the state directory,
    // where the next updater finds it.
    EXPECT_EQ(UpdaterSettings::load(fixture.stateDirectory()).skippedVersion, u"2.0"_s);

    // Another run of the application, from the settings it kept.
    fixture.userDriver.choice = UpdateChoice::dismiss;
    fixture.delegate.calls.clear();
    fixture.started();
    fixture.scheduler.advance(FeedUpdater::firstCheckDelay);
    // The first entry is from the check before the restart, so the scheduled one has ended when
    // there are two.
    ASSERT_TRUE(runUntil([&] { return fixture.delegate.finished.size() == 2; }));
    EXPECT_TRUE(fixture.delegate.calls.contains(u"not found"_s));
    EXPECT_EQ(fixture.delegate.finished.last()->errorCode(), UpdaterError::noUpdateFound);
    // Still the single showing from the first run: the scheduled check passed over the skipped
    // version without asking the user.
    EXPECT_EQ(fixture.userDriver.shown, QStringList {u"2.0"_s});

    // A check the user asks for offers the version again, although it is still stored as skipped.
    fixture.checkByUser();
    EXPECT_EQ(fixture.userDriver.shown, (QStringList {u"2.0"_s, u"2.0"_s}));
}

TEST(FeedUpdaterTest, TheScheduledCheckSettingIsKeptAndStopsTheChecks)
{
    FeedFixture fixture;
    fixture.started();
    fixture.updater->setAutomaticallyChecksForUpdates(false);
    fixture.scheduler.advance(FeedUpdater::checkInterval * 2);
    EXPECT_TRUE(fixture.delegate.calls.isEmpty());

    // The second updater has just the state directory in common with the first, so the setting
    // must have been read from there.
    fixture.started();
    EXPECT_FALSE(fixture.updater->automaticallyChecksForUpdates());
}

// The stand-in copy and a signed newer one served beside the feed, and an updater for that copy.
struct InstallFixture : FeedFixture {
    // The base fixture, the copy and the archive are complete before this body runs, so the
    // archive can be signed and measured here. The feed states its true length and signature. The
    // updater is made directly because started() would use the fixture's empty copy.
    InstallFixture()
    {
        server.answer("/Quorvantis-2.0.AppImage", 200, archive);
        publish(updateFeedXml({updateItemXml(u"2.0"_s, key.sign(archive), {}, server.url(u"/Quorvantis-2.0.AppImage"_s),
                                             archive.size())}));
        userDriver.choice = UpdateChoice::install;
        userDriver.onShow = [this] { archiveRequestsBeforeTheChoice = server.count("GET", "/Quorvantis-2.0.AppImage"); };
        updater = makeUpdater(copy.path(), ::getuid());
        updater->start();
    }

    StandInCopy copy;
    const QByteArray archive = StandInCopy::script("2.0");
    // Starts at -1 so that an update that was never shown is not mistaken for one shown with no
    // request made.
    qsizetype archiveRequestsBeforeTheChoice = -1;
};

TEST(FeedUpdaterTest, AnInstallReplacesTheCopyAndRelaunchesOnlyOnTheGoAhead)
{
    InstallFixture fixture;
    // Taken before the installation, to show below that the new file gets the mode of the one it
    // replaces.
    const int mode = fixture.copy.mode();
    fixture.updater->checkForUpdates();
    // This waits for the postponed relaunch and not for the end of the cycle, as checkByUser()
    // does, because the cycle stays open until the kept function is called.
    ASSERT_TRUE(runUntil([&] { return bool(fixture.delegate.postponed); }, std::chrono::seconds(20)));

    EXPECT_EQ(fixture.archiveRequestsBeforeTheChoice, 0) << "nothing is downloaded before the user's choice";
    // The first four calls are the questions asked before the feed is fetched, so the comparison
    // starts at the found update.
    EXPECT_EQ(fixture.delegate.calls.mid(4), (QStringList {u"found 2.0"_s, u"choice"_s, u"proceed"_s, u"proceed"_s,
                                                           u"postpone"_s}))
        << "asked before the download and again before the replacement";
    EXPECT_EQ(fixture.copy.bytes(), fixture.archive);
    EXPECT_EQ(fixture.copy.mode(), mode);
    EXPECT_TRUE(fixture.copy.strays().isEmpty());
    EXPECT_TRUE(fixture.relaunched.isEmpty()) << "held back";
    EXPECT_TRUE(fixture.delegate.finished.isEmpty());
    EXPECT_FALSE(fixture.updater->canCheckForUpdates()) << "the cycle runs until the relaunch";

    fixture.delegate.postponed();
    EXPECT_EQ(fixture.relaunched, QStringList {fixture.copy.path()});
    ASSERT_EQ(fixture.delegate.finished.size(), 1);
    EXPECT_FALSE(fixture.delegate.finished.first().has_value());
    // A second go-ahead must do nothing, or the application would be launched twice.
    fixture.delegate.postponed();
    EXPECT_EQ(fixture.relaunched.size(), 1) << "once";
    EXPECT_TRUE(fixture.updater->canCheckForUpdates());
}

TEST(FeedUpdaterTest, ARecordingStartedDuringTheDownloadRefusesTheReplacement)
{
    InstallFixture fixture;
    const QByteArray before = fixture.copy.bytes();
    // The first question, before the download, is allowed and the second, before the replacement,
    // is refused. So the archive is fetched once and the copy keeps its bytes.
    fixture.delegate.refusesProceedFrom = 2;
    fixture.checkByUser();
    ASSERT_EQ(fixture.delegate.finished.size(), 1);
    ASSERT_TRUE(fixture.delegate.finished.last());
    EXPECT_EQ(fixture.delegate.finished.last()->description(), u"busy"_s);
    EXPECT_EQ(fixture.server.count("GET", "/Quorvantis-2.0.AppImage"), 1);
    EXPECT_EQ(fixture.copy.bytes(), before);
    EXPECT_TRUE(fixture.copy.strays().isEmpty());
    EXPECT_FALSE(fixture.delegate.calls.contains(u"postpone"_s));
    EXPECT_TRUE(fixture.relaunched.isEmpty());
}

TEST(FeedUpdaterTest, AFailedInstallationEndsTheCycleFailed)
{
    InstallFixture fixture;
    // Replaces the answer set by the fixture. The extra byte makes the archive one longer than the
    // feed states and no longer what was signed, so it must not be installed.
    fixture.server.answer("/Quorvantis-2.0.AppImage", 200, fixture.archive + "!");
    const QByteArray before = fixture.copy.bytes();
    fixture.checkByUser();
    EXPECT_TRUE(FeedFixture::failed(fixture.delegate.finished.last()));
    EXPECT_EQ(fixture.copy.bytes(), before);
    EXPECT_TRUE(fixture.copy.strays().isEmpty());
    EXPECT_TRUE(fixture.updater->canCheckForUpdates());
}

TEST(FeedUpdaterTest, OnlyACopyTheUserCanReplaceStarts)
{
    FeedFixture fixture;
    // The link leads to the copy that starts at the end of this test, so being a link is the one
    // thing wrong with it.
    const QString link = fixture.home.filePath(u"link.AppImage"_s);
    ASSERT_TRUE(QFile::link(fixture.copyPath(), link));
    const QString readOnly = fixture.home.filePath(u"read-only"_s);
    ASSERT_TRUE(QDir().mkdir(readOnly));
    // The file has to be created before its folder loses write permission. The mode is put back at
    // the end, so that the temporary folder can be removed.
    QFile(readOnly + u"/Quorvantis.AppImage"_s).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);

    struct Case {
        const char *name;
        QString copy;
        uid_t user;
    };
    const Case cases[] = {
        {"not an AppImage", QString(), ::getuid()},
        {"a folder", fixture.home.path(), ::getuid()},
        {"a link", link, ::getuid()},
        {"another user's", fixture.copyPath(), ::getuid() + 1},
        {"in a read-only folder", readOnly + u"/Quorvantis.AppImage"_s, ::getuid()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FeedUpdater> updater = fixture.makeUpdater(c.copy, c.user);
        EXPECT_THROW(updater->start(), UpdaterError);
        EXPECT_FALSE(updater->canCheckForUpdates());
    }
    // The same copy with the right user starts, which shows that the cases above are refused for
    // what each of them changes and not because of the fixture.
    EXPECT_NO_THROW(fixture.makeUpdater(fixture.copyPath(), ::getuid())->start());
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
}

}
