// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/selfcheck/GalleryOptions.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace GalleryOptionsTest {
// Galleries are compared as ordered lists, so the order here is part of what is checked, as it
// also decides the number in each image name.
const QStringList kNormal { u"ready"_s, u"recording"_s, u"compact"_s, u"library"_s,
                            u"transcript"_s, u"history"_s, u"settings"_s, u"profile"_s };
// The normal list without compact and profile; the other states keep their order.
const QStringList kCollapsed { u"ready"_s, u"recording"_s, u"library"_s, u"transcript"_s, u"history"_s, u"settings"_s };
// Ten states, so the last one, notice-onboarding, has index 9 and its image starts with 10.
const QStringList kNotices { u"notice-billing"_s,    u"notice-expanded"_s, u"notice-long"_s,     u"notice-long-end"_s,
                             u"notice-library"_s,    u"notice-reconnect"_s, u"notice-multiple"_s, u"notice-signing-in"_s,
                             u"notice-transcript"_s, u"notice-onboarding"_s };

struct Case {
    const char *name;
    QStringList arguments; // after "--check-ui"
    QStringList gallery;
    // Rows that leave this out expect the default folder, so they also check that their flags do
    // not change it.
    QString outputDirectory = u"build/ui-checks"_s;
};

// Extra states go after the base list, whichever base was chosen. In the row with two output
// folders, "a" is kept and "b" ignored. In the next row --output-dir is the last argument, so
// there is no value to take and the default stays.
const Case kCases[] = {
    { "no flag: the normal list", {}, kNormal },
    { "extended appends local setup and help", { u"--extended"_s }, kNormal + QStringList { u"local-setup"_s, u"help"_s } },
    { "a collapsed sidebar drops compact and profile", { u"--collapsed-sidebar"_s }, kCollapsed },
    { "collapsed and extended", { u"--extended"_s, u"--collapsed-sidebar"_s },
      kCollapsed + QStringList { u"local-setup"_s, u"help"_s } },
    { "notices replace the list whatever else is asked", { u"--collapsed-sidebar"_s, u"--notices"_s, u"--extended"_s },
      kNotices },
    { "the first output folder wins", { u"--output-dir"_s, u"a"_s, u"--output-dir"_s, u"b"_s }, kNormal, u"a"_s },
    { "an output flag without its value keeps the default", { u"--small"_s, u"--output-dir"_s }, kNormal },
    { "flags compare whole", { u"--Notices"_s, u"--extended=1"_s }, kNormal },
};

TEST(GalleryOptionsTest, StatesAndOutputFolderFollowTheFlags)
{
    for (const Case &row : kCases) {
        SCOPED_TRACE(row.name);
        // The first entry stands where the program name does, so the flags start at the second.
        const GalleryOptions options = GalleryOptions::from(QStringList { u"quorvantis-app"_s, u"--check-ui"_s } + row.arguments);
        EXPECT_EQ(options.galleryStates(), row.gallery);
        EXPECT_EQ(options.outputDirectory, row.outputDirectory);
    }
}

TEST(GalleryOptionsTest, TheToolbarGalleryHasSixteenStatesOrTheNotices)
{
    // The collapsed sidebar is passed on purpose: profile is still in the list below, so that flag
    // shortens the ordinary gallery but not this one.
    const GalleryOptions toolbar = GalleryOptions::from({ u"app"_s, u"--toolbar-gallery"_s, u"--collapsed-sidebar"_s });
    EXPECT_TRUE(toolbar.toolbarGallery);
    EXPECT_EQ(toolbar.toolbarStates(),
              (QStringList { u"ready"_s, u"recording"_s, u"recording-library"_s, u"recording-history"_s,
                             u"recording-transcript"_s, u"recording-settings"_s, u"transcript"_s, u"history"_s,
                             u"settings"_s, u"settings-appearance"_s, u"settings-transcription"_s, u"recording-long"_s,
                             u"recording-paused"_s, u"finalizing"_s, u"transcript-long"_s, u"profile"_s }));
    EXPECT_EQ(GalleryOptions::from({ u"app"_s, u"--toolbar-gallery"_s, u"--notices"_s }).toolbarStates(), kNotices);
}

TEST(GalleryOptionsTest, ImagesAreNumberedFromOneWithTwoDigits)
{
    // The index counts from zero and the name from one: 0 gives 01 and 9 gives 10. The leading
    // zero keeps files in gallery order when sorted by name.
    EXPECT_EQ(GalleryOptions::imageName(0, u"ready"_s), u"01-ready.png"_s);
    EXPECT_EQ(GalleryOptions::imageName(9, u"notice-onboarding"_s), u"10-notice-onboarding.png"_s);
}

}
