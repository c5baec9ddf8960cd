// SPDX-License-Identifier: GPL-3.0-or-later
#include "XInput2HoldKeyEventSource.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

// Reports presses and releases of one named key by filtering the raw key events of an X connection
// it owns. The name is checked first, then a connection is opened, the name is resolved to a key
// code on it, and events with that code go to the handler. After a loss, enabling repeats all but
// the name check.
std::unique_ptr<XInput2HoldKeyEventSource> XInput2HoldKeyEventSource::create(const QString &holdKeyName,
                                                                             Handler handler)
{
    const QByteArray keyName = holdKeyName.toLatin1();
    if (XStringToKeysym(keyName.constData()) == NoSymbol) {
        qWarning("Hold key: \"%s\" is not a key name", keyName.constData());
        return nullptr;
    }
    std::unique_ptr<XInput2HoldKeyEventSource> source(new XInput2HoldKeyEventSource(keyName, std::move(handler)));
    if (!source->openConnection())
        return nullptr;
    return source;
}

XInput2HoldKeyEventSource::XInput2HoldKeyEventSource(QByteArray holdKeyName, Handler handler)
    : m_holdKeyName(std::move(holdKeyName))
    , m_handler(std::move(handler))
{
}

XInput2HoldKeyEventSource::~XInput2HoldKeyEventSource() = default;

bool XInput2HoldKeyEventSource::openConnection()
{
    auto connection = XInput2Connection::open("Hold key", {XI_RawKeyPress, XI_RawKeyRelease});
    if (!connection)
        return false;
    const KeyCode keyCode = XKeysymToKeycode(connection->display(), XStringToKeysym(m_holdKeyName.constData()));
    // Zero means that no key produces the keysym; returning here also closes the new connection,
    // which is still local.
    if (keyCode == 0) {
        qWarning("Hold key: \"%s\" is not on the keyboard", m_holdKeyName.constData());
        return false;
    }
    m_keyCode = keyCode;
    connection->watch(
        [this](const XInput2RawEvent &raw) {
            // The selection covers all keys, so the others are dropped here.
            if (quint32(raw.detail) == m_keyCode)
                m_handler({raw.type == XI_RawKeyPress ? HoldKeyEvent::Type::keyPress : HoldKeyEvent::Type::keyRelease,
                           m_keyCode});
        },
        [this] { m_handler({HoldKeyEvent::Type::sourceDisabled}); });
    m_connection = std::move(connection);
    return true;
}

bool XInput2HoldKeyEventSource::isEnabled() const
{
    return m_connection && m_connection->hasSelection();
}

void XInput2HoldKeyEventSource::enable()
{
    if (m_connection && !m_connection->isLost()) {
        m_connection->select();
        return;
    }
    // A lost connection cannot be revived. If reopening fails, m_connection stays null and
    // isEnabled() answers false.
    m_connection.reset();
    openConnection();
}
