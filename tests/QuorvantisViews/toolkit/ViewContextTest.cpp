// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/views/SessionScenario.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each service a view may call, taken out of a complete context, is named as missing.
TEST(ViewContext, NamesEachMissingServiceAndNoOptionalOne)
{
    FakeDesktopSettings desktop;
    SessionScenario scenario(QStringLiteral("ready"));
    const ViewContext complete = scenario.viewContext(desktop);
    // The complete context must start with nothing missing. Otherwise the rows below would report
    // further names, and a failure there would say nothing about the removed service.
    ASSERT_EQ(complete.missingServices(), QStringList());

    // Each row pairs the name that missingServices() must report with a function that clears the
    // matching member. The names are plain strings, so renaming a member means changing its row
    // too, and a service without a row is not checked here.
    const std::vector<std::pair<QString, std::function<void(ViewContext &)>>> removals = {
        { QStringLiteral("noticeAnnouncer"), [](ViewContext &context) { context.noticeAnnouncer = nullptr; } },
        { QStringLiteral("desktopSettings"), [](ViewContext &context) { context.desktopSettings = nullptr; } },
        { QStringLiteral("urlOpener"), [](ViewContext &context) { context.urlOpener = nullptr; } },
        { QStringLiteral("settingsOpener"), [](ViewContext &context) { context.settingsOpener = nullptr; } },
        { QStringLiteral("scheduler"), [](ViewContext &context) { context.scheduler = nullptr; } },
        { QStringLiteral("symbols"), [](ViewContext &context) { context.symbols = nullptr; } },
        { QStringLiteral("applicationIcons"), [](ViewContext &context) { context.applicationIcons = nullptr; } },
        { QStringLiteral("installedApplications"), [](ViewContext &context) { context.installedApplications = nullptr; } },
        { QStringLiteral("applicationChooser"), [](ViewContext &context) { context.applicationChooser = nullptr; } },
        { QStringLiteral("fileChooser"), [](ViewContext &context) { context.fileChooser = nullptr; } },
        { QStringLiteral("modelInstaller"), [](ViewContext &context) { context.modelInstaller = nullptr; } },
    };
    for (const auto &[name, remove] : removals) {
        SCOPED_TRACE(name.toStdString());
        // Each row works on a fresh copy. If the removals were made on one shared context they
        // would add up, and the second row would already report two names.
        ViewContext context = complete;
        remove(context);
        // The whole list is compared, so the row fails when the name is absent and also when
        // another name is reported beside it.
        EXPECT_EQ(context.missingServices(), QStringList { name });
    }

    // Both optional members are cleared together, and the list must still be empty. Reporting
    // either of them as missing would fail the check.
    ViewContext optional = complete;
    optional.noticeSession = nullptr;
    optional.recordingShortcutSettings = {};
    EXPECT_EQ(optional.missingServices(), QStringList());
}

}
