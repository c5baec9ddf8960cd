// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteHistorySearchIndex.h"
#include "PasteHistorySelection.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class EmptyPage;
class PasteHistoryFooter;
class PasteHistoryList;
class PasteReceiptDetails;
class ProductPlainButton;
class ProductSession;
class QScrollBar;
class QStackedLayout;
class SearchField;

// The main window's paste history: the header "Paste history" with a 200 px "Search pasted text"
// field, and under it the receipts that match the search, newest first, under their column
// headings with "Clear history…" below (or the empty or no-match page); or, while a receipt is
// chosen and still resolves, that receipt's details in place of the list. It keeps the search, the
// chosen receipt and the clear confirmation with its captured Library generation, all fresh each
// time the page is made; everything else follows the session. A change of the Library generation
// drops the choice and closes the confirmation; a change of the receipts drops a choice that no
// longer resolves.
class PasteHistoryPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int searchFieldWidth = 200;
    static constexpr int listInset = 24;
    static constexpr int headerRowHeight = 28;
    static constexpr int headerRowSpacing = 4;

    // A row's destination icon: the application's own, 25 × 25, when the receipt names one that
    // is installed, else the destination's symbol at 18 px in the secondary colour in that frame.
    static QWidget *destinationIcon(const PasteReceipt &receipt, const ViewContext &context);

    PasteHistoryPage(ProductSession &session, ViewContext context, QWidget *parent = nullptr);

    // The receipts that pass the search, worked out once per change of the receipts or the search.
    const QList<PasteReceipt> &filtered() const { return m_filtered; }
    // A row's time of `date`, as seen now by the context's clock.
    QString pasteTime(const QDateTime &date) const;

    SearchField &searchField() const { return *m_search; }
    PasteHistoryList &list() const { return *m_list; }
    QWidget &columnHeader() const { return *m_columnHeader; }
    PasteHistoryFooter &footer() const { return *m_footer; }
    // Whether the list with its column header and footer shows (not the empty page).
    bool showsList() const;
    // Null while the list shows.
    EmptyPage *emptyPage() const { return m_emptyPage; }
    // Null while the list shows.
    PasteReceiptDetails *details() const { return m_details; }

    const std::optional<PasteHistorySelection> &selected() const { return m_selected; }
    bool clearPresented() const { return m_clearPresented; }
    const std::optional<quint64> &clearGeneration() const { return m_clearGeneration; }
    // The open clear confirmation; null while closed.
    QMessageBox *clearConfirmation() const { return m_confirmation; }

protected:
    // Notes a confirmation that the window system closes, and follows the scroll bar's room.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showContent();
    void showPresentation();
    void openDetails(const PasteHistorySelection &selection);
    void dismissDetails();
    void requestClear();
    void openConfirmation();
    // Closes the confirmation without it counting as an answer.
    void closeConfirmation();

    ProductSession &m_session;
    ViewContext m_context;
    SearchField *m_search;
    QWidget *m_history;
    QWidget *m_listPane;
    QWidget *m_columnHeader;
    PasteHistoryList *m_list;
    QScrollBar *m_scrollBar;
    PasteHistoryFooter *m_footer;
    QStackedLayout *m_content;
    QStackedLayout *m_presentation;
    EmptyPage *m_emptyPage = nullptr;
    bool m_emptyPageSearched = false;
    PasteReceiptDetails *m_details = nullptr;

    PasteHistorySearchIndex m_index;
    QList<PasteReceipt> m_seenReceipts;
    bool m_indexStale = true;
    quint64 m_seenGeneration;
    QList<PasteReceipt> m_filtered;
    bool m_filterStale = true;

    std::optional<PasteHistorySelection> m_selected;
    bool m_clearPresented = false;
    std::optional<quint64> m_clearGeneration;
    QPointer<QMessageBox> m_confirmation;
    // The confirmation the window system is closing, if any.
    const QObject *m_closingByWindow = nullptr;
};
