// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductNotice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class ProductNoticeAlert;
class QWidget;

// Speaks newly shown warnings and errors to assistive technologies. One announcer serves every
// notice area of the views (the views' ViewContext holds it), so that a notice shown in two areas
// at once is announced once. It remembers the full texts of the notices present at the last
// synchronisation: a warning or error is announced when it comes into the list, again only after
// a synchronisation without it; progress notices never are. Each window gets one alert element
// (ProductNoticeAlert), made at its first announcement and removed with the announcer. Main
// thread only.
class ProductNoticeAnnouncer final : public QObject {
    Q_OBJECT

public:
    explicit ProductNoticeAnnouncer(QObject *parent = nullptr);
    ~ProductNoticeAnnouncer() override;

    // Called by a notice area with the notices it now lists: announces each new warning or error,
    // in list order, through the alert element of `window`, then remembers the list's full texts.
    void sync(const QList<ProductNotice> &notices, QWidget &window);

Q_SIGNALS:
    // Sent for every announcement, after the alert element has presented `text`.
    void announced(const QString &text);

private:
    ProductNoticeAlert &alertOf(QWidget &window);

    QSet<QString> m_shown;
    QList<QPointer<ProductNoticeAlert>> m_alerts;
};
