// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArrangement.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class EmptyPage;
class LibrarySearchIndexer;
class LibraryList;
class ProductPageHeader;
class ProductPlainButton;
class ProductScrollView;
class ProductSession;
class QStackedLayout;
class SearchField;

// The main window's Library page: the header "Library" with a 210 px "Search recordings" field and
// the "Refresh recordings" button, and under it the recordings that match the search, grouped by
// day (LibraryList), or the loading, empty or no-match page (libraryContent). It keeps only the
// search text; the rest follows the session. Without a search it shows the arrangement of the whole
// Library made off the main thread as the recordings arrived (LibrarySearchIndexer), or the one it
// shows already while only titles or transcripts changed; a search scans the index made with it.
// While a new index is being made, a search shows what the last index found.
class LibraryPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int searchFieldWidth = 210;

    LibraryPage(ProductSession &session, ViewContext context, QWidget *parent = nullptr);

    // The recordings that pass the search, worked out once per change of the Library, the search or
    // the index.
    const QList<RecordingItem> &filtered() const;
    LibraryContent content() const { return m_content; }

    SearchField &searchField() const { return *m_search; }
    ProductPlainButton &refreshButton() const { return *m_refresh; }
    LibraryList &list() const { return *m_list; }
    const LibrarySearchIndexer &searchIndex() const { return *m_searchIndex; }
    // Null while the list shows.
    EmptyPage *emptyPage() const { return m_emptyPage; }

private:
    void refresh();
    // The whole Library as the list lays it out, made afresh only when no arrangement at hand fits.
    LibraryArrangement wholeLibrary() const;

    ProductSession &m_session;
    ViewContext m_context;
    SearchField *m_search;
    ProductPlainButton *m_refresh;
    ProductScrollView *m_scrollView;
    LibraryList *m_list;
    QStackedLayout *m_stack;
    EmptyPage *m_emptyPage = nullptr;
    // The context's index, or the page's own.
    LibrarySearchIndexer *m_searchIndex;
    bool m_filterStale = true;
    LibraryContent m_content = LibraryContent::list;
};
