// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/TestWindow.h>

#include <QuorvantisPlatform/linux/ProcessStat.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs the application workspace against a real X display and window manager, with helper windows
// that live in processes of their own. The fixture gives the workspace a folder with a single
// desktop entry, and its wait helpers poll through the event loop, because windows appear and come
// to the front asynchronously. Tests therefore wait for a state first and only then compare the
// records the workspace returns. Two tables feed parameterised suites on identity and regularity,
// and the remaining tests cover the server's pid, start order, activation requests and the
// activation and exit signals.
class X11ApplicationWorkspaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFile entry(m_applications.filePath(QStringLiteral("org.example.Delta.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // The entry's name differs from the class it claims, so a test can tell whether a name
        // came from the entry ("Delta Editor") or from the window ("DeltaWindow").
        entry.write("[Desktop Entry]\nType=Application\nName=Delta Editor\nExec=delta\nStartupWMClass=DeltaWindow\n");
        entry.close();
        // Created after the entry is written and closed, so the complete file is there whenever
        // the workspace reads the folder.
        m_workspace = X11ApplicationWorkspace::create({m_applications.path()});
        ASSERT_NE(m_workspace, nullptr) << "integration tests need an X display";
    }

    // Waits until the window manager manages the window and the workspace lists its process.
    std::optional<RunningApplication> waitUntilRunning(const TestWindow &window)
    {
        std::optional<RunningApplication> found;
        // The match is stored from inside the polled condition, so the caller gets the record from
        // the pass that found it. On a timeout it stays empty, which the tests assert against.
        runUntil([&] {
            for (const RunningApplication &application : m_workspace->runningApplications()) {
                if (application.pid == window.pid())
                    found = application;
            }
            return found.has_value();
        });
        return found;
    }

    bool waitUntilFrontmost(const TestWindow &window)
    {
        // Activation is requested once and its effect is then polled for, because the window
        // manager carries it out in its own time.
        window.activate();
        return runUntil([&] {
            const std::optional<RunningApplication> front = m_workspace->frontmostApplication();
            return front && front->pid == window.pid();
        });
    }

    TemporaryHome m_applications;
    std::unique_ptr<X11ApplicationWorkspace> m_workspace;
};

TEST_F(X11ApplicationWorkspaceTest, FrontmostPidIsTheServersNotTheOneTheWindowClaims)
{
    TestWindow window({QStringLiteral("--class"), QStringLiteral("alpha"), QStringLiteral("Alpha"),
                       QStringLiteral("--claim-pid"), QString::number(getpid())});
    ASSERT_TRUE(window.isReady());
    // Guards the premise: if the helper had this process's pid, the claimed and the real pid could
    // not be told apart below.
    ASSERT_NE(window.pid(), getpid());

    ASSERT_TRUE(waitUntilFrontmost(window));
    const std::optional<RunningApplication> front = m_workspace->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, window.pid());
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("Alpha"));
    EXPECT_EQ(front->name, QStringLiteral("Alpha"));
    // A pid can be used again after a process ends, so the launch date is compared too, with the
    // one read for the helper itself.
    EXPECT_EQ(front->launchDate, ProcessStat::read(window.pid())->launchDate);
    EXPECT_TRUE(front->isRegular);
    EXPECT_FALSE(front->isTerminated);

    // The identity is the same through every way of reading it, again and again.
    EXPECT_EQ(m_workspace->runningApplication(window.pid()), front);
    EXPECT_EQ(m_workspace->frontmostApplication(), front);
    EXPECT_EQ(m_workspace->runningApplication(window.pid()), front);
}

struct IdentityCase {
    const char *name;
    QStringList arguments;
    QString bundleIdentifier;   // empty: "exe:" and the helper's path
    // No value means that the application must have no name at all, which is different from an
    // empty one.
    std::optional<QString> applicationName;
};

// GoogleTest finds this through the argument's namespace and prints the row's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const IdentityCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// Each row is a test of its own, so the fixture's SetUp runs again and gives it a fresh workspace
// and desktop entry.
class WorkspaceIdentity : public X11ApplicationWorkspaceTest, public testing::WithParamInterface<IdentityCase> {};

