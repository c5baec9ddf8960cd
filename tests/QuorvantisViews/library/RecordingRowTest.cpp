// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/library/RecordingOpenButton.h>
#include <QuorvantisViews/library/RecordingRow.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/SessionScenario.h>

namespace RecordingRowTest {
// Builds a RecordingRow from a hand-made recording and checks what the row derives from it: the
// open button's accessible name and preview, and the pixel layout of label, focus ring and
// actions. The scenario member supplies the session and the view context for each row, and
// weeklyNotes() varies only the transcript, so a test can fix the title and duration and change
// the segments alone.
class RecordingRowTest : public DeterministicViewFixture {
protected:
    SessionScenario scenario { QStringLiteral("library") };

    static RecordingItem weeklyNotes(QStringList segments)
    {
        RecordingItem item;
        item.id = QStringLiteral("weekly");
        item.title = QStringLiteral("Weekly notes");
        // 125 seconds is 2 * 60 + 5, which the open button's name gives as "02:05".
        item.duration = 125;
        for (const QString &text : segments)
            item.segments.append(TranscriptSegment { QUuid::createUuid(), 0, text });
        return item;
    }
};

TEST_F(RecordingRowTest, NamesItsOpenButtonAndPreviewsTheTranscript)
{
    // Without segments the preview falls back to a placeholder. With two, their texts are joined
    // by one space in list order.
    const struct {
        QStringList segments;
        QString preview;
    } cases[] = {
        { {}, QStringLiteral("No transcript") },
        { { QStringLiteral("First part."), QStringLiteral("Second part.") }, QStringLiteral("First part. Second part.") },
    };
    for (const auto &entry : cases) {
        RecordingRow row(scenario.session(), weeklyNotes(entry.segments), scenario.viewContext(desktop));
        EXPECT_EQ(row.openButton().accessibleName(), QStringLiteral("Open Weekly notes, 02:05"));
        EXPECT_EQ(row.openButton().preview(), entry.preview);
    }
}

TEST_F(RecordingRowTest, PadsTheLabelAndLeavesRoomForItsFocusRing)
{
    RecordingRow row(scenario.session(), weeklyNotes({}), scenario.viewContext(desktop));
    // The height comes from the row's own hint, because the 21 px above and below the label hold
    // only at that height.
    row.resize(600, row.sizeHint().height());
    row.show();
    const RecordingOpenButton &open = row.openButton();
    EXPECT_EQ(open.labelRect().top(), 21);
    // QRect::bottom() is top + height - 1, so the extra 1 is taken off to count the pixels below
    // the label. The right() checks do the same.
    EXPECT_EQ(open.height() - open.labelRect().bottom() - 1, 21);
    EXPECT_EQ(open.geometry().left(), RecordingRow::ringMargin);
    EXPECT_EQ(row.actions().geometry().left() - open.geometry().right() - 1, 12);
    EXPECT_EQ(row.width() - row.actions().geometry().right() - 1, RecordingRow::ringMargin);
    EXPECT_EQ(row.actions().height(), 28);
    EXPECT_TRUE(auditAccessibility(row).isEmpty()) << auditAccessibility(row).join(u'\n').toStdString();
}
}
