// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real executable reached over its control socket, and a state folder in which it can record:
// a local Library with the recognizer stand-in, and a sign-in it restores without a network.

#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisProduct/model/PreferencesStore.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <tests/QuorvantisCloudIntegration/auth/SignInDocument.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/EventLoop.h>
#include <tests/support/PolledWait.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <optional>

namespace application_control {

// The answer of one control operation.
inline QJsonObject controlRequest(const QString &socket, const QString &operation, const QJsonObject &parameters = {})
{
    const QJsonObject request {{QStringLiteral("version"), 1}, {QStringLiteral("id"), QStringLiteral("test")},
                               {QStringLiteral("operation"), operation}, {QStringLiteral("parameters"), parameters}};
    return QJsonDocument::fromJson(waitFor(controlTestClient::exchange(
                                               socket, {QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n'}),
                                           std::chrono::seconds(10)))
        .object();
}

// The result of `operation` once `shows` holds for it (asked every 100 ms for `timeout`); the last
// one seen otherwise.
inline QJsonObject resultOnceIt(const QString &socket, const QString &operation,
                                const std::function<bool(const QJsonObject &)> &shows, std::chrono::milliseconds timeout)
{
    QJsonObject result;
    runUntilAskingEvery(
        std::chrono::milliseconds(100),
        [&] {
            result = controlRequest(socket, operation).value(QStringLiteral("result")).toObject();
            return shows(result);
        },
        timeout);
    return result;
}

// The recorder's phase once it is `phase`; the last one seen otherwise.
inline QString phaseOnceItIs(const QString &socket, const QString &phase, std::chrono::milliseconds timeout)
{
    const auto isPhase = [&](const QJsonObject &status) { return status.value(QStringLiteral("phase")).toString() == phase; };
    return resultOnceIt(socket, QStringLiteral("status"), isPhase, timeout).value(QStringLiteral("phase")).toString();
}

// The newest recording of the Library, with its text; an empty object when there is none.
inline QJsonObject newestRecording(const QString &socket)
{
    const QJsonObject listed =
        controlRequest(socket, QStringLiteral("recordings.list"), {{QStringLiteral("includeText"), true}}).value(QStringLiteral("result")).toObject();
    const QJsonArray items = listed.value(QStringLiteral("items")).toArray();
    return items.isEmpty() ? QJsonObject() : items.first().toObject();
}

// The newest recording once its transcription is no longer pending (asked every 100 ms for
// `timeout`); the last one seen otherwise. A stopped capture's entry is listed as pending at once;
// the recorder is ready again before its transcript is listed, which happens once the Library file
// holds it.
inline QJsonObject newestRecordingOnceFinal(const QString &socket, std::chrono::milliseconds timeout)
{
    QJsonObject newest;
    runUntilAskingEvery(
        std::chrono::milliseconds(100),
        [&] {
            newest = newestRecording(socket);
            return !newest.isEmpty() && newest.value(QStringLiteral("transcriptionState")) != QStringLiteral("pending");
        },
        timeout);
    return newest;
}

// A state folder in `dataHome` ("Quorvantis", as the application finds it with XDG_DATA_HOME)
// whose preferences name `api` and record locally with the recognizer stand-in, which transcribes
// every capture as `text`, after `change`.
inline void saveLocalRecordingPreferences(const QString &dataHome, const APIBase &api, const QString &text,
                                          const std::function<void(ProductPreferences &)> &change = {})
{
    const QString model = QDir(dataHome).filePath(QStringLiteral("model.bin"));
    stand_in::writeModel(model, {.text = text});
    ProductPreferences preferences;
    preferences.apiBase = api.absoluteString();
    preferences.localExecutablePath = stand_in::executable();
    preferences.localModelPath = model;
    preferences.minimizeOnStart = false;
    if (change)
        change(preferences);
    PreferencesStore(QDir(dataHome).filePath(QStringLiteral("Quorvantis"))).save(preferences);
}

// Local recording preferences in `dataHome` (saveLocalRecordingPreferences), and a sign-in for
// their API base in the desktop's secret store, as the account client leaves it, with the account
// the API confirmed, so that the launch restores it offline. The sign-in is removed again at the
// end.
class SignedInLocalRecording {
public:
    SignedInLocalRecording(const QString &dataHome, const QString &text,
                           const std::function<void(ProductPreferences &)> &change = {})
        : m_api(sign_in_document::signInApiBase())
        , m_name(CloudTokens::namespaceFor(m_api))
    {
        saveLocalRecordingPreferences(dataHome, m_api, text, change);

        const CloudTokens record {
            .authProtocol = CloudAuthConfiguration::protocolName(),
            .flavor = ProductIdentity::flavor.rawValue(),
            .apiBase = m_api.absoluteString(),
            .accessToken = QStringLiteral("access-token"),
            .refreshToken = QStringLiteral("refresh-token"),
            // The furthest ahead a saved access token may expire.
            .expiresAt = {ReferenceDate::fromDateTime(QDateTime::currentDateTimeUtc()).secondsSinceReferenceDate + 300},
            .configuration = sign_in_document::validSignInConfiguration(),
            .verifiedAccount = VerifiedAccountProfile::make(
                ProductAccount {.id = QStringLiteral("account-1"), .name = QStringLiteral("Ada"), .isSignedIn = true}, m_api),
        };
        m_vault.save(record.encoded(), m_name);
    }
    ~SignedInLocalRecording() { m_vault.deleteItem(m_name); }
    SignedInLocalRecording(const SignedInLocalRecording &) = delete;
    SignedInLocalRecording &operator=(const SignedInLocalRecording &) = delete;

    // Whether the application at `socket` shows the saved account, restored offline, within 10 s.
    static testing::AssertionResult isRestored(const QString &socket)
    {
        const auto isOfflineProfile = [](const QJsonObject &account) {
            return account.value(QStringLiteral("offlineProfile")).toBool();
        };
        const QJsonObject account = resultOnceIt(socket, QStringLiteral("account.status"), isOfflineProfile, std::chrono::seconds(10));
        if (isOfflineProfile(account))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no saved account restored: " << QJsonDocument(account).toJson().constData();
    }

private:
    SecretServiceTokenVault m_vault;
    APIBase m_api;
    QString m_name;
};

// The real executable launched over a SignedInLocalRecording in a data home of the test's own;
// `prepare` writes into the state folder before the launch; `environment` adds to the
// application's.
class SignedInLocalApplication {
public:
    explicit SignedInLocalApplication(const QString &text, const std::function<void(ProductPreferences &)> &change = {},
                                      const std::function<void(const QString &state)> &prepare = {},
                                      QProcessEnvironment environment = {})
        : m_arrangement(data.path(), text, change)
    {
        if (prepare)
            prepare(state);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        m_process.emplace(QStringLiteral(QUORVANTIS_APP), QStringList {}, environment);
    }

    // Whether the main window showed and the saved account was restored.
    testing::AssertionResult started()
    {
        if (!process().waitForWindow(QStringLiteral("Quorvantis")))
            return testing::AssertionFailure() << "no window: " << process().standardError().constData();
        return SignedInLocalRecording::isRestored(socket);
    }

    ApplicationProcess &process() { return *m_process; }

    const TemporaryHome data;
    const QString state = QDir(data.path()).filePath(QStringLiteral("Quorvantis"));
    const QString socket = QDir(state).filePath(QStringLiteral("control/control.sock"));

private:
    const SignedInLocalRecording m_arrangement;
    std::optional<ApplicationProcess> m_process;
};

}
