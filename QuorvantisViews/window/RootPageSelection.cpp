// SPDX-License-Identifier: GPL-3.0-or-later
#include "RootPageSelection.h"

// Turns the session's page and two flags into the value the window compares to decide between
// keeping its page widgets and building new ones.
RootPageSelection RootPageSelection::of(const ProductPage &page, bool needsAccountOnboarding, bool hasSelectedRecording)
{
    using enum Content;
    switch (page.value()) {
    case ProductPage::recorder:
        if (needsAccountOnboarding)
            return { accountOnboarding, NoticeArea::onboarding, {} };
        return { recorder, NoticeArea::standard, {} };
    case ProductPage::transcript:
        // The id is kept when the recording is missing too, so two different missing recordings
        // compare unequal.
        return { hasSelectedRecording ? transcript : recordingUnavailable, NoticeArea::standard, page.recordingId() };
    case ProductPage::library:
        return { library, NoticeArea::none, {} };
    case ProductPage::history:
        return { history, NoticeArea::none, {} };
    case ProductPage::settings:
        return { settings, NoticeArea::none, {} };
    case ProductPage::help:
        return { help, NoticeArea::none, {} };
    }
    // With no default case, a new page value needs its own case above.
    Q_UNREACHABLE();
}
