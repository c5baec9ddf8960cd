// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable against the hosted double on this computer: a local recording beside a
// restored hosted account, whose hosted Library the hosted mode then shows, and a browser sign-in
// whose answer reaches the running application through a second launch the desktop starts.
#include "LocalHostedService.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace HostedAccountEndToEndTest {

using namespace application_control;

// The application's control socket, once the launch sequence has opened it. The wait runs the
// event loop, so that the double answers the launch's requests meanwhile.
testing::AssertionResult controlSocketOpens(const QString &socket, ApplicationProcess &application)
{
    if (runUntil([&] { return QFileInfo::exists(socket); }, 20s))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no control socket: " << application.standardError().constData();
}

// Preferences of the hosted mode, against the local service, with a local recognizer that says "hello".
void saveHostedPreferences(const QString &home, LocalHostedService &service)
{
    saveLocalRecordingPreferences(home, service.api(), u"hello"_s,
                                  [](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
}

// The control socket once it opens, and the account the launch restored once it can record.
testing::AssertionResult canRecordOnceOpen(const QString &socket, ApplicationProcess &application)
{
    if (testing::AssertionResult opened = controlSocketOpens(socket, application); !opened)
        return opened;
    const auto canRecord = [](const QJsonObject &account) { return account.value(u"canRecord"_s).toBool(); };
    const QJsonObject account = resultOnceIt(socket, u"account.status"_s, canRecord, 20s);
    if (canRecord(account))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the account cannot record: " << QJsonDocument(account).toJson().constData()
                                       << application.standardError().constData();
}

// The application launched with the hosted account signed in at the service and restored.
struct SignedInLaunch {
    TemporaryHome data;
    LocalHostedService service{data.path()};
    QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
    std::optional<ApplicationProcess> application;

    // Signs in (with tokens that last `tokenLifetime`, when given), launches the application, and
    // waits until the account it restored can record.
    testing::AssertionResult launched(std::optional<std::chrono::seconds> tokenLifetime = std::nullopt)
    {
        if (tokenLifetime)
            service.hosted.broker.knobs.tokenLifetime = *tokenLifetime;
        if (!service.signIn())
            return testing::AssertionFailure() << "the service refused the sign-in";
        saveHostedPreferences(data.path(), service);
        application.emplace(QStringLiteral(QUORVANTIS_APP), QStringList(), service.environment(data.path()));
        return canRecordOnceOpen(socket, *application);
    }
};

// The account's status once it says a sign-in is required, asking for a refresh every second (a
// refresh is a hosted call, which meets the refusal), or its last status at the deadline.
QJsonObject accountOnceSignInIsRequired(const QString &socket, std::chrono::seconds deadline)
{
    QJsonObject account;
    runUntilAskingEvery(
        1s,
        [&] {
            controlRequest(socket, u"recordings.refresh"_s);
            account = controlRequest(socket, u"account.status"_s).value(u"result"_s).toObject();
            return account.value(u"signInRequired"_s).isString();
        },
        deadline);
    return account;
}

// A recording of the account at the service, which only its hosted Library lists.
HostedRecordings::Recording storedAtTheService(HostedDouble &hosted)
{
    HostedRecordings::Recording remote;
    remote.id = u"3d5b1a2c-7e4f-4a6b-9c8d-1e2f3a4b5c6d"_s;
    hosted.recordings.store(remote);
    return remote;
}

// Whether the Library at `socket` lists the recording `id` first and its refresh has ended, within
// 10 s: the application is idle for a quit then.
testing::AssertionResult listsFirst(const QString &socket, const QString &id)
{
    const auto first = [](const QJsonObject &listed) {
        const QJsonArray items = listed.value(u"items"_s).toArray();
        return items.isEmpty() ? QString() : items.first().toObject().value(u"id"_s).toString();
    };
    const QJsonObject listed = resultOnceIt(
        socket, u"recordings.list"_s, [&](const QJsonObject &page) { return first(page).compare(id, Qt::CaseInsensitive) == 0; }, 10s);
    if (first(listed).compare(id, Qt::CaseInsensitive) != 0)
        return testing::AssertionFailure() << id.toStdString() << " is not listed first: " << QJsonDocument(listed).toJson().constData();
    const auto refreshEnded = [](const QJsonObject &status) {
        const QString state = status.value(u"refresh"_s).toObject().value(u"state"_s).toString();
        return state == u"completed"_s || state == u"idle"_s;
    };
    const QJsonObject status = resultOnceIt(socket, u"status"_s, refreshEnded, 10s);
    if (!refreshEnded(status))
        return testing::AssertionFailure() << "the refresh goes on: " << QJsonDocument(status).toJson().constData();
    return testing::AssertionSuccess();
}

TEST(HostedAccountEndToEnd, ALocalRecordingStaysWhileTheHostedModeShowsTheAccountsLibrary)
{
    TemporaryHome data;
    LocalHostedService service(data.path());
    const std::optional<ProductAccount> account = service.signIn();
    ASSERT_TRUE(account && account->id);
    saveLocalRecordingPreferences(data.path(), service.api(), u"hello from the tone"_s);

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, service.environment(data.path()));
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString socket = state + u"/control/control.sock"_s;
    ASSERT_TRUE(controlSocketOpens(socket, application));
    ASSERT_TRUE(SignedInLocalRecording::isRestored(socket));

    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    const auto aSecondOfTheTone = [](const QJsonObject &status) { return status.value(u"elapsed"_s).toDouble() >= 1; };
    EXPECT_TRUE(aSecondOfTheTone(resultOnceIt(socket, u"status"_s, aSecondOfTheTone, 10s)));
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
    const QJsonObject newest = newestRecordingOnceFinal(socket, 10s);
    EXPECT_TRUE(QJsonDocument(newest).toJson().contains("hello from the tone")) << QJsonDocument(newest).toJson().constData();
    const QString recording = newest.value(u"id"_s).toString();
    ASSERT_FALSE(recording.isEmpty());
    QFile library(state + u"/Local Library/library.json"_s);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_TRUE(library.readAll().contains(recording.toUtf8()));

    // The hosted Library of the account the service confirms, in the folder of the API base and
    // the account's id.
    const QByteArray identity = service.api().absoluteString().toUtf8() + '\n' + account->id->toUtf8();
    const QString hostedFolder =
        state + u"/Hosted Libraries/"_s + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
    const HostedRecordings::Recording remote = storedAtTheService(service.hosted);
    const QJsonObject hosted = controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, u"hosted"_s}});
    EXPECT_TRUE(hosted.value(u"ok"_s).toBool()) << QJsonDocument(hosted).toJson().constData();
    const auto signedInOnline = [](const QJsonObject &status) {
        return status.value(u"signedIn"_s).toBool() && !status.value(u"offlineProfile"_s).toBool()
            && status.value(u"canRecord"_s).toBool();
    };
    const QJsonObject status = resultOnceIt(socket, u"account.status"_s, signedInOnline, 20s);
    EXPECT_TRUE(signedInOnline(status)) << QJsonDocument(status).toJson().constData();
    EXPECT_TRUE(runUntil([&] { return QFileInfo(hostedFolder).isDir(); }, 10s)) << hostedFolder.toStdString();
    EXPECT_TRUE(listsFirst(socket, remote.id));

    EXPECT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, u"local"_s}}).value(u"ok"_s).toBool());
    EXPECT_TRUE(listsFirst(socket, recording));
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

