#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/user_folders.h"
#include "plugin/user_preset_store.h"
#include "tests/support/temp_folder.h"

namespace {

// Threads that list the user's presets and compare names at the same moment share the collator of the
// user's locale, made by whichever comes first: each must get what one thread alone gets. The
// ThreadSanitizer build reports a collator made or used by two threads at once.
TEST(StoreConcurrency, ThreadsListingAndComparingAtOnceGetWhatOneThreadGets) {
    heron::test::TempFolder tmp;
    ASSERT_FALSE(tmp.Path().empty());
    heron::test::ScopedEnv dataHome{heron::platform::kUserDataVariable, tmp.Path().string()};
    // A locale no other test of this program sorts in, so that its collator is made while the threads run
    // (Windows takes the user's locale from the system instead).
    heron::test::ScopedEnv all("LC_ALL", "da_DK.UTF-8");
    const std::filesystem::path folder = tmp.Path() / "Orchid Works" / "Cobalt Heron" / "Presets";
    std::filesystem::create_directories(folder);
    for (const char* name : {"Take 10.chpreset", "take 2.chpreset", "banana.chpreset", "Apple.chpreset"})
        std::ofstream(folder / name) << "x";
    const std::vector<std::string> expected = {"Apple.chpreset", "banana.chpreset", "take 2.chpreset",
                                               "Take 10.chpreset"};

    constexpr int kThreads = 4, kRounds = 20;
    std::latch start(kThreads);
    std::vector<std::vector<std::string>> listed(kThreads);
    std::vector<int> ordered(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                // Half the threads compare first, half list first.
                if (t % 2 == 0)
                    ordered[t] += NaturalNameLess(u"take 2", u"Take 10") && NaturalNameLess(u"Apple", u"banana");
                listed[t] = ListUserPresets();
                if (t % 2 == 1)
                    ordered[t] += NaturalNameLess(u"take 2", u"Take 10") && NaturalNameLess(u"Apple", u"banana");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(listed[t], expected);
        EXPECT_EQ(ordered[t], kRounds);
    }
}

}  // namespace
