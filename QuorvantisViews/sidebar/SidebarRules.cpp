// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarRules.h"

// Decides, from values passed in and without state of its own, which rows the sidebar modes show
// and highlight and whether Escape leaves the settings.
bool isNavigationSelected(ProductPage::Case target, const ProductPage &page)
{
    // The transcript case is ruled out first, so no page is built from it.
    return target != ProductPage::transcript && page == ProductPage(target);
}

bool isRecentCurrent(const ProductPage &page, const QString &recordingId)
{
    return page.value() == ProductPage::transcript && page.recordingId() == recordingId;
}

QList<SettingsPage> shownSettingsPanes(const QString &search)
{
    QList<SettingsPage> shown;
    for (const SettingsPage pane : SettingsPage::allCases()) {
        if (pane.rawValue().contains(search, Qt::CaseInsensitive))
            shown.append(pane);
    }
    return shown;
}

QList<RecordingItem> recentRecordings(const QList<RecordingItem> &recordings)
{
    // The minimum keeps first() within the list: 3 recordings give 3, 8 give 5.
    return recordings.first(std::min<qsizetype>(recordings.size(), sidebarRecentCount));
}

bool backToAppOwnsEscape(bool profilePresented, bool searchFocused, const QString &search)
{
    return !profilePresented && !(searchFocused && !search.isEmpty());
}