TEST(HostedAccountEndToEnd, ASignInLostWhileRunningShowsEverywhereBeforeARecording)
{
    SignedInLaunch launch;
    // A token that needs its renewal a few seconds after the launch has restored the account.
    ASSERT_TRUE(launch.launched(66s));
    LocalHostedService &service = launch.service;
    ApplicationProcess &application = *launch.application;
    const QString &socket = launch.socket;

    // The broker is down once the renewal's request has gone out: the refresh token may be spent.
    service.hosted.broker.knobs.refusal = std::pair(503, QByteArray("UNAVAILABLE"));
    const QJsonObject account = accountOnceSignInIsRequired(socket, 40s);
    ASSERT_TRUE(account.value(u"signInRequired"_s).isString()) << QJsonDocument(account).toJson().constData();
    EXPECT_FALSE(account.value(u"canRecord"_s).toBool());
    EXPECT_TRUE(account.value(u"offlineProfile"_s).toBool());
    // Whether the renewal's answer was lost or a later call found its record still in flight.
    EXPECT_TRUE(account.value(u"signInRequired"_s).toString().endsWith(u"Sign in again to recover it safely."_s))
        << QJsonDocument(account).toJson().constData();

    // A refresh, which could only fail, is refused as wanting a sign-in; so is a recording, before
    // it starts, with what helps; nothing says "Try again".
    const QJsonObject refreshing = controlRequest(socket, u"recordings.refresh"_s);
    EXPECT_FALSE(refreshing.value(u"ok"_s).toBool()) << QJsonDocument(refreshing).toJson().constData();
    const QJsonObject start = controlRequest(socket, u"recording.start"_s);
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_NE(status.value(u"phase"_s).toString(), u"recording"_s) << QJsonDocument(start).toJson().constData();
    EXPECT_FALSE(QJsonDocument(status).toJson().contains("Try again")) << QJsonDocument(status).toJson().constData();
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

// The status once the recording has ended, with or without a sentence, or the last one at the deadline.
QJsonObject statusOnceEnded(const QString &socket)
{
    const auto ended = [](const QJsonObject &status) {
        const QString phase = status.value(u"phase"_s).toString();
        return phase == u"ready"_s || phase == u"failed"_s;
    };
    return resultOnceIt(socket, u"status"_s, ended, 30s);
}

// A recording of about a second on the sound server's tone, and the sentence the window shows
// once it has ended: empty when it ended without one.
QString recordedASecond(const QString &socket)
{
    if (!controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool())
        return u"the recording did not start"_s;
    const auto aSecondOfTheTone = [](const QJsonObject &status) { return status.value(u"elapsed"_s).toDouble() >= 1; };
    resultOnceIt(socket, u"status"_s, aSecondOfTheTone, 10s);
    controlRequest(socket, u"recording.stop"_s);
    return statusOnceEnded(socket).value(u"error"_s).toString();
}

// The refresh grants the broker was sent.
qsizetype renewals(HostedDouble &hosted)
{
    qsizetype sent = 0;
    for (const HttpStandIn::Request &request : hosted.server().find("POST", "/token"))
        sent += request.body.contains("grant_type=refresh_token") ? 1 : 0;
    return sent;
}

// A token the service refuses on the stream, by refusing its upgrade (401, after which the
// application asks the service whether the token still holds) or by an error event while the audio
// flows: the recording asks for another try, and the next hosted call renews the token once, after
// which a recording streams, or shows the sign-in lost when the broker refuses the renewal.
TEST(HostedAccountEndToEnd, AStreamRefusedItsTokenRenewsItOnceOrShowsTheSignInLost)
{
    struct Row {
        const char *name;
        // The stream's error event, else the upgrade refused.
        std::optional<QString> streamError;
        bool renewalRefused;
    };
    const Row rows[] = {
        {"the upgrade refused, the renewal granted", std::nullopt, false},
        {"the upgrade refused, the renewal refused", std::nullopt, true},
        {"SESSION_EXPIRED on the stream, the renewal granted", u"SESSION_EXPIRED"_s, false},
        {"TOKEN_EXPIRED on the stream, the renewal refused", u"TOKEN_EXPIRED"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SignedInLaunch launch;
        ASSERT_TRUE(launch.launched());
        LocalHostedService &service = launch.service;
        ApplicationProcess &application = *launch.application;
        const QString &socket = launch.socket;
        const auto refreshEnded = [](const QJsonObject &status) {
            const QString state = status.value(u"refresh"_s).toObject().value(u"state"_s).toString();
            return state == u"completed"_s || state == u"idle"_s;
        };
        ASSERT_TRUE(refreshEnded(resultOnceIt(socket, u"status"_s, refreshEnded, 20s)));

        if (row.streamError) {
            HostedStreamScript expiring;
            expiring.error = HostedStreamScript::Error{*row.streamError, {HostedStreamMoment::After::audio, 5}};
            service.hosted.stream.queueScript(expiring);
        } else {
            service.hosted.broker.expireAccessTokens();
        }
        if (row.renewalRefused)
            service.hosted.broker.knobs.refusal = std::pair(400, QByteArray("invalid_grant"));
        EXPECT_EQ(recordedASecond(socket),
                  u"Your hosted session had to be renewed. Your captured audio remains on this computer. Try again."_s)
            << application.standardError().constData();
        ASSERT_EQ(service.hosted.stream.upgrades().size(), 1);
        EXPECT_EQ(service.hosted.stream.upgrades().first().status, row.streamError ? 101 : 401);
        const QByteArray refused = service.hosted.stream.upgrades().first().request.headers.value("authorization");

        if (row.renewalRefused) {
            const QJsonObject account = accountOnceSignInIsRequired(socket, 20s);
            ASSERT_TRUE(account.value(u"signInRequired"_s).isString()) << QJsonDocument(account).toJson().constData();
            EXPECT_FALSE(account.value(u"canRecord"_s).toBool());
        } else {
            EXPECT_EQ(recordedASecond(socket), QString()) << application.standardError().constData();
            const QJsonObject newest = newestRecordingOnceFinal(socket, 10s);
            EXPECT_TRUE(QJsonDocument(newest).toJson().contains("Transcribed by the hosted double."))
                << QJsonDocument(newest).toJson().constData();
            ASSERT_EQ(service.hosted.stream.upgrades().size(), 2);
            EXPECT_EQ(service.hosted.stream.upgrades().last().status, 101);
            EXPECT_NE(service.hosted.stream.upgrades().last().request.headers.value("authorization"), refused);
        }
        EXPECT_EQ(renewals(service.hosted), 1);
        // After the refusal, the token is asked about once more at most, then never sent again.
        QByteArrayList carrying;
        for (const HttpStandIn::Request &request : service.hosted.server().requests()) {
            if (request.headers.value("authorization") == refused)
                carrying.append(request.path);
        }
        EXPECT_EQ(carrying.isEmpty() ? QByteArray() : carrying.last(),
                  row.streamError ? "/api/v1/transcription/stream" : "/api/v1/account/usage");
        EXPECT_TRUE(application.terminate()) << application.standardError().constData();
    }
}

// A renewal the broker holds past the stream's start deadline, needed before the recording's
// stream can open: while the recording goes on, `status` names what it waited for by the time the
// deadline has passed (the ten seconds of audio the stream queues run out first); the token that
// comes later opens no stream, and the recording keeps saying why until it ends with its audio.
TEST(HostedAccountEndToEnd, ARenewalAnsweredTooLateForTheStreamIsNamedWhileRecordingAndTheAudioKept)
{
    SignedInLaunch launch;
    // No longer than the renewal margin: every hosted call renews first.
    ASSERT_TRUE(launch.launched(60s));
    LocalHostedService &service = launch.service;
    ApplicationProcess &application = *launch.application;
    const QString &socket = launch.socket;
    const QString noAnswer = u"The hosted sign-in did not answer in time. Your captured audio remains on this computer. Try again."_s;

    const std::shared_ptr<HttpGate> held = service.hosted.holdTokenRequests();
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    const auto named = [&](const QJsonObject &status) { return status.value(u"detail"_s).toString() == noAnswer; };
    const QJsonObject told = resultOnceIt(socket, u"status"_s, named, 30s);
    EXPECT_EQ(told.value(u"detail"_s).toString(), noAnswer) << QJsonDocument(told).toJson().constData();
    EXPECT_EQ(told.value(u"error"_s).toString(), noAnswer);
    EXPECT_EQ(told.value(u"phase"_s).toString(), u"recording"_s);
    // The start deadline is 20 s from the start, and said within a second of it.
    EXPECT_LE(told.value(u"elapsed"_s).toDouble(), 21) << QJsonDocument(told).toJson().constData();

    held->open();
    const double toldAt = told.value(u"elapsed"_s).toDouble();
    const auto recordedFor = [](double seconds) {
        return [seconds](const QJsonObject &status) { return status.value(u"elapsed"_s).toDouble() >= seconds; };
    };
    const QJsonObject later = resultOnceIt(socket, u"status"_s, recordedFor(toldAt + 3), 20s);
    EXPECT_EQ(later.value(u"phase"_s).toString(), u"recording"_s) << QJsonDocument(later).toJson().constData();
    EXPECT_EQ(later.value(u"detail"_s).toString(), noAnswer) << "still said once the token has come";

    controlRequest(socket, u"recording.stop"_s);
    EXPECT_EQ(statusOnceEnded(socket).value(u"error"_s).toString(), noAnswer) << application.standardError().constData();
    EXPECT_TRUE(service.hosted.stream.upgrades().isEmpty());
    const QJsonObject kept = newestRecordingOnceFinal(socket, 10s);
    EXPECT_EQ(kept.value(u"transcriptionState"_s).toString(), u"failed"_s) << QJsonDocument(kept).toJson().constData();
    EXPECT_GE(kept.value(u"duration"_s).toDouble(), toldAt + 3) << QJsonDocument(kept).toJson().constData();
    EXPECT_GT(QFileInfo(QUrl(kept.value(u"audioURL"_s).toString()).toLocalFile()).size(), 44) << "the audio is kept";
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

// The user-level desktop entry of the build tree's executable in `dataHome`, as `make run` writes it.
testing::AssertionResult userEntryInstalled(const QString &dataHome)
{
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(QUORVANTIS_SOURCE_DIR "/scripts/install-user-entry"), {QStringLiteral(QUORVANTIS_APP)});
    if (install.waitForFinished(30000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0)
        return testing::AssertionSuccess();
    install.kill();
    install.waitForFinished();
    return testing::AssertionFailure() << "install-user-entry failed: " << install.readAllStandardError().constData();
}

// Writes `content` to `path`, making its folder; whether it did.
bool written(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A desktop entry that starts `program` on an address.
QByteArray desktopEntry(const QByteArray &name, const QString &program)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + QFile::encodeName(program) + " %u\n";
}

// Handlers of types, each a type and the id of a desktop entry.
using Handlers = QList<std::pair<QByteArray, QString>>;

// `handlers` as a group of a mimeapps.list ("Default Applications") or of an applications folder's
// cache ("MIME Cache").
QByteArray handlerList(const QByteArray &group, const Handlers &handlers)
{
    QByteArray list = '[' + group + "]\n";
    for (const auto &[type, id] : handlers)
        list += type + '=' + id.toUtf8() + '\n';
    return list;
}

// A browser installed on this computer as a package installs one, in a system folder of its own
// (not the real system's): found through XDG_DATA_DIRS, its entry is the system's default for
// http, https and the application's scheme, and it is x-www-browser on PATH. It only notes that it
// was started.
class InstalledBrowser {
public:
    InstalledBrowser()
    {
        const QString program = m_system.filePath(u"bin/x-www-browser"_s);
        const QString id = u"org.example.InstalledBrowser.desktop"_s;
        const Handlers handlers {{"x-scheme-handler/http", id}, {"x-scheme-handler/https", id},
                                 {"x-scheme-handler/com.quorvantis.app", id}};
        const QString applications = m_system.filePath(u"share/applications/"_s);
        EXPECT_TRUE(written(program, "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(startsFile()) + "'\n")
                    && QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EXPECT_TRUE(written(applications + id, desktopEntry("Installed browser", program))
                    && written(applications + u"mimeapps.list"_s, handlerList("Default Applications", handlers))
                    && written(applications + u"mimeinfo.cache"_s, handlerList("MIME Cache", handlers)));
    }

    // Puts the browser's folders first in `environment`'s XDG_DATA_DIRS and PATH.
    void installIn(QProcessEnvironment &environment) const
    {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_DIRS"_s, m_system.filePath(u"share"_s) + u':' + system.value(u"XDG_DATA_DIRS"_s));
        environment.insert(u"PATH"_s, m_system.filePath(u"bin"_s) + u':' + system.value(u"PATH"_s));
    }

    // The addresses it was started on, a start a line.
    QByteArray starts() const
    {
        QFile file(startsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString startsFile() const { return m_system.filePath(u"starts"_s); }

    TemporaryHome m_system;
};

// The test's own handlers for an application whose XDG_DATA_HOME is `home`, in the XDG_CONFIG_HOME
// it is given (`home`/config), whose mimeapps.list xdg-open reads first: the authorization page
// goes to the sign-in browser double, and the callback to the application's entry in `home`.
bool ownHandlersGiven(const QString &home, QProcessEnvironment &environment)
{
    const QString browser = u"org.example.SignInBrowser.desktop"_s;
    const Handlers handlers {{"x-scheme-handler/https", browser},
                             {"x-scheme-handler/com.quorvantis.app", u"com.tavro.quorvantis.app.desktop"_s}};
    environment.insert(u"XDG_CONFIG_HOME"_s, QDir(home).filePath(u"config"_s));
    return written(QDir(home).filePath(u"applications/"_s + browser),
                   desktopEntry("Sign-in browser", QStringLiteral(QUORVANTIS_SIGN_IN_BROWSER)))
        && written(QDir(home).filePath(u"config/mimeapps.list"_s), handlerList("Default Applications", handlers));
}

// The ordinary sign-in, its page opened in the browser by the application: the browser's answer
// comes back through a second launch. A callback of the application's scheme that a page forged
// before it (another state) is left aside and the sign-in waits on for its own. A browser installed
// on the computer, the system's default for both schemes, is never started.
TEST(HostedAccountEndToEnd, ABrowserSignInsAnswerReachesTheRunningApplicationThroughASecondLaunch)
{
    struct Row {
        const char *name;
        bool forges;
        QByteArray browsed;
    };
    const Row rows[] = {
        {"the answer alone", false, "fetched 302\nopened 0\n"},
        {"a forged callback first", true, "fetched 302\nforged 0\nopened 0\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryHome data;
        LocalHostedService service(data.path());
        saveHostedPreferences(data.path(), service);
        ASSERT_TRUE(userEntryInstalled(data.path()));
        const HostedRecordings::Recording remote = storedAtTheService(service.hosted);

        // xdg-open hands the authorization page to the browser double, and the callback to the
        // entry's executable.
        const InstalledBrowser installed;
        const QString report = data.filePath(u"browser.txt"_s);
        QProcessEnvironment environment = service.environment(data.path());
        installed.installIn(environment);
        ASSERT_TRUE(ownHandlersGiven(data.path(), environment));
        environment.insert(u"QUORVANTIS_SIGN_IN_BROWSER_REPORT"_s, report);
        if (row.forges)
            environment.insert(u"QUORVANTIS_SIGN_IN_BROWSER_FORGES"_s, u"1"_s);
        ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
        const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
        ASSERT_TRUE(controlSocketOpens(socket, application));

        const QJsonObject signingIn = controlRequest(socket, u"account.signIn"_s);
        ASSERT_TRUE(signingIn.value(u"ok"_s).toBool()) << QJsonDocument(signingIn).toJson().constData();
        const auto signedIn = [](const QJsonObject &status) {
            return status.value(u"signedIn"_s).toBool() && !status.value(u"isSigningIn"_s).toBool();
        };
        const QJsonObject status = resultOnceIt(socket, u"account.status"_s, signedIn, 30s);
        EXPECT_TRUE(signedIn(status)) << QJsonDocument(status).toJson().constData()
                                      << application.standardError().constData();
        EXPECT_EQ(status.value(u"name"_s).toString(), service.hosted.account.displayName);
        EXPECT_TRUE(listsFirst(socket, remote.id)) << "the account's hosted Library is shown";

        // The browser fetched the page, and each second launch that xdg-open started for a callback
        // handed it over and ended with 0 (xdg-open ends with its status).
        const auto browsed = [&] {
            QFile browser(report);
            return browser.open(QIODevice::ReadOnly) ? browser.readAll() : QByteArray();
        };
        EXPECT_TRUE(runUntil([&] { return browsed().contains("opened"); }, 10s));
        EXPECT_EQ(browsed(), row.browsed);
        EXPECT_EQ(service.codeExchanges(), 1);
        EXPECT_TRUE(installed.starts().isEmpty())
            << "the computer's browser was started on " << installed.starts().constData();
        EXPECT_TRUE(application.terminate()) << application.standardError().constData();
    }
}

// A sign-in that waits on the browser, whose answer may never come, does not hold a quit: SIGTERM
// cancels it and the application ends as an idle one does.
TEST(HostedAccountEndToEnd, SigtermWhileASignInWaitsOnTheBrowserQuits)
{
    TemporaryHome data;
    LocalHostedService service(data.path());
    saveHostedPreferences(data.path(), service);
    // The desktop's opener in place of the real one: it takes the page and opens nothing.
    const QString programs = data.filePath(u"programs"_s);
    const QString opened = data.filePath(u"opened.txt"_s);
    ASSERT_TRUE(QDir().mkpath(programs));
    QFile opener(QDir(programs).filePath(u"xdg-open"_s));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(opened) + "'\n");
    opener.close();
    ASSERT_TRUE(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = service.environment(data.path());
    environment.insert(u"PATH"_s, programs + u':' + qEnvironmentVariable("PATH"));
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
    ASSERT_TRUE(controlSocketOpens(socket, application));

    const QJsonObject signingIn = controlRequest(socket, u"account.signIn"_s);
    ASSERT_TRUE(signingIn.value(u"ok"_s).toBool()) << QJsonDocument(signingIn).toJson().constData();
    ASSERT_TRUE(runUntil([&] { return QFileInfo(opened).size() > 0; }, 20s)) << application.standardError().constData();
    EXPECT_TRUE(controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"isSigningIn"_s).toBool());

    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
}

}
