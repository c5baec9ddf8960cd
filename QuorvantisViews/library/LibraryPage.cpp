// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryPage.h"

#include "LibraryList.h"
#include "LibrarySearchIndexer.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QStackedLayout>
#include <QVBoxLayout>

// Keeps the Library page in step with the session, the search index and the search field. Signals
// that can change which recordings match set m_filterStale; refresh() then hands the list a new
// arrangement if it can and lets libraryContent() choose between the list and an empty page.
// Session and index signals go through one ViewRefresh, while typing calls refresh() directly. The
// list's arrangement is the page's only record of the matches, so it has to be set before the
// content is chosen.
LibraryPage::LibraryPage(ProductSession &session, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(std::move(context))
    , m_search(new SearchField(QStringLiteral("Search recordings"), m_context))
    , m_refresh(new ProductPlainButton())
    , m_scrollView(new ProductScrollView(*m_context.desktopSettings))
    , m_list(new LibraryList(session, m_context, *m_scrollView))
    , m_stack(new QStackedLayout)
    , m_searchIndex(m_context.librarySearch ? m_context.librarySearch : new LibrarySearchIndexer(session, this))
{
    m_search->setFixedWidth(searchFieldWidth);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), ProductToolbarSymbol::pixelSize, *m_context.symbols);
    m_refresh->setAccessibleName(QStringLiteral("Refresh recordings"));
    m_refresh->setToolTip(QStringLiteral("Refresh recordings"));
    m_scrollView->setContent(m_list);
    // Tab goes from the header to the rows; the list itself takes Page Down and the others from a row.
    m_scrollView->setFocusPolicy(Qt::NoFocus);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ProductPageHeader(QStringLiteral("Library"), { m_search, m_refresh }, m_context));
    column->addLayout(m_stack, 1);
    m_stack->addWidget(m_scrollView);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    // The new list is announced before the session stores it, and refresh() reads the session's
    // own list, so calling refresh() straight from here would arrange the old recordings.
    connect(&session, &ProductSession::recordingsChanged, this, [this, refresher] {
        m_filterStale = true;
        refresher->request();
    });
    connect(m_searchIndex, &LibrarySearchIndexer::indexReady, this, [this, refresher] {
        // Only a search waits for the index.
        if (!m_search->text().isEmpty()) {
            m_filterStale = true;
            refresher->request();
        }
    });
    connect(m_search, &SearchField::textChanged, this, [this] {
        m_filterStale = true;
        refresh();
    });
    // The session ignores a press while a refresh, a retry or an account transition runs.
    connect(m_refresh, &QAbstractButton::clicked, &session, &ProductSession::refresh);
    refresh();
}

// Read back from what the list holds, so it cannot disagree with the rows. While a search waits
// for its index, this is still the previous result.
const QList<RecordingItem> &LibraryPage::filtered() const
{
    return m_list->arrangement().entries();
}

LibraryArrangement LibraryPage::wholeLibrary() const
{
    const QList<RecordingItem> &recordings = m_session.recordings();
    // The indexer's arrangement is tried first, null until its first one is made, then the list's
    // own. Whichever fits spares working out the days again on this thread.
    for (const LibraryArrangement *arranged : { m_searchIndex->arrangement(), &m_list->arrangement() }) {
        if (!arranged)
            continue;
        if (std::optional<LibraryArrangement> reused = arranged->reusedFor(recordings))
            return *std::move(reused);
    }
    return LibraryArrangement(recordings);
}

void LibraryPage::refresh()
{
    // The flag is cleared only once an arrangement has been set. A search without an index leaves
    // it true, so a later refresh() tries again.
    if (m_filterStale) {
        const QString search = m_search->text();
        if (search.isEmpty()) {
            m_list->setArrangement(wholeLibrary());
            m_filterStale = false;
        } else if (const LibrarySearchIndex *index = m_searchIndex->index()) {
            // The matches take their days from the whole Library's arrangement, made off the main
            // thread with the index.
            QList<RecordingItem> matches = index->filtered(search);
            const LibraryArrangement *whole = m_searchIndex->arrangement();
            m_list->setArrangement(whole ? whole->narrowedTo(std::move(matches)) : LibraryArrangement(std::move(matches)));
            m_filterStale = false;
        }
    }
    const LibraryContent content = libraryContent(!filtered().isEmpty(), m_search->text(), m_session.preferences().mode,
                                                  m_session.hostedAccountRestoration().value(),
                                                  m_session.libraryRefresh().state);
    // The second test checks that the stack agrees with the content: an empty page exists exactly
    // when the list is not shown. A first refresh() that finds recordings returns here, the scroll
    // view being current already as the first widget added to the stack.
    if (content == m_content && (content == LibraryContent::list) == (m_emptyPage == nullptr))
        return;
    m_content = content;
    delete m_emptyPage;
    m_emptyPage = nullptr;
    if (content == LibraryContent::list) {
        m_stack->setCurrentWidget(m_scrollView);
        return;
    }
    const LibraryEmptyText text = libraryEmptyText(content);
    m_emptyPage = new EmptyPage(text.symbol, text.title, text.detail, *m_context.symbols);
    // The page must be in the stacked layout before it can be made current; adding it also gives
    // it a parent that owns it.
    m_stack->addWidget(m_emptyPage);
    m_stack->setCurrentWidget(m_emptyPage);
}
