// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The data of one clipboard item, by type (a MIME type or the owner's name for a format).
using ClipboardItem = QMap<QString, QByteArray>;

// A read of the whole clipboard: the types delivered, with their data, and the types the owner
// offered that did not arrive in time (types the owner refused to give are neither).
struct ClipboardRead {
    ClipboardItem item;
    QStringList missed;
};

// The desktop clipboard (never the primary selection). Its change count is our own: it rises at once
// on each of our writes, but only when the event loop hears of another client's change; an equal
// count therefore proves that nobody wrote in between only together with ownsContents(). Main
// thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual quint64 changeCount() const = 0;

    // True while this process holds the clipboard; asked of the display server, never remembered.
    virtual bool ownsContents() const = 0;

    // The plain text of the current contents, if they have one.
    virtual std::optional<QString> text() const = 0;

    // Makes `text` the only contents in one step; the count rises even when the clipboard could not
    // be taken over, which the result false reports.
    virtual bool setText(const QString &text) = 0;

    // Every readable type of the current contents. Another owner is read elsewhere while the
    // caller's thread runs on (an owner may take seconds to make each type), bounded in time; types
    // it does not deliver in time are left out of the item and named among the missed.
    virtual QFuture<ClipboardRead> readItem() = 0;

    // Makes `item` the contents in one step; an empty item leaves the clipboard empty.
    virtual void writeItem(const ClipboardItem &item) = 0;

    // How many times process `pid` has fetched the data of our contents (more than the list of
    // their types) since we last wrote them. Served, and counted, by the event loop.
    virtual int contentRequests(qint32 pid) const = 0;
};