TEST_P(WorkspaceIdentity, FollowsTheApplicationIdOrder)
{
    TestWindow window(GetParam().arguments);
    ASSERT_TRUE(window.isReady());
    const std::optional<RunningApplication> application = waitUntilRunning(window);
    ASSERT_TRUE(application);

    // The canonical path has symbolic links resolved, so the expectation holds even when the
    // helper is configured through a link.
    const QString expected = GetParam().bundleIdentifier.isEmpty()
        ? QStringLiteral("exe:") + QFileInfo(QStringLiteral(QUORVANTIS_TEST_WINDOW)).canonicalFilePath()
        : GetParam().bundleIdentifier;
    EXPECT_EQ(application->bundleIdentifier, expected);
    EXPECT_EQ(application->name, GetParam().applicationName);
}

// The rows step down the order of precedence. The first carries a GTK id, a KDE file and a claimed
// class, and the GTK id must win; its name is still the class, as the only desktop entry belongs
// to org.example.Delta. The values after --class are instance and class, so "DeltaWindow", "Other"
// matches the entry through the instance alone.
const IdentityCase kIdentityCases[] = {
    {"gtkApplicationIdFirst",
     {"--class", "delta", "DeltaWindow", "--kde-desktop-file", "org.example.Kde", "--gtk-app-id", "org.example.Gtk"},
     "org.example.Gtk", "DeltaWindow"},
    {"kdeDesktopFileWithoutSuffix", {"--class", "delta", "DeltaWindow", "--kde-desktop-file", "org.example.Kde.desktop"},
     "org.example.Kde", "DeltaWindow"},
    {"desktopEntryClaimingTheClass", {"--class", "delta", "DeltaWindow"}, "org.example.Delta", "Delta Editor"},
    {"desktopEntryClaimingTheInstance", {"--class", "DeltaWindow", "Other"}, "org.example.Delta", "Delta Editor"},
    {"windowClass", {"--class", "epsilon", "Epsilon"}, "Epsilon", "Epsilon"},
    {"executableWithoutClass", {}, {}, std::nullopt},
};
// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Platform, WorkspaceIdentity, testing::ValuesIn(kIdentityCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RegularCase {
    const char *name;
    QStringList arguments;
    bool isRegular;
};

void PrintTo(const RegularCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class WorkspaceRegularity : public X11ApplicationWorkspaceTest, public testing::WithParamInterface<RegularCase> {};

TEST_P(WorkspaceRegularity, OnlyNormalTaskbarWindowsMakeARegularApplication)
{
    TestWindow window(GetParam().arguments);
    ASSERT_TRUE(window.isReady());
    // Dialogs and windows that skip the taskbar must be listed as well: being regular is a
    // property of the record, not a condition for appearing.
    const std::optional<RunningApplication> application = waitUntilRunning(window);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->isRegular, GetParam().isRegular);
}

