// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ProductUpdaterCoordinatorTest {

// A build without an updater offers nothing and refuses a check with the busy sentence.
TEST(ProductUpdaterCoordinatorTest, WithoutAnUpdaterNothingIsOfferedAndACheckIsRefusedOnce)
{
    ProductUpdaterCoordinator coordinator;
    EXPECT_FALSE(coordinator.isAvailable());
    EXPECT_FALSE(coordinator.hasAvailableUpdate());
    EXPECT_FALSE(coordinator.canCheck());
    EXPECT_FALSE(coordinator.automaticallyChecks());
    EXPECT_EQ(coordinator.message(), std::nullopt);

    QSignalSpy changes(&coordinator, &ProductUpdaterCoordinator::changed);
    coordinator.setAutomaticallyChecks(true);
    EXPECT_FALSE(coordinator.automaticallyChecks());
    changes.clear();

    coordinator.checkForUpdates();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(coordinator.message(),
              QStringLiteral("Finish recording and wait for current work to complete before updating or quitting."));
    EXPECT_FALSE(coordinator.hasAvailableUpdate());
}
}
