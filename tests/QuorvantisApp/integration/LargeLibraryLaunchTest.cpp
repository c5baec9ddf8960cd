// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable launched over a Library of 10,000 recordings of twenty segments each (a
// 30 MB library.json): its window keeps answering while the Library is read, and the Library
// arrives whole.
//
// The window's answers are the X server's pings (_NET_WM_PING), sent every 20 ms from the moment
// the window is on screen: Qt answers them on the application's main thread, so an answer comes
// late exactly when that thread is held up. The control socket could not tell as much: it opens
// only at the end of the launch sequence, after the window is shown.
//
// Until the control socket first answers, the window waits for what the launch itself still does
// once the window is on screen (its first paint, the tray, the control server), a quarter of a
// second or more on a busy test desktop whatever the Library. From then on every ping is answered
// promptly while the Library may still be read.
#include "ApplicationControl.h"

#include <QuorvantisControlIntegration/router/ControlListing.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <tests/QuorvantisProduct/LargeLibrary.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/PolledWait.h>
#include <tests/support/TemporaryHome.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

// Last: X11's macros clash with Qt's names.
#include <tests/support/WindowPings.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace LargeLibraryLaunchTest {

using application_control::controlRequest;

constexpr int kRecordings = 10000;

constexpr auto kPingInterval = 20ms;

// Far below the second a read on the main thread held the window for, and far above what a busy
// test desktop adds to a main thread that is free.
constexpr auto kLongestAnswer = 250ms;

// The recordings of the application at `socket`, newest first, as its listing pages give them with
// their texts.
QJsonArray listedRecordings(const QString &socket)
{
    QJsonArray recordings;
    for (int offset = 0; offset < kRecordings; offset += 100) {
        const QJsonArray page = controlRequest(socket, u"recordings.list"_s,
                                               {{u"offset"_s, offset}, {u"limit"_s, 100}, {u"includeText"_s, true}})
                                    .value(u"result"_s).toObject().value(u"items"_s).toArray();
        if (page.isEmpty())
            break;
        for (const QJsonValue &recording : page)
            recordings.append(recording);
    }
    return recordings;
}

TEST(LargeLibraryLaunch, TheWindowAnswersWhileTheLibraryIsReadAndTheLibraryArrivesWhole)
{
    const TemporaryHome data;
    const LibraryArchive library = largeLibrary(kRecordings, ReferenceDate::fromDateTime(QDateTime::currentDateTimeUtc()));
    library.write(data.filePath(u"Quorvantis/Local Library"_s));
    const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);

    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_s, data.path());
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    const std::optional<Window> window = window_pings::waitForViewableWindow(application.pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window) << application.standardError().constData();

    std::vector<window_pings::Prober::Delay> delays;
    std::optional<std::chrono::milliseconds> launched;
    std::chrono::milliseconds arrival {0};
    qint64 firstCount = 0;
    {
        QElapsedTimer pinging;
        pinging.start();
        window_pings::Prober pings(*window, kPingInterval);
        const auto holdsLibrary = [&] {
            const QJsonValue count = controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"recordingCount"_s);
            if (!count.isUndefined() && !launched) {
                launched = std::chrono::milliseconds(pinging.elapsed());
                firstCount = count.toInteger();
            }
            return count.toInteger() == kRecordings;
        };
        EXPECT_TRUE(runUntilAskingEvery(20ms, holdsLibrary, 20s)) << "the Library never arrived";
        arrival = std::chrono::milliseconds(pinging.elapsed());
        delays = pings.stop(2s);
    }
    ASSERT_FALSE(delays.empty());
    ASSERT_TRUE(window_pings::longest(delays)) << "a ping was never answered";
    ASSERT_TRUE(launched);
    RecordProperty("socket_after_window_ms", int(launched->count()));
    RecordProperty("library_after_window_ms", int(arrival.count()));

    // Ping i was sent i intervals after the first.
    std::chrono::microseconds longest {0};
    int answeredWhileReading = 0;
    for (std::size_t index = 0; index < delays.size(); ++index) {
        const std::chrono::microseconds sent = std::chrono::microseconds(kPingInterval) * qint64(index);
        if (sent < *launched)
            continue;
        longest = std::max(longest, *delays[index]);
        if (sent + *delays[index] < arrival)
            ++answeredWhileReading;
    }
    RecordProperty("longest_answer_ms", int(longest.count() / 1000));
    EXPECT_LT(longest, kLongestAnswer) << "the window stood still for " << longest.count() / 1000 << " ms";
    // What the socket's first answer held, and how many pings the window answered between it and
    // the Library: the read, started before the window was built, may end within a ping or two of
    // the launch sequence, or even before it, so these are figures only.
    RecordProperty("recordings_at_first_answer", int(firstCount));
    RecordProperty("answered_while_reading", answeredWhileReading);

    // Whole: every recording with every field, newest first, as the control interface reports it.
    const QJsonArray listed = listedRecordings(socket);
    ASSERT_EQ(listed.size(), kRecordings);
    for (int index = 0; index < kRecordings; ++index) {
        const RecordingItem &expected = library.recordings[index];
        if (listed[index] != controlListing::recordingItem(expected, true).toJson()) {
            ADD_FAILURE() << "recording " << index << " differs: "
                          << QJsonDocument(listed[index].toObject()).toJson().constData();
            break;
        }
    }
    EXPECT_TRUE(application.terminate());
}

}
