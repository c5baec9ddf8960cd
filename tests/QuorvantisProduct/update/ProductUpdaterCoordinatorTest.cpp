// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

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

    int changes = 0;
    QObject::connect(&coordinator, &ProductUpdaterCoordinator::changed, [&changes] { ++changes; });
    coordinator.setAutomaticallyChecks(true);
    EXPECT_FALSE(coordinator.automaticallyChecks());
    changes = 0;

    coordinator.checkForUpdates();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(coordinator.message(),
              QStringLiteral("Finish recording and wait for current work to complete before updating or quitting."));
    EXPECT_FALSE(coordinator.hasAvailableUpdate());
}
}
