// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11GlobalShortcuts.h"
#include "XcbReply.h"
#include "XlibErrorChain.h"

#include <QuorvantisFoundation/Clock.h>

#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
// The server answers a grab at once; a stuck one must not hold the main thread for longer.
constexpr auto kGrabAnswerLimit = std::chrono::seconds(2);

// The modifier bit Num Lock sets on this server, from its modifier mapping; zero without one.
quint32 numLockMask(Display *display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return 0;
    quint32 mask = 0;
    // The map has eight rows of max_keypermod keycodes, and a row's number is its modifier's bit:
    // Num Lock found in row 4 gives 1 << 4 = 16. Unused slots hold 0, so without a Num Lock key
    // (keycode 0) the search is skipped, or the empty slots would match.
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
        for (int index = 0; index < map->max_keypermod; ++index) {
            if (map->modifiermap[modifier * map->max_keypermod + index] == numLock)
                mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}
}

std::shared_ptr<X11GlobalShortcuts> X11GlobalShortcuts::open(QString storePath)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        qWarning("Shortcuts: cannot open the X display \"%s\"; global shortcuts stay off", XDisplayName(nullptr));
    return std::shared_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(storePath), display));
}

X11GlobalShortcuts::X11GlobalShortcuts(QString storePath, Display *display)
    : m_store(std::move(storePath))
    , m_display(display)
{
    if (!m_display)
        return;
    // Errors of the ungrab requests come back as events; grabs read theirs from their replies.
    XlibErrorChain::adopt(m_display);
    Bool detectable = False;
    // Without this a held key would arrive as pairs of release and press, and dispatch() would run
    // the key-up handlers while the key is still down.
    XkbSetDetectableAutoRepeat(m_display, True, &detectable);
    if (!detectable)
        qWarning("Shortcuts: the X server repeats held keys as releases and presses");
    m_numLockMask = numLockMask(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11GlobalShortcuts::readEvents);
    readLater();
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (!m_display)
        return;
    // keys() returns a copy of the names, so ungrab() can erase from m_grabs during the loop.
    for (const QString &name : m_grabs.keys())
        ungrab(name);
    // The notifier watches the connection's descriptor, so it goes before XCloseDisplay closes
    // that descriptor.
    m_notifier.reset();
    XCloseDisplay(m_display);
    // XCloseDisplay performs a final XSync that can still report errors, so the connection stays
    // adopted until that is done.
    XlibErrorChain::release(m_display);
}

std::optional<KeyCombination> X11GlobalShortcuts::combination(const QString &name) const
{
    return m_store.combination(name);
}

void X11GlobalShortcuts::setCombination(const QString &name, std::optional<KeyCombination> combination)
{
    m_store.setCombination(name, combination);
    if (!m_enabled.contains(name))
        return;
    // ungrab() works from the combination recorded in m_grabs, the old one, while grab() reads the
    // new one from the store. During a suspension neither has an effect, and resume() picks up the
    // stored value.
    ungrab(name);
    grab(name);
}

void X11GlobalShortcuts::addKeyDownHandler(const QString &name, Handler handler)
{
    m_handlers[name].keyDown.push_back(std::move(handler));
}

void X11GlobalShortcuts::addKeyUpHandler(const QString &name, Handler handler)
{
    m_handlers[name].keyUp.push_back(std::move(handler));
}

void X11GlobalShortcuts::enable(const QStringList &names)
{
    for (const QString &name : names) {
        m_enabled.insert(name);
        // A name may be enabled twice; letting its grab go first keeps one grab per name and gives
        // a refused combination another try.
        ungrab(name);
        grab(name);
    }
}

void X11GlobalShortcuts::disable(const QStringList &names)
{
    for (const QString &name : names) {
        m_enabled.remove(name);
        ungrab(name);
    }
}

