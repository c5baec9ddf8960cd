// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's tray item on the test desktop, as a tray shows it: its tool tip and menu,
// the preference that takes it away and brings it back, and quitting from its menu.
#include "TrayHost.h"

#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <tests/support/ApplicationProcess.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestPeer.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace TrayItemEndToEndTest {

// Sets preferences through the control socket; whether the application took them.
bool setPreferences(const QString &socket, const QJsonObject &parameters)
{
    const QJsonObject request { { u"version"_s, 1 }, { u"id"_s, u"tray"_s }, { u"operation"_s, u"preferences.set"_s },
                                { u"parameters"_s, parameters } };
    const QJsonObject answer = QJsonDocument::fromJson(
        waitFor(controlTestClient::exchange(socket, { QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n' }), 10s))
        .object();
    return answer.value(u"ok"_s).toBool();
}

const QStringList kIdleMenu { u"Show Quorvantis"_s, u"Start Recording"_s, u"-"_s, u"Settings…"_s, u"Quit Quorvantis"_s };

TEST(TrayItemEndToEnd, TheTrayListsTheItemUntilItsQuitEndsTheApplication)
{
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    // F5 recorded and switched on before the launch, in the state folder the application will use.
    TemporaryHome data;
    const QString state = QDir(data.path()).filePath(u"Quorvantis"_s);
    ASSERT_TRUE(ShortcutStore(QDir(state).filePath(u"shortcuts.json"_s))
                    .setCombination(u"com.tavro.quorvantis.app.toggleRecording"_s, KeyCombination { XK_F5, 0 }));
    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_s, data.path());
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    const QString socket = QDir(state).filePath(u"control/control.sock"_s);
    ASSERT_TRUE(setPreferences(socket, { { u"recordingShortcutEnabled"_s, true } }));

    const auto one = [](const QList<TrayHost::Item> &items) { return items.size() == 1; };
    EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));

    {
        SCOPED_TRACE("the preference takes the item away and brings a fresh one back");
        ASSERT_TRUE(setPreferences(socket, { { u"showMenuBar"_s, false } }));
        EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
                  QList<TrayHost::Item> {});
        ASSERT_TRUE(setPreferences(socket, { { u"showMenuBar"_s, true } }));
        EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));
    }

    ASSERT_TRUE(tray.click(u"Quit Quorvantis"_s));
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(QDir(state).filePath(u"control/control.sock"_s)));
    EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
              QList<TrayHost::Item> {});
    TestPeer holder({ u"grab"_s, u"F5"_s });
    EXPECT_TRUE(holder.waitUntilReady()) << "another client can grab F5 once the application has ended";
}
}
