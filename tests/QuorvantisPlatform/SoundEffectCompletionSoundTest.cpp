// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/SoundEffectCompletionSound.h>

#include <tests/support/LoggedWarnings.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Points the completion sound at a path where no module exists and checks that one prepare and two
// plays together leave a single warning naming that path.
TEST(SoundEffectCompletionSound, WithoutItsModuleItSaysSoOnceAndStaysSilent)
{
    TemporaryHome home;
    // Listening starts before the sound is built, so a warning from its constructor would count
    // too.
    const LoggedWarnings warnings(u"Completion sound:"_s);
    SoundEffectCompletionSound sound(home.filePath(u"quorvantis-media.so"_s));

    sound.prepare();
    sound.play();
    sound.play();

    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(home.filePath(u"quorvantis-media.so"_s)))
        << warnings.lines().first().toStdString();
}
