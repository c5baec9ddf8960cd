// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "X11ClipboardRequests.h"
#include "X11SelectionReader.h"

#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisPlatform/Clipboard.h>

#include <QClipboard>
#include <QMetaObject>

#include <memory>

struct xcb_connection_t;

// The X11 CLIPBOARD selection. Our own contents are served by Qt's QClipboard, which counts the
// requests it serves; another owner is read over connections of our own with bounded waits, because
// Qt's reads wait for seconds and cannot be bounded per type. Another owner's whole contents are
// read on a thread of their own, over a connection only that thread uses, so that the main loop
// runs on while a slow owner makes them; everything else, our writes and the change count
// included, stays on the main thread.
class X11Clipboard final : public Clipboard {
public:
    // Null, with a warning, when there is no X display.
    [[nodiscard]] static std::unique_ptr<X11Clipboard> create(X11SelectionReader::Limits limits = {});
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard &) = delete;
    X11Clipboard &operator=(const X11Clipboard &) = delete;

    quint64 changeCount() const override { return m_changeCount; }
    bool ownsContents() const override;
    std::optional<QString> text() const override;
    bool setText(const QString &text) override;
    QFuture<ClipboardRead> readItem() override;
    void writeItem(const ClipboardItem &item) override;
    int contentRequests(qint32 pid) const override;

private:
    using OwnConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)>;

    X11Clipboard(QClipboard *clipboard, xcb_connection_t *connection, OwnConnection ownConnection,
        unsigned clipboardAtom, std::unique_ptr<X11SelectionReader> textReader,
        std::unique_ptr<X11SelectionReader> itemReader);
    void replaceContents(QMimeData *data);

    QClipboard *m_clipboard;
    xcb_connection_t *m_connection;
    // Set when Qt has no X connection of its own.
    OwnConnection m_ownConnection;
    unsigned m_clipboardAtom;
    // Read on the main thread.
    std::unique_ptr<X11SelectionReader> m_textReader;
    // Read on m_itemReads only, which ends before it.
    std::unique_ptr<X11SelectionReader> m_itemReader;
    SerialQueue m_itemReads;
    // Null on a connection of our own, where nobody can ask Qt for our contents.
    std::unique_ptr<X11ClipboardRequests> m_requests;
    QMetaObject::Connection m_changed;
    quint64 m_changeCount = 0;
    bool m_writing = false;
};
