// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11SelectionReader.h"

#include "XlibErrorChain.h"

#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <utility>

namespace {
// Targets that describe the selection or ask its owner to do something (the last three change the
// owner's document) rather than give data.
const QSet<QString> kNonDataTargets {
    QStringLiteral("TARGETS"),
    QStringLiteral("MULTIPLE"),
    QStringLiteral("TIMESTAMP"),
    QStringLiteral("SAVE_TARGETS"),
    QStringLiteral("DELETE"),
    QStringLiteral("INSERT_SELECTION"),
    QStringLiteral("INSERT_PROPERTY"),
};

using Clock = std::chrono::steady_clock;
}

std::unique_ptr<X11SelectionReader> X11SelectionReader::create(Limits limits)
{
    X11DisplayPointer display = openX11Display();
    if (!display)
        return nullptr;
    Display *raw = display.get();
    // An unmapped window of our own receives the owner's answers as properties; it must hear when
    // they change for transfers that come in pieces.
    const Window window = XCreateSimpleWindow(raw, DefaultRootWindow(raw), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(raw, window, PropertyChangeMask);
    XlibErrorChain::adopt(raw);
    return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(
        std::move(display), window, limits, FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))));
}

X11SelectionReader::X11SelectionReader(
    X11DisplayPointer display, Window window, Limits limits, FileDescriptor interruption)
    : m_display(std::move(display))
    , m_window(window)
    , m_limits(limits)
    , m_clipboard(atom("CLIPBOARD"))
    , m_interruption(std::move(interruption))
{
}

X11SelectionReader::~X11SelectionReader()
{
    XDestroyWindow(m_display.get(), m_window);
    XlibErrorChain::release(m_display.get());
}

void X11SelectionReader::interrupt()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(m_interruption.get(), &one, sizeof one);
}

X11SelectionReader::Atom X11SelectionReader::atom(const char *name) const
{
    return XInternAtom(m_display.get(), name, False);
}

ClipboardRead X11SelectionReader::readItem()
{
    ClipboardRead read;
    Display *display = m_display.get();
    if (XGetSelectionOwner(display, m_clipboard) == None)
        return read;
    const TimePoint end = Clock::now() + m_limits.total;
    const std::optional<Reply> targets = convert(atom("TARGETS"), end);
    if (!targets || targets->type != XA_ATOM || targets->format != 32)
        return read;
    const auto *atoms = reinterpret_cast<const Atom *>(targets->data.constData());
    const qsizetype count = targets->data.size() / qsizetype(sizeof(Atom));

    for (qsizetype i = 0; i < count; ++i) {
        // The owner's list may name atoms that do not exist. The error that asking for their name
        // raises is dropped by the handler Qt's X11 integration installs, and the name comes back null.
        char *rawName = XGetAtomName(display, atoms[i]);
        if (!rawName)
            continue;
        const QString name = QString::fromLatin1(rawName);
        XFree(rawName);
        if (kNonDataTargets.contains(name) || read.item.contains(name) || read.missed.contains(name))
            continue;
        bool late = Clock::now() >= end;
        // Atoms and resource ids (format 16 or 32) mean nothing once the owner is gone: only bytes.
        const std::optional<Reply> reply = late ? std::nullopt : convert(atoms[i], end, &late);
        if (reply && reply->format == 8)
            read.item.insert(name, reply->data);
        else if (late)
            read.missed.append(name);
    }
    return read;
}

std::optional<QString> X11SelectionReader::readText()
{
    if (XGetSelectionOwner(m_display.get(), m_clipboard) == None)
        return std::nullopt;
    const std::optional<Reply> reply = convert(atom("UTF8_STRING"), Clock::now() + m_limits.total);
    if (!reply || reply->format != 8)
        return std::nullopt;
    return QString::fromUtf8(reply->data);
}

// The answer goes to a property named after the target, so that the late answer to a request we
// gave up on can never be taken for the answer to another. The owner has `perType` for its answer
// and for each further piece, and never beyond `end`.
std::optional<X11SelectionReader::Reply> X11SelectionReader::convert(Atom target, TimePoint end, bool *late)
{
    Display *display = m_display.get();
    XDeleteProperty(display, m_window, target);
    XSync(display, True);
    XConvertSelection(display, m_clipboard, target, target, m_window, CurrentTime);
    XFlush(display);

    XEvent event;
    const bool answered = waitForEvent(
        SelectionNotify,
        [&](const XEvent &candidate) {
            return candidate.xselection.selection == m_clipboard && candidate.xselection.target == target;
        },
        event, stepDeadline(end));
    if (!answered && late)
        *late = true;
    if (!answered || event.xselection.property == None)
        return std::nullopt;
    std::optional<Reply> reply = takeProperty(target);
    if (reply && reply->type == atom("INCR"))
        return readIncrementally(target, end, late);
    return reply;
}

// Large data comes in pieces: each piece is announced by a new value of the property and asked for
// by deleting it; an empty piece ends the transfer.
std::optional<X11SelectionReader::Reply> X11SelectionReader::readIncrementally(Atom property, TimePoint end,
                                                                               bool *late)
{
    Reply whole;
    for (;;) {
        XEvent event;
        const bool arrived = waitForEvent(
            PropertyNotify,
            [&](const XEvent &candidate) {
                return candidate.xproperty.atom == property && candidate.xproperty.state == PropertyNewValue;
            },
            event, stepDeadline(end));
        if (!arrived) {
            if (late)
                *late = true;
            return std::nullopt;
        }
        // The notice of the announcement itself may still be queued: no property yet, wait on.
        const std::optional<Reply> piece = takeProperty(property);
        if (!piece)
            continue;
        if (piece->data.isEmpty())
            return whole;
        whole.data += piece->data;
        whole.type = piece->type;
        whole.format = piece->format;
    }
}

// Reads the property whole and deletes it, as the selection protocol asks. Data of format 32 comes
// from Xlib as longs, one per item, whatever their size.
std::optional<X11SelectionReader::Reply> X11SelectionReader::takeProperty(Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(m_display.get(), m_window, property, 0, LONG_MAX / 4, True, AnyPropertyType,
        &type, &format, &items, &remaining, &data);
    if (status != Success || type == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    qsizetype unit = 1;
    if (format == 16)
        unit = sizeof(short);
    else if (format == 32)
        unit = sizeof(long);
    Reply reply { QByteArray(reinterpret_cast<const char *>(data), qsizetype(items) * unit), type, format };
    XFree(data);
    return reply;
}

X11SelectionReader::TimePoint X11SelectionReader::stepDeadline(TimePoint end) const
{
    return std::min(Clock::now() + m_limits.perType, end);
}

bool X11SelectionReader::waitForEvent(
    int type, const std::function<bool(const XEvent &)> &matches, XEvent &event, TimePoint deadline)
{
    Display *display = m_display.get();
    for (;;) {
        while (XCheckTypedWindowEvent(display, m_window, type, &event)) {
            if (matches(event))
                return true;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return false;
        pollfd descriptors[] { { ConnectionNumber(display), POLLIN, 0 }, { m_interruption.get(), POLLIN, 0 } };
        poll(descriptors, 2, int(remaining.count()));
        if (descriptors[1].revents & POLLIN)
            return false;
    }
}
