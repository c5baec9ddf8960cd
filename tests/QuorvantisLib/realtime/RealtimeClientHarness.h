// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/QuorvantisLib/StandardStreamLines.h>
#include <tests/support/FakeHostedSocket.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A realtime client on virtual time over fake sockets, with its log and standard error at hand.
class RealtimeClientHarness : public testing::Test {
protected:
    // The client is built from `home`, `scheduler` and `sockets`, which must therefore exist
    // first; the order of the members below sees to that. The connection counts `changed` of this
    // client alone, so a test that puts another one into `client` has to connect it itself before
    // `changes` means anything.
    explicit RealtimeClientHarness(const QString &apiKey = QStringLiteral("sk-test-key"))
        : client(std::make_unique<RealtimeTranscriptionClient>(apiKey, home.path(), scheduler, sockets.factory()))
    {
        QObject::connect(client.get(), &RealtimeTranscriptionClient::changed, [this] { ++changes; });
    }

    // Runs what is ready on the event loop and on the scheduler until nothing more moves.
    void pump()
    {
        // Work can hop between the event loop and the scheduler, so both get several turns. The
        // number of rounds is fixed, which also ends the loop when something keeps reposting
        // itself.
        for (int round = 0; round < 12; ++round) {
            QCoreApplication::processEvents();
            // `processEvents()` leaves `deleteLater()` requests pending when no event loop is
            // running, so they are delivered explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scheduler.runPending();
        }
    }
    // Moves virtual time on in steps of the client's deadline polling.
    void advance(std::chrono::milliseconds duration)
    {
        // Pumping after each 5 ms lets timers set by one step be seen by the next. A duration
        // between steps is rounded up, 12 ms to 15, and zero or a negative one does nothing.
        for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += std::chrono::milliseconds(5)) {
            scheduler.advance(std::chrono::milliseconds(5));
            pump();
        }
    }
    void start(const QString &language = {})
    {
        // The task is kept because a start whose configuration send is held is still unfinished
        // when this returns.
        starting = SharedTask<void>(client->startStreaming(language));
        pump();
    }
    // A started client whose configuration went out.
    void startConfigured(const QString &language = {})
    {
        // A failing ASSERT leaves this helper but not the calling test. The last check pins the
        // configuration as the sole text so far, which is why tests read what follows with
        // `mid(1)`.
        start(language);
        ASSERT_FALSE(sockets.made.empty());
        ASSERT_TRUE(starting.isFinished());
        ASSERT_EQ(socket().sentTexts().size(), 1);
    }
    // The newest socket. A restarted or replaced client gets another one, so call this again after
    // a start instead of keeping the reference.
    FakeHostedSocket &socket() { return sockets.last(); }
    void deliver(const QJsonObject &event)
    {
        socket().deliver(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        pump();
    }
    QStringList logLines() const
    {
        // Lines may still be on their way to the file, so reading waits for them first. A log not
        // yet created reads as no lines.
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Log lines with their time stamps taken off.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> messages;
        // Cuts after the first `] `, so brackets later in the message survive.
        for (const QString &line : logLines())
            messages.push_back(line.mid(line.indexOf(QLatin1String("] ")) + 2).toStdString());
        return messages;
    }

    StandardErrorLines standardError;
    TemporaryHome home;
    FakeScheduler scheduler;
    FakeHostedSockets sockets;
    // Declared after the members it uses, so it is also destroyed before them.
    std::unique_ptr<RealtimeTranscriptionClient> client;
    SharedTask<void> starting;
    int changes = 0;
};

// The audio append the client sends for `pcm`.
inline QString realtimeAppendFrame(const QByteArray &pcm)
{
    // Compared as whole text, so the order of the keys counts. `toBase64()` uses the standard
    // alphabet with padding and adds no line breaks.
    return QStringLiteral(R"({"audio":"%1","type":"input_audio_buffer.append"})").arg(QString::fromLatin1(pcm.toBase64()));
}

// Events of the service.
inline QJsonObject realtimeSessionEvent(const QString &type, const QJsonObject &fields = {})
{
    QJsonObject event = fields;
    // Inserted last, so `type` wins over an entry of that name in `fields`.
    event.insert(QStringLiteral("type"), type);
    return event;
}

inline QJsonObject realtimeDelta(const QString &item, const QString &delta)
{
    return realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.delta"),
                                {{QStringLiteral("item_id"), item}, {QStringLiteral("delta"), delta}});
}

inline QJsonObject realtimeCompleted(const QString &item, const QString &transcript)
{
    return realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                                {{QStringLiteral("item_id"), item}, {QStringLiteral("transcript"), transcript}});
}

inline QJsonObject realtimeCommitted(const QString &item, const QJsonValue &previous = QJsonValue::Undefined)
{
    QJsonObject fields{{QStringLiteral("item_id"), item}};
    // Undefined leaves the key out, while a JSON null is not undefined and is sent as null.
    if (!previous.isUndefined())
        fields.insert(QStringLiteral("previous_item_id"), previous);
    return realtimeSessionEvent(QStringLiteral("input_audio_buffer.committed"), fields);
}

inline QJsonObject realtimeErrorEvent(const QString &message)
{
    return realtimeSessionEvent(QStringLiteral("error"), {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}

inline QJsonObject realtimeFailed(const QString &item, const QString &message)
{
    return realtimeSessionEvent(QStringLiteral("conversation.item.input_audio_transcription.failed"),
                                {{QStringLiteral("item_id"), item},
                                 {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}
