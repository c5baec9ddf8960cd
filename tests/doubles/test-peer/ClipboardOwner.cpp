// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A type given as TYPE! is offered but never delivered, like an owner that hangs on it; "?" offers
// an atom that does not exist. Every request is printed as "request <target>".
namespace {
// Claims the CLIPBOARD selection with a list of offers parsed from the arguments, then answers
// SelectionRequest events until another client takes the selection over. An offer pairs an atom
// with optional data: data that is present is written to the requestor's property, while absent
// data leaves the request without a reply. TARGETS is answered from the same list.
constexpr Atom kAtomThatNamesNothing = 0x1ffffff0;
}

int ownClipboard(int count, char **arguments)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    // Offered in the order given; no data means the type is never delivered.
    std::vector<std::pair<Atom, std::optional<std::string>>> offers;
    for (int i = 0; i < count; ++i) {
        const std::string argument = arguments[i];
        const auto equals = argument.find('=');
        if (argument == "?") {
            offers.emplace_back(kAtomThatNamesNothing, std::nullopt);
        } else if (equals == std::string::npos) {
            // Without "=" the last character is dropped, so "image/png!" offers image/png with no
            // data.
            const std::string name = argument.substr(0, argument.size() - 1);
            offers.emplace_back(XInternAtom(display, name.c_str(), False), std::nullopt);
        } else {
            // Only the first "=" splits: "text/plain=a=b" delivers "a=b", and "text/plain="
            // delivers empty data, which differs from never delivering.
            offers.emplace_back(
                XInternAtom(display, argument.substr(0, equals).c_str(), False), argument.substr(equals + 1));
        }
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // XSetSelectionOwner reports no result. Asking for the owner confirms the claim and waits for
    // the server to process it before "ready".
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    announce("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            return 0;
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        char *name = XGetAtomName(display, request.target);
        std::printf("request %s\n", name);
        std::fflush(stdout);
        XFree(name);
        const auto offer = std::find_if(
            offers.begin(), offers.end(), [&](const auto &candidate) { return candidate.first == request.target; });
        // No SelectionNotify is sent, so this requestor keeps waiting while the loop goes on
        // serving others.
        if (offer != offers.end() && !offer->second)
            continue;
        XSelectionEvent answer {};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = request.property;
        if (request.target == targets) {
            // Lists TARGETS itself, then the offers in argument order, undeliverable ones
            // included. Xlib takes format 32 data as an array of longs, which is how Atom is
            // stored.
            std::vector<Atom> offered { targets };
            for (const auto &candidate : offers)
                offered.push_back(candidate.first);
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char *>(offered.data()), int(offered.size()));
        } else if (offer != offers.end()) {
            const std::string &data = *offer->second;
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
        } else {
            // A property of None tells the requestor that the conversion was refused.
            answer.property = None;
        }
        // The notification follows the property change, because the requestor reads the property
        // as soon as it arrives.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&answer));
        XFlush(display);
    }
}
