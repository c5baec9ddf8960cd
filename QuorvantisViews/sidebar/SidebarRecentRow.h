// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/session/RecordingActionSelection.h>

#include <QWidget>

class ProductSession;
class RecordingActionMenu;
class SidebarRowButton;
class TintedSymbolCache;

// One recent recording in the sidebar: a row button titled with the recording ("Open <title>" to
// assistive technologies), highlighted while its transcript is the page, 8 px in from each side,
// with the recording's actions as its context menu. It opens the transcript of the recording it
// was last shown with, chosen at the Library generation of that showing; once the generation has
// moved on, a click does nothing until the row is shown again.
class SidebarRecentRow final : public QWidget {
    Q_OBJECT

public:
    SidebarRecentRow(ProductSession &session, const RecordingItem &recording, TintedSymbolCache &symbols,
                     QWidget *parent = nullptr);

    // Shows the recording as the session holds it now, and chooses it at the current generation.
    void present(const RecordingItem &recording, bool current);

    const RecordingActionSelection &selection() const { return m_selection; }
    SidebarRowButton &button() const { return *m_button; }
    RecordingActionMenu &menu() const { return *m_menu; }

private:
    void open();

    ProductSession &m_session;
    RecordingActionSelection m_selection;
    SidebarRowButton *m_button;
    RecordingActionMenu *m_menu;
};