bool X11GlobalShortcuts::isTaken(const KeyCombination &combination)
{
    if (!m_display)
        return false;
    // Our own grab is no one else's.
    for (const Grab &grab : std::as_const(m_grabs)) {
        // The server lets a client repeat its own grab, so the trial below would succeed and its
        // ungrab would then remove the live shortcut.
        if (grab.combination == combination)
            return false;
    }
    const int keycode = XKeysymToKeycode(m_display, combination.keysym);
    if (keycode == 0)
        return false;
    // The only way to learn of another client's grab is to try one. A trial that fails for any
    // other reason, such as no answer in time, counts as not taken.
    const GrabResult result = grabKey(keycode, combination.modifiers);
    if (result == GrabResult::grabbed)
        ungrabKey(keycode, combination.modifiers);
    return result == GrabResult::refused;
}

void X11GlobalShortcuts::suspend()
{
    // Suspensions nest: after two calls the count is 2, the first resume() lowers it to 1 and
    // changes nothing, and the second reaches 0 and grabs again.
    if (m_suspended++ > 0)
        return;
    for (const QString &name : m_grabs.keys())
        ungrab(name);
}

void X11GlobalShortcuts::resume()
{
    if (m_suspended == 0 || --m_suspended > 0)
        return;
    // Goes through the enabled names, not earlier grabs, so that names enabled, disabled or given
    // another combination during the suspension come out right.
    for (const QString &name : m_enabled)
        grab(name);
}

// Expects no recorded grab for the name: the insert below would overwrite the record, and the
// earlier key could no longer be let go.
void X11GlobalShortcuts::grab(const QString &name)
{
    if (!m_display || m_suspended > 0)
        return;
    const std::optional<KeyCombination> combination = m_store.combination(name);
    if (!combination)
        return;
    const int keycode = XKeysymToKeycode(m_display, combination->keysym);
    if (keycode == 0) {
        qWarning() << "Shortcuts: no key of this keyboard gives the key of" << name;
        return;
    }
    switch (grabKey(keycode, combination->modifiers)) {
    case GrabResult::grabbed:
        // The keycode is kept because ungrab() and dispatch() need the one that was grabbed, even
        // if the keysym later maps to another key.
        m_grabs.insert(name, Grab{*combination, keycode});
        break;
    case GrabResult::refused:
        if (std::ranges::find(m_reportedRefusals, *combination) == m_reportedRefusals.end()) {
            m_reportedRefusals.push_back(*combination);
            qWarning() << "Shortcuts: another application holds the key combination of" << name;
        }
        break;
    case GrabResult::failed:
        qWarning() << "Shortcuts: the X server did not take the key combination of" << name;
        break;
    }
}

void X11GlobalShortcuts::ungrab(const QString &name)
{
    const auto found = m_grabs.constFind(name);
    if (found == m_grabs.cend())
        return;
    ungrabKey(found->keycode, found->combination.modifiers);
    m_grabs.erase(found);
}

