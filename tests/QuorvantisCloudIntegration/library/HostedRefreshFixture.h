// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedRecordingDriverFixture.h"
#include "RefreshDiagnosticText.h"

#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <tests/doubles/http-stand-in/HttpFault.h>

#include <memory>

// A hosted driver's refresh against the double: its calls, how they ended, and what reached the
// service and the session meanwhile.
class HostedRefreshFixture : public HostedRecordingDriverFixture {
protected:
    static constexpr const char *remoteId = "3d5b1a2c-7e4f-4a6b-9c8d-1e2f3a4b5c6d";
    static constexpr const char *recordingsPath = "/api/v1/recordings";
    static constexpr const char *pasteHistoryPath = "/api/v1/paste-history";

    static SharedTask<void> refreshing(HostedRecordingDriver &driver, OperationScope scope = {},
                                       CancellationToken cancellation = {})
    {
        return SharedTask<void>(driver.refresh(std::move(scope), std::move(cancellation)));
    }

    // How `refresh` ended, as refreshEnding tells it.
    static QString ending(const SharedTask<void> &refresh)
    {
        if (!runUntil([&] { return refresh.isFinished(); }, std::chrono::seconds(10)))
            return QStringLiteral("unfinished");
        try {
            waitFor(refresh.future());
        } catch (...) {
            return refreshEnding(std::current_exception());
        }
        return {};
    }

    qsizetype requested(const QByteArray &method, const QByteArray &path)
    {
        return hosted.server().count(method, path);
    }

    static QByteArray recordingPath(const QString &key) { return recordingsPath + ('/' + key.toLatin1()); }

    // Every request of `method` to `path` waits until the returned gate opens.
    std::shared_ptr<HttpGate> hold(const QByteArray &method, const QByteArray &path)
    {
        auto gate = std::make_shared<HttpGate>();
        hosted.server().fault(method, path, HttpFaults::stall(gate), {.nth = 0, .sticky = true});
        return gate;
    }
    std::shared_ptr<HttpGate> holdRecordingsPages() { return hold("GET", recordingsPath); }

    bool recordingsPageRequested(qsizetype times = 1)
    {
        return runUntil([&] { return requested("GET", recordingsPath) >= times; });
    }

    // Whether a Library the driver published held the recording `id`.
    bool published(const QString &id) const
    {
        for (const auto &[library, scope] : sent<DriverEvent::Library>()) {
            for (const RecordingItem &item : library.recordings) {
                if (HostedIdentifier::key(item.id) == HostedIdentifier::key(id))
                    return true;
            }
        }
        return false;
    }

    // Whether library.json holds the recording `id`.
    bool stored(const QString &id) const
    {
        const std::optional<LibraryArchive> archive = LibraryArchive::read(folder);
        return archive && std::any_of(archive->recordings.cbegin(), archive->recordings.cend(), [&](const RecordingItem &item) {
                   return HostedIdentifier::key(item.id) == HostedIdentifier::key(id);
               });
    }

    // Nothing of a refresh is left once it has ended.
    static void expectNoRefreshLeft(const HostedRecordingDriver &driver)
    {
        EXPECT_FALSE(HostedRecordingDriverAccess::refreshStored(driver));
        EXPECT_EQ(HostedRecordingDriverAccess::refreshWaiterCount(driver), 0);
        EXPECT_FALSE(HostedRecordingDriverAccess::applyingRemote(driver));
        EXPECT_TRUE(runUntil([&] { return driver.terminationWork()->isIdle(); }));
    }

    static HostedRecordings::Recording remoteRecording(const QString &id = QLatin1String(remoteId))
    {
        HostedRecordings::Recording recording;
        recording.id = id;
        return recording;
    }
};
