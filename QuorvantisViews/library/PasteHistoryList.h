// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteHistorySelection.h"

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisViews/toolkit/RepeatedPass.h>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class PasteHistoryRow;
class ProductSession;
class QScrollArea;
struct ViewContext;

// The filtered paste receipts as the content of the page's scroll view: one row per receipt, each
// followed by a divider. It is as tall as all rows, but rows exist only for the viewport and one
// beyond it on each side (so that Tab reaches the next row and scrolls it in), and for the row
// holding the keyboard focus. Rows of receipts still listed unchanged are kept as the list scrolls
// or changes; Tab goes from `before` through each row's text and actions to `after`.
class PasteHistoryList final : public QWidget {
    Q_OBJECT

public:
    PasteHistoryList(ProductSession &session, const ViewContext &context, QScrollArea &view,
                     std::function<void(const PasteHistorySelection &)> openDetails, QWidget *parent = nullptr);

    // Shows `entries` with actions under `generation`.
    void setEntries(QList<PasteReceipt> entries, quint64 generation);
    // The widgets Tab passes just before the first row and just after the last.
    void setTabNeighbours(QWidget *before, QWidget *after);

    // The rows alive, in the order of the list.
    QList<PasteHistoryRow *> rows() const;
    // The distance from one row's top to the next one's.
    static int pitch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutVisible();
    void layoutVisibleOnce();
    static void drop(const QList<PasteHistoryRow *> &rows);
    void orderTabs();

    ProductSession &m_session;
    const ViewContext &m_context;
    QScrollArea &m_view;
    std::function<void(const PasteHistorySelection &)> m_openDetails;
    QList<PasteReceipt> m_entries;
    quint64 m_generation = 0;
    // A row alive and its receipt's place in the list.
    struct AliveRow {
        PasteHistoryRow *row = nullptr;
        int index = 0;
    };
    // By the receipt's id.
    QHash<QString, AliveRow> m_rows;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_after;
    RepeatedPass m_layoutPass;
};
