// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudWAVFiles.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/HostedTestValues.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// A hosted audio coordinator of a Library folder in a temporary home, talking to the hosted
// double. The engine's capture folder exists; the failures the coordinator reports are collected.
class HostedAudioCoordinatorFixture : public ::testing::Test {
protected:
    static constexpr const char *upperId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    static constexpr const char *lowerId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    static constexpr const char *otherId = "0b6e5a52-8c1f-4f3e-9d43-58a1a7d3c9e2";
    static constexpr const char *waitingSentence = "The transcript is saved. Audio is waiting to upload; reopen the library to retry.";

    struct Failure {
        QString message;
        OperationScope scope;
    };

    std::unique_ptr<HostedAudioCoordinator> makeCoordinator()
    {
        auto made = std::make_unique<HostedAudioCoordinator>(
            APIBase(hosted.apiBase()), folder, HostedAudioFiles::read(folder), [this] { return credentialWith(QString::fromLatin1(token)); },
            CloudAudioClient::Configuration{&scheduler, {TestCertificates::shared().authority}});
        made->setOnFailure([this](const QString &message, const OperationScope &scope) { failures.append(Failure{message, scope}); });
        made->setOnResolved([this](const QString &message, const OperationScope &scope) { resolved.append(Failure{message, scope}); });
        return made;
    }

    void grantConsent() { coordinator->updatePreferences(preferencesWith(TranscriptionMode::hosted, true)); }

    // Half a second of a 24 kHz mono capture in the engine's audio folder.
    QUrl captureAudio(const QString &name) const
    {
        writeBytes(captureFolder + u'/' + name, toneWav(24000, 1, 12000));
        return QUrl::fromLocalFile(captureFolder + u'/' + name);
    }

    static RecordingItem recordingOf(const QString &id, std::optional<QUrl> audio)
    {
        RecordingItem recording;
        recording.id = id;
        recording.title = QStringLiteral("A recording");
        recording.audioURL = std::move(audio);
        recording.isSaved = true;
        return recording;
    }

    // The queue file as it stands, written in the jobs' own form.
    static QByteArray queueDocument(const QList<HostedAudioJob> &jobs)
    {
        QJsonArray array;
        for (const HostedAudioJob &job : jobs)
            array.append(QJsonObject{{QStringLiteral("id"), job.id}, {QStringLiteral("source"), job.source.toString()}});
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    void writeQueue(const QList<HostedAudioJob> &jobs) const { writeBytes(outboxPath, queueDocument(jobs)); }
    QList<HostedAudioJob> queueOnDisk() const { return HostedAudioOutbox::read(outboxPath); }

    // Runs the loop until every enqueue() asked has joined the queue or been refused and every
    // write handed over has run. The scheduler's time stands still: no limit ends the wait.
    bool settleWrites() { return waitForTask(coordinator->waitForWrites(std::chrono::hours(1)), std::chrono::seconds(10)); }
    // Runs the loop until no enqueue, upload worker, download or write is left.
    bool settle()
    {
        return settleWrites()
            && runUntil([this] { return coordinator->terminationWork()->isIdle(); }, std::chrono::seconds(10))
            && settleWrites();
    }

    QByteArray audioPath(const QString &id) const { return "/api/v1/recordings/" + id.toLatin1() + "/audio"; }
    qsizetype uploads(const QString &id) { return hosted.server().count("PUT", audioPath(id)); }
    QStringList preparationLeftovers() const
    {
        return QDir(folder + QStringLiteral("/audio-preparation")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
    QString cachedCopy(const QString &id) const { return folder + QStringLiteral("/cloud-audio-cache/") + id.toLower() + QStringLiteral(".wav"); }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("library"));
    QString captureFolder = JournalFiles::audioFolder(folder);
    QString outboxPath = folder + QStringLiteral("/audio-outbox.json");
    bool captureFolderMade = QDir().mkpath(captureFolder);
    QByteArray token = hosted.broker.grantAccessToken();
    QList<Failure> failures;
    // The failures told to be over, in order.
    QList<Failure> resolved;
    std::unique_ptr<HostedAudioCoordinator> coordinator = makeCoordinator();
};
