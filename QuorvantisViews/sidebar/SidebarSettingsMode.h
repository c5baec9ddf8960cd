// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SettingsPage.h>

#include <QWidget>

class ProductSession;
class QShortcut;
class SearchField;
class SidebarRowButton;
struct ViewContext;

// The sidebar on the settings page: "Back to app", which returns to the recorder page, the
// "Search settings" field over `settingsSearch` (kept by the window, so that the text outlives this
// view), the heading "Personal" and a row per pane whose title holds the search, the pane shown
// selected. Escape goes back to the app unless the profile menu is open or the focused search
// field holds text, which Escape then clears.
class SidebarSettingsMode final : public QWidget {
    Q_OBJECT

public:
    SidebarSettingsMode(ProductSession &session, QString &settingsSearch, const ViewContext &context,
                        QWidget *parent = nullptr);

    SidebarRowButton &backButton() const { return *m_back; }
    SearchField &searchField() const { return *m_search; }
    // The row of every pane, shown or not, in the panes' order.
    const QList<SidebarRowButton *> &paneRows() const { return m_paneRows; }
    QList<SidebarRowButton *> shownPaneRows() const;
    bool searchFocused() const { return m_searchFocused; }
    QShortcut &escape() const { return *m_escape; }

    // Reads the session again.
    void refresh();

private:
    void updateEscape();

    ProductSession &m_session;
    QString &m_settingsSearch;
    bool m_searchFocused = false;
    SidebarRowButton *m_back;
    SearchField *m_search;
    QList<SidebarRowButton *> m_paneRows;
    QList<QWidget *> m_paneContainers;
    QShortcut *m_escape;
};
