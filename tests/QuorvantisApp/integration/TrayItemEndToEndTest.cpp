// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's tray item on the test desktop, as a tray shows it: its tool tip and menu,
// the preference that takes it away and brings it back, and quitting from its menu.
#include "ShortcutApplication.h"
#include "TrayHost.h"

#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestPeer.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace TrayItemEndToEndTest {

const QStringList kIdleMenu { u"Show Quorvantis"_s, u"Start Recording"_s, u"-"_s, u"Settings…"_s, u"Quit Quorvantis"_s };

TEST(TrayItemEndToEnd, TheTrayListsTheItemUntilItsQuitEndsTheApplication)
{
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    ShortcutApplication launched;
    ASSERT_TRUE(launched.started) << launched.process->standardError().constData();
    ApplicationProcess &application = *launched.process;
    const QString &socket = launched.socket;

    const auto one = [](const QList<TrayHost::Item> &items) { return items.size() == 1; };
    EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));

    {
        SCOPED_TRACE("the preference takes the item away and brings a fresh one back");
        ASSERT_TRUE(setPreferencesOver(socket, { { u"showMenuBar"_s, false } }));
        EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
                  QList<TrayHost::Item> {});
        ASSERT_TRUE(setPreferencesOver(socket, { { u"showMenuBar"_s, true } }));
        EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));
    }

    ASSERT_TRUE(tray.click(u"Quit Quorvantis"_s));
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
              QList<TrayHost::Item> {});
    TestPeer holder({ u"grab"_s, u"F5"_s });
    EXPECT_TRUE(holder.waitUntilReady()) << "another client can grab F5 once the application has ended";
}
}
