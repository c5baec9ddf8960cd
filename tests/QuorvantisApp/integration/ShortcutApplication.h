// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <memory>

// Sets the preferences in `parameters` through the control socket; whether the application took them.
inline bool setPreferencesOver(const QString &socket, const QJsonObject &parameters)
{
    const QJsonObject answer = application_control::controlRequest(socket, QStringLiteral("preferences.set"), parameters);
    const bool ok = answer.value(QStringLiteral("ok")).toBool();
    EXPECT_TRUE(ok) << QJsonDocument(answer).toJson().constData();
    return ok;
}

// Records F5 as the recording shortcut in the state folder `state`, before a launch; whether it
// was written.
inline bool recordF5AsTheRecordingShortcut(const QString &state)
{
    return ShortcutStore(QDir(state).filePath(QStringLiteral("shortcuts.json")))
        .setCombination(QStringLiteral("com.tavro.quorvantis.app.toggleRecording"), KeyCombination { XK_F5, 0 });
}

// The application on the test desktop with F5 recorded as its recording shortcut before the
// launch, in a state folder of the test's own, and the shortcut switched on once its window shows.
struct ShortcutApplication {
    ShortcutApplication()
    {
        started = recordF5AsTheRecordingShortcut(state);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process = std::make_unique<ApplicationProcess>(QStringLiteral(QUORVANTIS_APP), QStringList {}, environment);
        // The window may show before the control socket listens: the launch goes on after it.
        const auto answers = [](const QJsonObject &status) { return !status.isEmpty(); };
        started = started && process->waitForWindow(QStringLiteral("Quorvantis")).has_value()
            && answers(application_control::resultOnceIt(socket, QStringLiteral("status"), answers, std::chrono::seconds(10)))
            && setPreferencesOver(socket, { { QStringLiteral("recordingShortcutEnabled"), true } });
    }

    TemporaryHome data;
    const QString state = QDir(data.path()).filePath(QStringLiteral("Quorvantis"));
    const QString socket = QDir(state).filePath(QStringLiteral("control/control.sock"));
    std::unique_ptr<ApplicationProcess> process;
    // Whether the window showed and the shortcut was switched on.
    bool started = false;
};
