// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarRecentRow.h"

#include "SidebarRowButton.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/library/RecordingActionMenu.h>

#include <QHBoxLayout>

namespace {
// Ties one recording to a row button and its action menu. present() stores the recording's id with
// the current Library generation; a click in open() resolves that pair against the session, and
// the page changes only if a recording comes back.
constexpr int sideMargin = 8;
}

SidebarRecentRow::SidebarRecentRow(ProductSession &session, const RecordingItem &recording, TintedSymbolCache &symbols,
                                   QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_button(new SidebarRowButton(recording.title, SidebarRowButton::recent(), symbols))
    , m_menu(new RecordingActionMenu(session, recording, RecordingActionMenu::Presentation::context, false, m_button))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    // The button was handed to the menu on construction, so only the menu goes into the layout.
    layout->addWidget(m_menu);
    connect(m_button, &QAbstractButton::clicked, this, &SidebarRecentRow::open);
    present(recording, false);
}

void SidebarRecentRow::present(const RecordingItem &recording, bool current)
{
    // Taken anew on each call, even for an unchanged recording, since this is what renews the
    // generation.
    m_selection = RecordingActionSelection { .recordingID = recording.id, .generation = m_session.libraryActionGeneration() };
    m_menu->setItem(recording);
    m_button->setTitle(recording.title);
    // Once this name differs from the button's text, setTitle() leaves it alone, so it has to be
    // set again with each title.
    m_button->setAccessibleName(QStringLiteral("Open ") + recording.title);
    m_button->setSelected(current);
}

void SidebarRecentRow::open()
{
    // Nothing when the Library moved on since the row was shown, an account change runs, or the
    // recording is gone.
    if (const std::optional<RecordingItem> recording = m_selection.recording(m_session))
        m_session.setPage(ProductPage::transcriptOf(recording->id));
}