// The last row has the normal type too, so only the taskbar flag can make its result differ from
// the second row's.
const RegularCase kRegularCases[] = {
    {"untypedWindow", {}, true},
    {"normalWindow", {"--type", "normal"}, true},
    {"dialog", {"--type", "dialog"}, false},
    {"skipTaskbar", {"--type", "normal", "--skip-taskbar"}, false},
};
INSTANTIATE_TEST_SUITE_P(Platform, WorkspaceRegularity, testing::ValuesIn(kRegularCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(X11ApplicationWorkspaceTest, RunningApplicationsAreInStartOrder)
{
    TestWindow first({QStringLiteral("--class"), QStringLiteral("first"), QStringLiteral("First")});
    TestWindow second({QStringLiteral("--class"), QStringLiteral("second"), QStringLiteral("Second")});
    ASSERT_TRUE(first.isReady() && second.isReady());
    // Both must be listed before positions are compared: indexOf gives -1 for a missing pid, and a
    // missing first window would then pass as the earlier one.
    ASSERT_TRUE(waitUntilRunning(first) && waitUntilRunning(second));

    QList<qint32> pids;
    for (const RunningApplication &application : m_workspace->runningApplications())
        pids.append(application.pid);
    EXPECT_LT(pids.indexOf(first.pid()), pids.indexOf(second.pid()));
}

TEST_F(X11ApplicationWorkspaceTest, ActivationRequestBringsTheApplicationBackToTheFront)
{
    TestWindow first({QStringLiteral("--class"), QStringLiteral("first"), QStringLiteral("First")});
    TestWindow second({QStringLiteral("--class"), QStringLiteral("second"), QStringLiteral("Second")});
    ASSERT_TRUE(first.isReady() && second.isReady());
    ASSERT_TRUE(waitUntilFrontmost(first));
    // Bringing the second window forward takes the first from the front, so the request below has
    // something to change.
    ASSERT_TRUE(waitUntilFrontmost(second));

    // A true result only says that the request was accepted; the change itself is waited for
    // separately.
    ASSERT_TRUE(m_workspace->requestActivation(first.pid()));
    EXPECT_TRUE(runUntil([&] {
        const std::optional<RunningApplication> front = m_workspace->frontmostApplication();
        return front && front->pid == first.pid();
    }));
}

TEST_F(X11ApplicationWorkspaceTest, ActivationRequestForAProcessWithoutWindowsIsRefused)
{
    EXPECT_FALSE(m_workspace->requestActivation(getpid()));
}

TEST_F(X11ApplicationWorkspaceTest, AnnouncesActivationsAndTheExitOfTheActivatedProcess)
{
    QList<RunningApplication> activated;
    QList<RunningApplication> terminated;
    // Connected before the windows exist, so that their first activations are recorded as well.
    QObject::connect(m_workspace.get(), &ApplicationWorkspace::applicationActivated,
                     [&](const RunningApplication &application) { activated.append(application); });
    QObject::connect(m_workspace.get(), &ApplicationWorkspace::applicationTerminated,
                     [&](const RunningApplication &application) { terminated.append(application); });

    TestWindow alpha({QStringLiteral("--class"), QStringLiteral("alpha"), QStringLiteral("Alpha")});
    TestWindow beta({QStringLiteral("--class"), QStringLiteral("beta"), QStringLiteral("Beta")});
    ASSERT_TRUE(alpha.isReady() && beta.isReady());

    ASSERT_TRUE(waitUntilFrontmost(alpha));
    // Waited for separately because the workspace may already name the front application before
    // its signal has arrived.
    ASSERT_TRUE(runUntil([&] { return !activated.isEmpty() && activated.last().pid == alpha.pid(); }));
    ASSERT_TRUE(waitUntilFrontmost(beta));
    ASSERT_TRUE(runUntil([&] { return activated.last().pid == beta.pid(); }));
    // The search cannot come up empty, since the wait above saw alpha in this list, which only
    // grows.
    const RunningApplication alphaSeen = *std::find_if(activated.cbegin(), activated.cend(),
                                                       [&](const RunningApplication &a) { return a.pid == alpha.pid(); });
    EXPECT_EQ(alphaSeen.bundleIdentifier, QStringLiteral("Alpha"));

    // Beta is in front by now, so this covers the exit of an application that was activated
    // earlier and has since moved to the background.
    alpha.kill();
    ASSERT_TRUE(runUntil([&] { return !terminated.isEmpty(); }));
    // Exactly one announcement is expected: beta was activated too but is still running.
    ASSERT_EQ(terminated.size(), 1);
    EXPECT_EQ(terminated.first().pid, alphaSeen.pid);
    // The process can no longer be asked about itself, so the announcement has to carry the
    // identity seen while it ran.
    EXPECT_EQ(terminated.first().bundleIdentifier, alphaSeen.bundleIdentifier);
    EXPECT_EQ(terminated.first().launchDate, alphaSeen.launchDate);
    EXPECT_TRUE(terminated.first().isTerminated);
    EXPECT_FALSE(m_workspace->runningApplication(alphaSeen.pid));
}

} // namespace
