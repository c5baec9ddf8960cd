// SPDX-License-Identifier: GPL-3.0-or-later
// A library bound at its first call, through the fixture library this program is built to bind so
// (tests/doubles/first-call-library). Whether it is loaded yet can only be seen in a process of its
// own, so those cases run in a child that runs this program again.
#include <QuorvantisPlatform/linux/FirstCallLibrary.h>
#include <tests/doubles/first-call-library/FirstCallFixture.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

#include <dlfcn.h>

namespace {
const char *const kFixture = "libquorvantis-first-call-fixture.so";

bool fixtureLoaded()
{
    void *const handle = ::dlopen(kFixture, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// In the child: 0 when the fixture was not loaded before its first call and was after it.
[[noreturn]] void callFirstAndSeeItLoaded()
{
    if (fixtureLoaded())
        std::_Exit(1);
    const long weight = firstCallWeighIntegers(1, 1, 1, 1, 1, 1, 1, 1);
    std::_Exit(fixtureLoaded() && weight == 36 ? 0 : 2);
}

// In the child: the number of threads, of sixteen making their first calls at once, that got a
// wrong answer.
[[noreturn]] void callFirstFromManyThreads()
{
    constexpr int threads = 16;
    std::latch start(threads);
    std::atomic<int> wrong = 0;
    std::array<std::thread, threads> callers;
    for (int index = 0; index < threads; ++index) {
        callers[index] = std::thread([&, index] {
            start.arrive_and_wait();
            if (index % 2 == 0 && firstCallWeighIntegers(index, 0, 0, 0, 0, 0, 0, 1) != index + 8)
                ++wrong;
            if (index % 2 == 1 && firstCallWeighDoubles(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, index) != 11.0 * index)
                ++wrong;
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    std::_Exit(wrong.load());
}
} // namespace

TEST(FirstCallLibrary, IsLoadedByItsFirstCallNotAtStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(callFirstAndSeeItLoaded(), testing::ExitedWithCode(0), "");
}

TEST(FirstCallLibrary, BindsOnceWhenManyThreadsCallFirstAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(callFirstFromManyThreads(), testing::ExitedWithCode(0), "");
}

// Each way of passing arguments and results reaches the library whole, on the first call (which
// goes through the binder) and on the second (which jumps straight to the library).
TEST(FirstCallLibrary, PassesEveryKindOfArgumentOnTheFirstCallAndAfter)
{
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "second call");
        EXPECT_EQ(firstCallWeighIntegers(1, 2, 3, 4, 5, 6, 7, 8), 204);
        EXPECT_DOUBLE_EQ(firstCallWeighDoubles(1, 0.5, 2, 0.25, 1, 2, 3, 4, 5, 6, 7.5), 266.5);
        std::array<char, 64> text {};
        EXPECT_EQ(firstCallFormat(text.data(), text.size(), "%d %.2f %s %.1f", 7, 2.5, "and", -1.25), 15);
        EXPECT_STREQ(text.data(), "7 2.50 and -1.2");
        const FirstCallTriple triple = firstCallTriple(3);
        EXPECT_EQ(triple.first, 3);
        EXPECT_EQ(triple.second, 30);
        EXPECT_EQ(triple.third, 300);
    }
}

TEST(FirstCallLibrary, AFunctionsAddressTakenBeforeItsFirstCallCallsIt)
{
    long (*const weigh)(long, long, long, long, long, long, long, long) = &firstCallWeighIntegers;
    EXPECT_EQ(weigh(0, 0, 0, 0, 0, 0, 0, 2), 16);
}

// A broken installation: the library or one of its functions is not there. The process says which
// and ends as the dynamic loader ends one that misses a library at start.
TEST(FirstCallLibrary, EndsTheProcessSayingWhatIsMissing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *soname;
        const char *symbol;
        const char *message;
    };
    for (const Case &missing : {
             Case { "libquorvantis-not-installed.so.1", "anything",
                    "cannot load anything from libquorvantis-not-installed.so.1, which it needs now: "
                    ".*libquorvantis-not-installed.so.1.*Reinstall Quorvantis" },
             Case { kFixture, "firstCallNotThere",
                    "cannot load firstCallNotThere from libquorvantis-first-call-fixture.so, which it needs now: "
                    ".*firstCallNotThere.*Reinstall Quorvantis" },
         }) {
        SCOPED_TRACE(missing.symbol);
        const char *const symbols[] = { missing.symbol };
        void *slots[] = { nullptr };
        FirstCallLibrary library { missing.soname, symbols, slots };
        EXPECT_EXIT(quorvantis_first_call_resolve(&library, 0), testing::ExitedWithCode(127), missing.message);
    }
}