// Takes all lock variants or none. The requests go out together, so a single wait covers them.
X11GlobalShortcuts::GrabResult X11GlobalShortcuts::grabKey(int keycode, quint32 modifiers)
{
    xcb_connection_t *const connection = XGetXCBConnection(m_display);
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint32 lock : lockVariants())
        cookies.push_back(xcb_grab_key_checked(connection, 1, DefaultRootWindow(m_display), quint16(modifiers | lock),
            xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Once the server has answered a later request, checking the grabs no longer waits on it.
    if (!syncWithServer()) {
        for (const xcb_void_cookie_t &cookie : cookies)
            xcb_discard_reply(connection, cookie.sequence);
        // The server may still carry out the grabs after we gave up; requests are handled in
        // order, so these ungrabs follow them.
        ungrabKey(keycode, modifiers);
        return GrabResult::failed;
    }
    GrabResult result = GrabResult::grabbed;
    for (const xcb_void_cookie_t &cookie : cookies) {
        const XcbReplyPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        // One refused variant makes the whole combination refused, and a refusal outranks other
        // errors whichever comes first.
        if (error && error->error_code == XCB_ACCESS)
            result = GrabResult::refused;
        else if (error && result == GrabResult::grabbed)
            result = GrabResult::failed;
    }
    // Some variants may have been granted before another was refused. Ungrabbing all of them is
    // harmless, as the server releases only this client's grabs.
    if (result != GrabResult::grabbed)
        ungrabKey(keycode, modifiers);
    return result;
}

void X11GlobalShortcuts::ungrabKey(int keycode, quint32 modifiers)
{
    xcb_connection_t *const connection = XGetXCBConnection(m_display);
    for (const quint32 lock : lockVariants())
        xcb_ungrab_key(connection, xcb_keycode_t(keycode), DefaultRootWindow(m_display), quint16(modifiers | lock));
    // A key pressed after this returns must reach the focused window, not a grab we no longer
    // listen to.
    syncWithServer();
}

bool X11GlobalShortcuts::syncWithServer()
{
    xcb_connection_t *const connection = XGetXCBConnection(m_display);
    const Deadline deadline(systemClock(), systemClock().now() + kGrabAnswerLimit);
    // The focus itself is of no interest: the server handles a connection's requests in order, so
    // this reply proves the earlier ones are done.
    const bool answered
        = waitForXcbReply<xcb_get_input_focus_reply_t>(connection, xcb_get_input_focus(connection), deadline) != nullptr;
    readLater();
    return answered;
}

std::vector<quint32> X11GlobalShortcuts::lockVariants() const
{
    // A grab matches the modifier state exactly, locks included. For Ctrl+Alt (4 + 8 = 12) with
    // Num Lock on 16 and Caps Lock on 2, the grabbed states are 12, 14, 28 and 30.
    std::vector<quint32> variants{0, LockMask};
    if (m_numLockMask != 0)
        variants.insert(variants.end(), {m_numLockMask, m_numLockMask | LockMask});
    return variants;
}

// Replies we wait for can bring events into the queue without the socket showing data later.
void X11GlobalShortcuts::readLater()
{
    // Queued, so that handlers never run inside a grab or ungrab that is still changing m_grabs.
    QMetaObject::invokeMethod(this, &X11GlobalShortcuts::readEvents, Qt::QueuedConnection);
}

void X11GlobalShortcuts::readEvents()
{
    const QPointer<X11GlobalShortcuts> alive(this);
    // A handler run by dispatch() may destroy this object, so `alive` is tested before m_display
    // is used again.
    while (alive && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyPress || event.type == KeyRelease)
            dispatch(event.type, int(event.xkey.keycode), event.xkey.state);
    }
}

void X11GlobalShortcuts::dispatch(int type, int keycode, quint32 state)
{
    QString pressedName;
    for (auto grab = m_grabs.cbegin(); grab != m_grabs.cend(); ++grab) {
        // The event's state also carries lock and pointer button bits, so only those in
        // kModifierMask are compared. If two names share a combination, the last in name order
        // gets the key.
        if (grab->keycode == keycode && grab->combination.modifiers == (state & KeyCombination::kModifierMask))
            pressedName = grab.key();
    }
    // A release is the grabbed key's whatever modifiers are still held by then.
    if (type == KeyRelease && pressedName.isEmpty()) {
        // When Ctrl is let go before the key of Ctrl+Alt+X, the release carries only Alt (8, not
        // 12) and the exact match above finds nothing.
        for (auto grab = m_grabs.cbegin(); grab != m_grabs.cend(); ++grab) {
            if (grab->keycode == keycode)
                pressedName = grab.key();
        }
    }
    // An event can still be queued when its grab has been let go; it is dropped here.
    if (pressedName.isEmpty())
        return;
    // Works on a copy, since a handler may add handlers or destroy this object; added ones run
    // from the next event on.
    const Handlers handlers = m_handlers.value(pressedName);
    const QPointer<X11GlobalShortcuts> alive(this);
    for (const Handler &handler : type == KeyPress ? handlers.keyDown : handlers.keyUp) {
        if (!alive)
            return;
        handler();
    }
}
