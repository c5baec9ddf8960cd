// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/FakeSessionDriver.h>

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// A launched application on a desktop with a tray, its session on the scripted driver.
struct MenuApplication {
    explicit MenuApplication(QStringList flags = {}, bool trayAvailable = true)
        : launch(std::move(flags))
    {
        launch.tray.set(trayAvailable);
        launch.finishLaunching();
        if (!session().isPreview())
            session().replaceDriver(driver);
        settle();
    }

    ProductSession &session() const { return launch.session(); }
    ApplicationDelegate &delegate() const { return *launch.delegate; }
    QMainWindow &window() const { return *launch.delegate->window(); }

    // The session's next turns and the menus' validation after them.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            launch.scheduler.runPending();
            QCoreApplication::sendPostedEvents();
        }
    }
    void setSnapshot(const SessionSnapshot &snapshot)
    {
        session().setSnapshot(snapshot);
        settle();
    }
    void setPhase(RecordingPhase phase) { setSnapshot(SessionSnapshot { .phase = phase }); }
    void setShowMenuBar(bool shows)
    {
        session().updatePreferences([shows](ProductPreferences &preferences) { preferences.showMenuBar = shows; });
        // Published once saved, off the main thread.
        EXPECT_TRUE(runUntil([this, shows] { return session().preferences().showMenuBar == shows; }));
        settle();
    }

    // The main menu's item titled `title` in the menu titled `menu` (mnemonics left out).
    QAction *item(const QString &menu, const QString &title) const
    {
        for (QAction *top : delegate().mainMenu()->actions()) {
            if (top->iconText() != menu || !top->menu())
                continue;
            for (QAction *entry : top->menu()->actions()) {
                if (entry->iconText() == title)
                    return entry;
            }
        }
        return nullptr;
    }
    // The main menu's item that carries `action`.
    QAction *item(ApplicationMenuAction action) const
    {
        for (QAction *top : delegate().mainMenu()->actions()) {
            for (QAction *entry : top->menu()->actions()) {
                if (menuActionOf(*entry) == action)
                    return entry;
            }
        }
        return nullptr;
    }

    TestLaunch launch;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
};
