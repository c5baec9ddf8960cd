// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarApplicationMode.h"

#include "SidebarLayout.h"
#include "SidebarRecentRow.h"
#include "SidebarRowButton.h"
#include "SidebarRules.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

// Builds the sidebar column for the pages outside the settings and keeps its rows in step with the
// session. Clicks only write to the session; highlights, the recent section and its rows change in
// refresh(), which the constructor runs once and which has to run again after the session changes.
// Recent rows are matched to the session's recordings by id and order, and are rebuilt only when
// those differ.
SidebarApplicationMode::SidebarApplicationMode(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_symbols(*context.symbols)
    , m_newRecording(new SidebarRowButton(QStringLiteral("New recording"), SidebarRowButton::navigation(QStringLiteral("mic")),
                                          m_symbols))
    , m_library(new SidebarRowButton(QStringLiteral("Library"), SidebarRowButton::navigation(QStringLiteral("waveform")),
                                     m_symbols))
    , m_history(new SidebarRowButton(QStringLiteral("Paste history"),
                                     SidebarRowButton::navigation(QStringLiteral("clipboard")), m_symbols))
    , m_recentHeading(sidebarHeading(QStringLiteral("Recent")))
    , m_recentColumn(new QVBoxLayout)
{
    auto *title = new QLabel(QStringLiteral("Quorvantis"));
    title->setFont(productFont(17, QFont::DemiBold));
    m_recentColumn->setContentsMargins(0, 0, 0, 0);
    m_recentColumn->setSpacing(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addPadded(*column, title, { sidebarTextInset, 20, sidebarTextInset, 18 });
    for (SidebarRowButton *row : { m_newRecording, m_library, m_history })
        addPadded(*column, row, { sidebarRowInset, 0, sidebarRowInset, 0 });
    // The padded container is kept, not just the heading: hiding it also takes away the 26 px
    // above the heading and the 8 px below.
    m_recentSection = addPadded(*column, m_recentHeading, { sidebarTextInset, 26, sidebarTextInset, 8 });
    // Once nested here, the recent column belongs to this widget, so rows that refresh() adds to
    // it later become this widget's children.
    column->addLayout(m_recentColumn);

    connect(m_newRecording, &QAbstractButton::clicked, this, [this] { m_session.setPage(ProductPage::recorder); });
    connect(m_library, &QAbstractButton::clicked, this, [this] {
        m_session.setPage(ProductPage::library);
        // Also when the Library already shows: choosing it asks for the newest.
        m_session.refresh();
    });
    connect(m_history, &QAbstractButton::clicked, this, [this] { m_session.setPage(ProductPage::history); });
    refresh();
}

void SidebarApplicationMode::refresh()
{
    const ProductPage &page = m_session.page();
    m_newRecording->setSelected(isNavigationSelected(ProductPage::recorder, page));
    m_library->setSelected(isNavigationSelected(ProductPage::library, page));
    m_history->setSelected(isNavigationSelected(ProductPage::history, page));

    const QList<RecordingItem> recent = recentRecordings(m_session.recordings());
    m_recentSection->setVisible(!recent.isEmpty());
    // The four-iterator form also compares lengths, so going from five recordings to four counts
    // as a change. Only ids are compared: a new title keeps the row, and present() below updates
    // it.
    const bool sameRecordings = std::equal(recent.begin(), recent.end(), m_recentRows.begin(), m_recentRows.end(),
                                           [](const RecordingItem &recording, const SidebarRecentRow *row) {
                                               return recording.id == row->selection().recordingID;
                                           });
    if (!sameRecordings) {
        // Deleting a widget also takes it out of its layout, so m_recentColumn needs no clearing;
        // the list does, as its pointers now dangle.
        qDeleteAll(m_recentRows);
        m_recentRows.clear();
        for (const RecordingItem &recording : recent) {
            m_recentRows.append(new SidebarRecentRow(m_session, recording, m_symbols));
            m_recentColumn->addWidget(m_recentRows.last());
        }
        // Rows made after the rest of the sidebar still come between "Paste history" and the
        // profile button for Tab.
        QWidget *previous = m_history;
        // Each step links one button to the one before it: for rows A and B, "Paste history" to A,
        // then A to B.
        for (SidebarRecentRow *row : std::as_const(m_recentRows)) {
            QWidget::setTabOrder(previous, &row->button());
            previous = &row->button();
        }
    }
    // Runs for kept and new rows alike, renewing title, generation and highlight. Sharing the
    // index is sound because by now m_recentRows has the length and order of `recent`.
    for (qsizetype index = 0; index < recent.size(); ++index)
        m_recentRows[index]->present(recent[index], isRecentCurrent(page, recent[index].id));
}
