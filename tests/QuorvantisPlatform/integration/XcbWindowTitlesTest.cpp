// SPDX-License-Identifier: GPL-3.0-or-later
// Window titles from the real X server and window manager.
#include <QuorvantisPlatform/linux/XcbWindowTitles.h>

#include <tests/support/ProbeWindowProcess.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

namespace {
class XcbWindowTitlesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_titles) << "no X display: run under scripts/ci-services";
        ASSERT_TRUE(m_window.isReady());
    }

    std::unique_ptr<XcbWindowTitles> m_titles = XcbWindowTitles::create();
    ProbeWindowProcess m_window{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
};

TEST_F(XcbWindowTitlesTest, GivesTheTitleOfTheApplicationsActiveWindow)
{
    EXPECT_EQ(m_titles->activeWindowTitle(m_window.pid()), QStringLiteral("Probe Window"));
}

TEST_F(XcbWindowTitlesTest, AProcessWithoutWindowsHasNoTitle)
{
    EXPECT_EQ(m_titles->activeWindowTitle(qint32(getpid())), std::nullopt);
}

TEST_F(XcbWindowTitlesTest, AStoppedApplicationsTitleComesFromTheXServerWithoutWaiting)
{
    m_window.suspend();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(m_titles->activeWindowTitle(m_window.pid()), QStringLiteral("Probe Window"));
    EXPECT_LT(elapsed.elapsed(), 300);
}

TEST_F(XcbWindowTitlesTest, AnXServerThatDoesNotAnswerGivesNoTitleWithinTheLimit)
{
    // While another client holds the server grab, the server answers nobody else.
    xcb_connection_t *grabber = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(grabber));
    xcb_grab_server(grabber);
    free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));

    QElapsedTimer elapsed;
    elapsed.start();
    const auto title = m_titles->activeWindowTitle(m_window.pid());
    const auto lookupTime = elapsed.elapsed();
    xcb_ungrab_server(grabber);
    xcb_disconnect(grabber);

    EXPECT_EQ(title, std::nullopt);
    // About 0.25 s; the bound only catches a missing limit.
    EXPECT_LT(lookupTime, 600);
    // The connection recovers once the server answers again.
    EXPECT_EQ(m_titles->activeWindowTitle(m_window.pid()), QStringLiteral("Probe Window"));
}
}
