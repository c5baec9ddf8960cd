// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/transcript/TranscriptPageWarmUp.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QPointer>

namespace {

// Checks that the warm-up builds one transcript page, then removes both the page and itself
// without touching the session's page or calling the driver. The page is gone once the warm-up
// ends, so an event filter on the application counts it while it is being made.
class TranscriptPageWarmUpTest : public DeterministicViewFixture {};

// Sees every transcript page the application polishes.
class PolishedPages final : public QObject {
public:
    int count = 0;

protected:
    // Qt polishes a widget once, before it is first shown, so the count equals the number of
    // pages. Returning false lets the event go on to its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && qobject_cast<TranscriptPage *>(watched))
            ++count;
        return false;
    }
};

TEST_F(TranscriptPageWarmUpTest, MakesOnePageUnseenAndLeavesTheSessionAsItWas)
{
    SessionScenario scenario(QStringLiteral("library"));
    QWidget pageArea;
    pageArea.resize(760, 600);
    pageArea.show();
    const QString pageBefore = scenario.publishedState().value(QStringLiteral("page")).toString();
    const qsizetype callsBefore = scenario.driver().calls().size();
    PolishedPages polished;
    QApplication::instance()->installEventFilter(&polished);

    // The pointer turns null when the warm-up deletes itself, which is the sign that it has
    // finished.
    const QPointer<TranscriptPageWarmUp> warmUp =
        new TranscriptPageWarmUp(scenario.session(), scenario.viewContext(desktop), pageArea, &pageArea);
    ASSERT_TRUE(runUntil([&] { return warmUp.isNull(); }));

    EXPECT_EQ(polished.count, 1);
    EXPECT_TRUE(pageArea.findChildren<QWidget *>().isEmpty());
    // Also finds a page without a parent, which the search below pageArea would miss.
    for (QWidget *widget : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<TranscriptPage *>(widget), nullptr) << "a page is left";
    EXPECT_EQ(scenario.publishedState().value(QStringLiteral("page")).toString(), pageBefore);
    EXPECT_EQ(scenario.driver().calls().size(), callsBefore);
}

}
