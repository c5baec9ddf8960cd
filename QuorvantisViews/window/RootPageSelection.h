// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductPage.h>

#include <QString>

// What the main window's page area shows for the session's page: the page itself and the notice
// area stacked above it, if any. The account screen stands in for the recorder while the session
// needs account onboarding, and "Recording unavailable" for a transcript whose recording is not in
// the Library. Two selections that are equal show the same page widgets, which the window keeps
// and refreshes in place; any other selection is built anew.
struct RootPageSelection {
    enum class Content { recorder, accountOnboarding, library, history, settings, help, transcript, recordingUnavailable };
    // Pages with a header show their notices under it; the root adds an area only above these.
    enum class NoticeArea { none, standard, onboarding };

    Content content = Content::recorder;
    NoticeArea noticeArea = NoticeArea::standard;
    // The recording of a transcript page (shown or unavailable); empty for the others.
    QString recordingId;

    // `needsAccountOnboarding` is read only for the recorder page; `hasSelectedRecording` only for a
    // transcript page.
    static RootPageSelection of(const ProductPage &page, bool needsAccountOnboarding, bool hasSelectedRecording);

    bool operator==(const RootPageSelection &) const = default;
};
