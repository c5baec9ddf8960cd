// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Clipboard.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QtDebug>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
const QString kPlainText = QStringLiteral("text/plain");

// Names other owners give to their plain text. Qt serves all of them from its one "text/plain", which
// must therefore hold UTF-8; the first of these that the item has becomes it.
const std::array<QString, 4> kTextSources {
    QStringLiteral("UTF8_STRING"),
    QStringLiteral("text/plain;charset=utf-8"),
    kPlainText,
    QStringLiteral("STRING"),
};
const QSet<QString> kTextAliases { QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT"),
    QStringLiteral("COMPOUND_TEXT"), kPlainText };

std::optional<QByteArray> utf8Text(const ClipboardItem &item)
{
    for (const QString &source : kTextSources) {
        if (!item.contains(source))
            continue;
        // STRING is Latin-1 by the selection conventions; the others are UTF-8 already.
        if (source == QLatin1String("STRING"))
            return QString::fromLatin1(item.value(source)).toUtf8();
        return item.value(source);
    }
    return std::nullopt;
}

unsigned internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, std::strlen(name), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const unsigned atom = reply ? reply->atom : unsigned(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
}

std::unique_ptr<X11Clipboard> X11Clipboard::create(X11SelectionReader::Limits limits)
{
    std::unique_ptr<X11SelectionReader> textReader = X11SelectionReader::create(limits);
    std::unique_ptr<X11SelectionReader> itemReader = X11SelectionReader::create(limits);
    if (!textReader || !itemReader) {
        qWarning("Clipboard: the application does not run on an X display");
        return nullptr;
    }
    // Another platform plugin (offscreen) may still offer an X11 interface, with no connection
    // behind it; the selection owner is then asked over a connection of our own.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    OwnConnection own(nullptr, xcb_disconnect);
    if (!connection) {
        own.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(own.get())) {
            qWarning("Clipboard: the application does not run on an X display");
            return nullptr;
        }
        connection = own.get();
    }
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(QGuiApplication::clipboard(), connection, std::move(own),
                                                          internAtom(connection, "CLIPBOARD"), std::move(textReader),
                                                          std::move(itemReader)));
}

X11Clipboard::X11Clipboard(QClipboard *clipboard, xcb_connection_t *connection, OwnConnection ownConnection,
    unsigned clipboardAtom, std::unique_ptr<X11SelectionReader> textReader,
    std::unique_ptr<X11SelectionReader> itemReader)
    : m_clipboard(clipboard)
    , m_connection(connection)
    , m_ownConnection(std::move(ownConnection))
    , m_clipboardAtom(clipboardAtom)
    , m_textReader(std::move(textReader))
    , m_itemReader(std::move(itemReader))
    , m_itemReads(QStringLiteral("quorvantis.clipboard-reads"))
{
    if (!m_ownConnection)
        m_requests = std::make_unique<X11ClipboardRequests>(
            m_connection, X11ClipboardRequests::Atoms{m_clipboardAtom, internAtom(m_connection, "TARGETS"),
                                                      internAtom(m_connection, "TIMESTAMP")});
    // Qt reports our own writes at once and another client's when its event reaches the main loop;
    // our own are counted by the writes themselves, exactly once.
    m_changed = QObject::connect(m_clipboard, &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !m_writing)
            ++m_changeCount;
    });
}

// A read under way ends at once, so that the reads' thread can be joined.
X11Clipboard::~X11Clipboard()
{
    QObject::disconnect(m_changed);
    m_itemReader->interrupt();
}

// Window ids carry the id base of the client that created them, so the owner's id tells whether the
// window is one of Qt's on its connection without knowing which one. On a connection of our own no
// window of Qt's can own the selection: Qt's clipboard then lives in the process only.
bool X11Clipboard::ownsContents() const
{
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(m_connection, m_clipboardAtom);
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(m_connection, cookie, nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    return owner != XCB_WINDOW_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Qt answers from its own copy for as long as it believes it owns the clipboard, which may outlast
// the ownership until the main loop runs; only the display server's answer decides which to read.
std::optional<QString> X11Clipboard::text() const
{
    if (!ownsContents())
        return m_textReader->readText();
    const QMimeData *data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool X11Clipboard::setText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    replaceContents(data);
    return ownsContents();
}

// Our own contents are Qt's, on the main thread, and come at once. Should the clipboard become ours
// while another owner's are read, Qt serves the rest of the read from the main loop.
QFuture<ClipboardRead> X11Clipboard::readItem()
{
    if (!ownsContents())
        return m_itemReads.perform([reader = m_itemReader.get()] { return reader->readItem(); });
    ClipboardRead read;
    if (const QMimeData *data = m_clipboard->mimeData(QClipboard::Clipboard)) {
        for (const QString &format : data->formats())
            read.item.insert(format, data->data(format));
    }
    return QtFuture::makeReadyFuture(std::move(read));
}

void X11Clipboard::writeItem(const ClipboardItem &item)
{
    if (item.isEmpty()) {
        replaceContents(nullptr);
        return;
    }
    auto *data = new QMimeData;
    for (auto it = item.cbegin(); it != item.cend(); ++it) {
        if (!kTextAliases.contains(it.key()))
            data->setData(it.key(), it.value());
    }
    if (const std::optional<QByteArray> text = utf8Text(item))
        data->setData(kPlainText, *text);
    replaceContents(data);
}

int X11Clipboard::contentRequests(qint32 pid) const
{
    return m_requests ? m_requests->count(pid) : 0;
}

// Null empties the clipboard.
void X11Clipboard::replaceContents(QMimeData *data)
{
    if (m_requests)
        m_requests->clear();
    m_writing = true;
    if (data)
        m_clipboard->setMimeData(data, QClipboard::Clipboard);
    else
        m_clipboard->clear(QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
}
