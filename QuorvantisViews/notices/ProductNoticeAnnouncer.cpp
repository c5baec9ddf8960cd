// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNoticeAnnouncer.h"

#include "ProductNoticeAlert.h"

// Compares each synchronised list with the previous one by full text and speaks the new warnings
// and errors through an alert element per window.
ProductNoticeAnnouncer::ProductNoticeAnnouncer(QObject *parent)
    : QObject(parent)
{
}

ProductNoticeAnnouncer::~ProductNoticeAnnouncer()
{
    // A window deletes its alert with its other children; the pointer is then null and deleting it
    // does nothing.
    for (const QPointer<ProductNoticeAlert> &alert : std::as_const(m_alerts))
        delete alert.data();
}

void ProductNoticeAnnouncer::sync(const QList<ProductNotice> &notices, QWidget &window)
{
    QSet<QString> present;
    for (const ProductNotice &notice : notices)
        present.insert(notice.fullText());
    for (const ProductNotice &notice : notices) {
        if (notice.severity == ProductNotice::Severity::progress || m_shown.contains(notice.fullText()))
            continue;
        alertOf(window).announce(notice.fullText());
        Q_EMIT announced(notice.fullText());
    }
    // Replaced, not extended, so that a notice that went away can be announced again.
    m_shown = present;
}

ProductNoticeAlert &ProductNoticeAnnouncer::alertOf(QWidget &window)
{
    // Drops the alerts of destroyed windows before the loop dereferences the entries.
    m_alerts.removeAll(nullptr);
    for (const QPointer<ProductNoticeAlert> &alert : std::as_const(m_alerts)) {
        if (alert->parentWidget() == &window)
            return *alert;
    }
    m_alerts.append(new ProductNoticeAlert(window));
    return *m_alerts.last();
}
