// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
class QLabel;
class QVBoxLayout;
class SidebarRecentRow;
class SidebarRowButton;
class TintedSymbolCache;
struct ViewContext;

// The sidebar on every page but the settings: the title "Quorvantis", the rows "New recording",
// "Library" (which also asks for a Library refresh) and "Paste history", the one of the page
// selected, and under "Recent" the first five recordings, the one whose transcript is the page
// highlighted. Neither heading nor rows without recordings.
class SidebarApplicationMode final : public QWidget {
    Q_OBJECT

public:
    SidebarApplicationMode(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    SidebarRowButton &newRecordingRow() const { return *m_newRecording; }
    SidebarRowButton &libraryRow() const { return *m_library; }
    SidebarRowButton &historyRow() const { return *m_history; }
    QLabel &recentHeading() const { return *m_recentHeading; }
    const QList<SidebarRecentRow *> &recentRows() const { return m_recentRows; }

    // Reads the session again.
    void refresh();

private:
    ProductSession &m_session;
    TintedSymbolCache &m_symbols;
    SidebarRowButton *m_newRecording;
    SidebarRowButton *m_library;
    SidebarRowButton *m_history;
    QLabel *m_recentHeading;
    QWidget *m_recentSection;
    QVBoxLayout *m_recentColumn;
    QList<SidebarRecentRow *> m_recentRows;
};
