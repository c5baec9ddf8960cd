// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/notices/ProductNoticeAlert.h>
#include <QuorvantisViews/notices/ProductNoticeAnnouncer.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/notices/ProductNoticeRow.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <QAbstractButton>
#include <QAccessible>

namespace {
using Kind = ProductNotice::Kind;
using Severity = ProductNotice::Severity;

// Checks which notices ProductNoticeAnnouncer announces to assistive technologies, and when. A log
// collects the texts from the announcer's signal. One test passes successive lists straight to
// sync() and compares the texts of each step; the other sets errors on a session with a
// ProductNoticeArea over it and waits in the event loop for the scenario's announcer to react.
const ProductNotice kAnnouncerWarning { Kind::connection, Severity::warning, QStringLiteral("Could not reconnect."),
                                        std::nullopt, {}, false };
const ProductNotice kAnnouncerError { Kind::error, Severity::error, QStringLiteral("Export failed."),
                                      QStringLiteral("Disk is full."), {}, true };
const ProductNotice kAnnouncerProgress { Kind::signingIn, Severity::progress, QStringLiteral("Signing in\u2026"),
                                         std::nullopt, {}, false };

using ProductNoticeAnnouncerTest = DeterministicViewFixture;

// The texts an announcer announces, in order, while the log lives.
class AnnouncementLog {
public:
    // The lambda captures this, and no receiver object limits the connection's life, so the
    // destructor has to disconnect. Without that, a later announcement would append to a destroyed
    // list.
    explicit AnnouncementLog(ProductNoticeAnnouncer &announcer)
        : m_connection(QObject::connect(&announcer, &ProductNoticeAnnouncer::announced,
                                        [this](const QString &text) { texts.append(text); }))
    {
    }
    ~AnnouncementLog() { QObject::disconnect(m_connection); }

    QStringList texts;

private:
    // Declared after texts, so the list already exists when the initializer makes the connection.
    QMetaObject::Connection m_connection;
};

TEST_F(ProductNoticeAnnouncerTest, AnnouncesAWarningOrErrorWhenItComesIntoTheList)
{
    struct Sync {
        QList<ProductNotice> notices;
        QStringList announced;
    };
    // Each step is judged against the one before. In the third the warning was already listed, so
    // nothing is announced; in the fourth only the error is new. The empty fifth list forgets
    // both, so the sixth announces both again, in list order.
    const Sync syncs[] = {
        { { kAnnouncerProgress }, {} },
        { { kAnnouncerProgress, kAnnouncerWarning }, { QStringLiteral("Could not reconnect.") } },
        { { kAnnouncerWarning }, {} },
        { { kAnnouncerWarning, kAnnouncerError }, { QStringLiteral("Export failed. Disk is full.") } },
        { {}, {} },
        { { kAnnouncerError, kAnnouncerWarning },
          { QStringLiteral("Export failed. Disk is full."), QStringLiteral("Could not reconnect.") } },
    };
    QWidget window;
    ProductNoticeAnnouncer announcer;
    AnnouncementLog log(announcer);
    QStringList &announced = log.texts;
    int index = 0;
    for (const Sync &sync : syncs) {
        SCOPED_TRACE(index++);
        // This is a reference to the log's own list, so clearing it leaves only the texts of the
        // coming sync.
        announced.clear();
        announcer.sync(sync.notices, window);
        EXPECT_EQ(announced, sync.announced);
    }

    // One alert element for the window, named by the last announcement and shown.
    const QList<ProductNoticeAlert *> alerts = window.findChildren<ProductNoticeAlert *>();
    ASSERT_EQ(alerts.size(), 1);
    QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(alerts.front());
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("Could not reconnect."));
    // isHidden() is asked because window itself is not shown, which would make isVisible() false
    // whatever the alert does.
    EXPECT_FALSE(alerts.front()->isHidden());
    EXPECT_EQ(alerts.front()->size(), QSize(0, 0));
    EXPECT_EQ(alerts.front()->focusPolicy(), Qt::NoFocus);
}

TEST_F(ProductNoticeAnnouncerTest, AnErrorDismissedAndSetAgainIsAnnouncedAgain)
{
    SessionScenario scenario(QStringLiteral("ready"));
    ProductNoticeArea area(scenario.session(), false, 0, scenario.viewContext(desktop));
    area.resize(520, 60);
    area.show();
    // The log is declared after the scenario, so it is destroyed first and disconnects while the
    // announcer still exists.
    const AnnouncementLog log(scenario.noticeAnnouncer());
    const QStringList &announced = log.texts;
    const QString error = QStringLiteral("Export failed. Disk is full.");

    scenario.session().setErrorMessage(error);
    ASSERT_TRUE(runUntil([&] { return announced.size() == 1; }));
    // A redraw without a new notice announces nothing.
    scenario.session().setErrorMessage(error);
    scenario.session().setProfilePresented(true);
    ASSERT_TRUE(runUntil([&] { return scenario.session().profilePresented(); }));
    // Drains what is still queued, so that a wrong second announcement would have arrived before
    // the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 1);

    area.rows().front()->findChild<QAbstractButton *>(QStringLiteral("noticeDismiss"))->click();
    // The row has to be gone before the same text is set again. An error that is still listed is
    // not new, and the count would stay at 1.
    ASSERT_TRUE(runUntil([&] { return area.rows().isEmpty(); }));
    scenario.session().setErrorMessage(error);
    ASSERT_TRUE(runUntil([&] { return announced.size() == 2; }));
    EXPECT_EQ(announced.last(), error);
}
}
