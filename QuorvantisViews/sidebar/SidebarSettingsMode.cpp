// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarSettingsMode.h"

#include "SidebarLayout.h"
#include "SidebarRowButton.h"
#include "SidebarRules.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Runs the settings sidebar. The pane rows are built once; afterwards refresh() only hides, shows
// and highlights them. Typed text goes to m_settingsSearch, a reference to the caller's string,
// and then through refresh(), while clicks write to the session. updateEscape() settles whether
// the Escape shortcut is on, after each refresh and whenever the search field's focus changes.
constexpr int searchInset = 12;
}

SidebarSettingsMode::SidebarSettingsMode(ProductSession &session, QString &settingsSearch, const ViewContext &context,
                                         QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_settingsSearch(settingsSearch)
    , m_back(new SidebarRowButton(QStringLiteral("Back to app"), SidebarRowButton::plain(QStringLiteral("arrow.left")),
                                  *context.symbols))
    , m_search(new SearchField(QStringLiteral("Search settings"), context,
                               FocusBinding { [this] { return m_searchFocused; },
                                              [this](bool focused) {
                                                  m_searchFocused = focused;
                                                  updateEscape();
                                              } }))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this))
{
    // Replaces the expanding width SidebarRowButton sets for itself, so that only the symbol and
    // title take clicks, not the full sidebar width.
    m_back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set before textChanged is connected below, so restoring the kept text does not run refresh()
    // while the pane rows are still to be built.
    m_search->setText(settingsSearch);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *back = new QVBoxLayout;
    back->setContentsMargins(sidebarTextInset, 20, sidebarTextInset, 16);
    back->addWidget(m_back, 0, Qt::AlignLeft);
    column->addLayout(back);
    addPadded(*column, m_search, { searchInset, 0, searchInset, 0 });
    addPadded(*column, sidebarHeading(QStringLiteral("Personal")), { sidebarTextInset, 22, sidebarTextInset, 8 });
    // Rows and containers are appended in the order of allCases(); refresh() and shownPaneRows()
    // rely on equal indexes meaning the same pane.
    for (const SettingsPage pane : SettingsPage::allCases()) {
        auto *row = new SidebarRowButton(pane.rawValue(), SidebarRowButton::navigation(pane.symbol()), *context.symbols);
        connect(row, &QAbstractButton::clicked, this, [this, pane] { m_session.setSettingsPage(pane); });
        m_paneRows.append(row);
        m_paneContainers.append(addPadded(*column, row, { sidebarRowInset, 0, sidebarRowInset, 0 }));
    }

    const auto backToApp = [this] { m_session.setPage(ProductPage::recorder); };
    connect(m_back, &QAbstractButton::clicked, this, backToApp);
    connect(m_escape, &QShortcut::activated, this, backToApp);
    connect(m_search, &SearchField::textChanged, this, [this](const QString &text) {
        // Stored first, because refresh() filters by m_settingsSearch, not by the signal's text.
        m_settingsSearch = text;
        refresh();
    });
    refresh();
}

QList<SidebarRowButton *> SidebarSettingsMode::shownPaneRows() const
{
    QList<SidebarRowButton *> shown;
    for (qsizetype index = 0; index < m_paneRows.size(); ++index) {
        // Asks for the container's own hidden flag. isVisible() would also be false for matching
        // panes while the sidebar itself is not on screen.
        if (!m_paneContainers[index]->isHidden())
            shown.append(m_paneRows[index]);
    }
    return shown;
}

void SidebarSettingsMode::refresh()
{
    const QList<SettingsPage> shown = shownSettingsPanes(m_settingsSearch);
    const QList<SettingsPage> panes = SettingsPage::allCases();
    for (qsizetype index = 0; index < panes.size(); ++index) {
        m_paneContainers[index]->setHidden(!shown.contains(panes[index]));
        // Hidden rows are updated too, so a row that comes back when the search changes already
        // has the right highlight.
        m_paneRows[index]->setSelected(panes[index] == m_session.settingsPage());
    }
    updateEscape();
}

void SidebarSettingsMode::updateEscape()
{
    // With the search focused and holding "mic", backToAppOwnsEscape() is false and the shortcut
    // is off. The same text without focus leaves it on, provided the settings are the page and the
    // profile menu is closed.
    m_escape->setEnabled(m_session.page().value() == ProductPage::settings
                         && backToAppOwnsEscape(m_session.profilePresented(), m_searchFocused, m_settingsSearch));
}
