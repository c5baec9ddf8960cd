// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QString>

// The page the main window shows. `transcript` carries the id of the Library entry it shows;
// pages have no stored form.
class ProductPage {
public:
    enum Case { recorder, library, history, transcript, settings, help };

    // Any case but `transcript`, which carries its entry's id.
    ProductPage(Case value);
    static ProductPage transcriptOf(QString recordingId);

    Case value() const { return m_case; }
    // The entry of a `transcript` page; empty for the others.
    const QString &recordingId() const { return m_recordingId; }

    bool operator==(const ProductPage &) const = default;

private:
    Case m_case;
    QString m_recordingId;
};

// The case's position, and the id of a transcript page.
inline size_t qHash(const ProductPage &page, size_t seed = 0)
{
    return qHashMulti(seed, int(page.value()), page.recordingId());
}
