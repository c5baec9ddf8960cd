// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/SettingsPage.h>

#include <QList>
#include <QString>

// What the sidebar shows, worked out from the session's state and the settings search without any
// widget.

// The recent rows the sidebar lists.
inline constexpr int sidebarRecentCount = 5;

// A navigation row is selected when the page is exactly its target: none on a transcript, settings
// or help page.
bool isNavigationSelected(ProductPage::Case target, const ProductPage &page);

// A recent row is current while the page is the transcript of its recording (exact id).
bool isRecentCurrent(const ProductPage &page, const QString &recordingId);

// The settings panes in their order whose title contains `search`, ignoring case; all of them for
// an empty search. Only the titles are searched.
QList<SettingsPage> shownSettingsPanes(const QString &search);

// The first recordings of the session's order (newest first), at most sidebarRecentCount.
QList<RecordingItem> recentRecordings(const QList<RecordingItem> &recordings);

// Whether Escape goes "Back to app": not while the profile menu is open (it closes the menu), nor
// while the focused search field holds text (it clears the field).
bool backToAppOwnsEscape(bool profilePresented, bool searchFocused, const QString &search);
