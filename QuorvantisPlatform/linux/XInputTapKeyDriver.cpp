// SPDX-License-Identifier: GPL-3.0-or-later
#include "XInputTapKeyDriver.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Feeds raw key and button events from an X connection of its own through a translator and passes
// the resulting inputs to a receiver. Installing resolves the tap key's code, primes the
// translator with the modifier keys and the keys already down, starts watching, and then confirms
// the selection with the server. Stopping drops all of this state, and installing does so first,
// so the driver can be installed again.
bool isWaylandSession()
{
    const char *type = std::getenv("XDG_SESSION_TYPE");
    return type && std::strcmp(type, "wayland") == 0;
}

// The keys of Shift, Control, Alt (Mod1) and Super (Mod4) on this keyboard.
std::vector<int> modifierKeyCodes(Display *display)
{
    std::vector<int> codes;
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return codes;
    for (const int modifier : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex}) {
        for (int index = 0; index < map->max_keypermod; ++index) {
            // Each modifier owns a row of max_keypermod entries, with 0 for an unused one: with 4
            // per row, Mod4 (index 6) takes entries 24 to 27.
            if (const KeyCode code = map->modifiermap[modifier * map->max_keypermod + index])
                codes.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return codes;
}

// The keys down right now.
std::vector<int> keysDown(Display *display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<int> codes;
    for (int code = 0; code < 256; ++code) {
        // The map holds one bit per key code: code 37 is bit 5 of byte 4.
        if (keys[code / 8] & (1 << (code % 8)))
            codes.push_back(code);
    }
    return codes;
}
}

XInputTapKeyDriver::XInputTapKeyDriver(QByteArray tapKeyName)
    : m_tapKeyName(std::move(tapKeyName))
{
}

XInputTapKeyDriver::~XInputTapKeyDriver()
{
    stop();
}

bool XInputTapKeyDriver::install(Receive receive, Interrupted interrupted)
{
    stop();
    if (isWaylandSession()) {
        qWarning("Tap key: not observed in a Wayland session");
        return false;
    }
    auto connection = XInput2Connection::open(
        "Tap key", {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease});
    if (!connection)
        return false;
    Display *display = connection->display();
    const KeySym keySym = XStringToKeysym(m_tapKeyName.constData());
    m_tapKeyCode = keySym == NoSymbol ? 0 : XKeysymToKeycode(display, keySym);
    if (m_tapKeyCode == 0) {
        qWarning("Tap key: \"%s\" is not on the keyboard", m_tapKeyName.constData());
        return false;
    }
    // The translator must exist before watching starts, because handle() dereferences it.
    m_translator.emplace(m_tapKeyCode, modifierKeyCodes(display), keysDown(display));
    m_receive = std::move(receive);
    m_interrupted = std::move(interrupted);
    // A loss notice is passed on only while this number is current; stop() raises it, which
    // silences notices from earlier installs.
    const quint64 generation = m_generation;
    connection->watch([this](const XInput2RawEvent &event) { handle(event); },
        [this, generation] {
            if (generation == m_generation && m_interrupted)
                m_interrupted(FunctionKeyEventSourceStatus::unavailable);
        });
    m_connection = std::move(connection);
    if (!isInstalled()) {
        stop();
        return false;
    }
    return true;
}

void XInputTapKeyDriver::stop()
{
    // Raised before anything is torn down, so no older notice matches from here on.
    ++m_generation;
    m_receive = {};
    m_interrupted = {};
    m_translator.reset();
    m_connection.reset();
}

bool XInputTapKeyDriver::isInstalled() const
{
    return m_connection && m_connection->hasSelection();
}

bool XInputTapKeyDriver::isTapKeyDown() const
{
    // A lost connection cannot be queried, so the key counts as up.
    if (!m_connection || m_connection->isLost())
        return false;
    char keys[32] = {};
    XQueryKeymap(m_connection->display(), keys);
    return keys[m_tapKeyCode / 8] & (1 << (m_tapKeyCode % 8));
}

void XInputTapKeyDriver::handle(const XInput2RawEvent &event)
{
    if (!m_receive)
        return;
    if (const std::optional<FunctionKeyInput> input = m_translator->translate(event)) {
        // Nothing is held back here, so the decision changes nothing in the event stream: every
        // event has already reached its application.
        const Receive receive = m_receive;
        // Called through a local copy, so that a stop() from inside the receiver, which empties
        // m_receive, does not destroy the function being run.
        receive(*input);
    }
}
