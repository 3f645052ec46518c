// The Windows forms of the platform services, run under Windows or Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/collate.h"
#include "platform/event_loop.h"
#include "platform/monitor.h"
#include "platform/quit_signals.h"
#include "platform/files.h"
#include "platform/module_file.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "platform/utf_codec.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
namespace pf = heron::platform;
using heron::test::ScopedEnv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the path from UTF-8 text. A path built from a plain std::string on Windows is read in the
// narrow system code page, which would garble the non-ASCII names used below.
fs::path Utf8Path(const char8_t* text) { return fs::path(std::u8string(text)); }

// Reads the file as raw bytes. A file that cannot be opened gives an empty string.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user folders ignore the XDG variables on Windows. They take APPDATA when it is an absolute
// path, and otherwise a system folder named Roaming, which is the same for data and config.
TEST(UserFoldersWin32, RoamingApplicationDataWhateverXdgSays) {
    heron::test::TempFolder tmp;
    // A Unix-like shell's XDG folders change nothing on Windows.
    ScopedEnv data("XDG_DATA_HOME", (tmp.Path() / "d").string()),
        config("XDG_CONFIG_HOME", (tmp.Path() / "c").string());
    {
        // With APPDATA unset, the folder still comes out absolute and existing, and it is named
        // Roaming.
        ScopedEnv appData("APPDATA", std::nullopt);
        const fs::path roaming = pf::UserDataFolder();
        ASSERT_FALSE(roaming.empty());
        EXPECT_TRUE(roaming.is_absolute());
        EXPECT_TRUE(pf::IsDirectory(roaming));
        EXPECT_EQ(roaming.filename(), "Roaming");
        EXPECT_EQ(pf::UserConfigFolder(), roaming);
    }
    {
        // An absolute APPDATA is used exactly as given, for both data and config.
        ScopedEnv appData("APPDATA", tmp.Path().string());
        EXPECT_EQ(pf::UserDataFolder(), tmp.Path());
        EXPECT_EQ(pf::UserConfigFolder(), tmp.Path());
    }
    {
        // A relative folder would land in the working folder: ignored.
        ScopedEnv appData("APPDATA", "relative\\data");
        // Both checks together show the relative value was neither taken as it stands nor left
        // empty.
        EXPECT_TRUE(pf::UserDataFolder().is_absolute());
        EXPECT_NE(pf::UserDataFolder(), fs::path("relative\\data"));
    }
}

// The same promises hold in the user's locale, in C, in a named locale and in an unknown one:
// numbers compare by value, case alone makes no difference, and SortKey orders the same way as
// Less.
TEST(NaturalOrderWin32, DigitsByValueCaseIgnoredInTheUsersLocale) {
    const std::string user = pf::NaturalOrder::UserLocaleId();
    EXPECT_FALSE(user.empty());
    for (const std::string& locale : {user, std::string("C"), std::string("en_US.UTF-8"), std::string("xx_NOWHERE")}) {
        SCOPED_TRACE(locale);
        const pf::NaturalOrder order(locale);
        EXPECT_TRUE(order.Less(u"Preset 9", u"Preset 10"));
        EXPECT_FALSE(order.Less(u"Preset 10", u"Preset 9"));
        EXPECT_FALSE(order.Less(u"echo", u"Echo"));
        EXPECT_FALSE(order.Less(u"Echo", u"echo"));
        EXPECT_EQ(order.SortKey(u"echo"), order.SortKey(u"Echo"));
        EXPECT_LT(order.SortKey(u"Preset 9"), order.SortKey(u"Preset 10"));
        // By code unit, 'B' (0x42) would come before 'a' (0x61), so this shows letters are
        // compared without regard to case.
        EXPECT_LT(order.SortKey(u"apple"), order.SortKey(u"Banana"));
    }
}

// Gives each test an empty temporary folder of its own. At joins a name onto that folder, and Put
// writes text there as exact bytes.
class FilesWin32 : public testing::Test {
protected:
    // If the folder could not be made, At would give bare relative names inside the working
    // folder, so the test stops here.
    void SetUp() override { ASSERT_FALSE(tmp.Path().empty()); }
    fs::path At(const fs::path& name) const { return tmp.Path() / name; }
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next call.
    void Put(const fs::path& name, const std::string& content) const {
        std::ofstream(At(name), std::ios::binary) << content;
    }
    heron::test::TempFolder tmp;
};

// A move that must not replace refuses any existing target: a file, a name differing only in case,
// or a folder. It fails when the source is missing, and otherwise moves, leaving no source behind.
TEST_F(FilesWin32, MovesThatMustNotReplaceNeverDo) {
    Put("a", "A");
    Put("b", "B");
    // Each refused move must leave both files as they were, which the content checks below
    // confirm.
    EXPECT_EQ(pf::MoveNoReplace(At("a"), At("b")), pf::MoveResult::TargetExists);
    // Names differing in case only are one file on Windows.
    Put("Echo.chpreset", "E");
    Put("x", "X");
    EXPECT_EQ(pf::MoveNoReplace(At("x"), At("echo.chpreset")), pf::MoveResult::TargetExists);
    EXPECT_EQ(Content(At("Echo.chpreset")), "E");
    EXPECT_EQ(Content(At("a")), "A");
    EXPECT_EQ(Content(At("b")), "B");
    // Onto a folder neither.
    fs::create_directory(At("dir"));
    EXPECT_EQ(pf::MoveNoReplace(At("a"), At("dir")), pf::MoveResult::TargetExists);
    EXPECT_EQ(pf::MoveNoReplace(At("missing"), At("c")), pf::MoveResult::Failed);
    EXPECT_EQ(pf::MoveNoReplace(At("a"), At("c")), pf::MoveResult::Moved);
    EXPECT_FALSE(fs::exists(At("a")));
    EXPECT_EQ(Content(At("c")), "A");

    // The detail form gives the same answers for an existing and a free target.
    EXPECT_EQ(pf::detail::MoveNoReplaceByLink(At("c"), At("b")), pf::MoveResult::TargetExists);
    EXPECT_EQ(pf::detail::MoveNoReplaceByLink(At("c"), At("d")), pf::MoveResult::Moved);
    EXPECT_EQ(Content(At("d")), "A");
    EXPECT_FALSE(fs::exists(At("c")));
}

// When only the letter case differs, the target is the source itself and must not count as an
// existing file. The listing then shows the new spelling and only that one entry.
TEST_F(FilesWin32, ANewLetterCaseIsARealRename) {
    Put("Echo.chpreset", "E");
    EXPECT_EQ(pf::MoveNoReplace(At("Echo.chpreset"), At("echo.chpreset")), pf::MoveResult::Moved);
    std::error_code error;
    const std::vector<pf::DirectoryEntry> entries = pf::ListDirectory(tmp.Path(), error);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "echo.chpreset");
    EXPECT_EQ(Content(At("echo.chpreset")), "E");
}

// A replacing move overwrites a file and also moves to a free name, but it returns false when the
// target is a folder.
TEST_F(FilesWin32, ReplacingMoveReplacesFilesButNotFolders) {
    Put("new", "N");
    Put("old", "O");
    EXPECT_TRUE(pf::MoveReplace(At("new"), At("old")));
    EXPECT_EQ(Content(At("old")), "N");
    fs::create_directory(At("dir"));
    EXPECT_FALSE(pf::MoveReplace(At("old"), At("dir")));
    EXPECT_TRUE(pf::MoveReplace(At("old"), At("fresh")));
}

// WriteNewFileSynced refuses a file that exists. ReadWholeFile succeeds only if the file fits the
// size limit: the 5 bytes fit a limit of 5, while a limit of 4 fails and leaves the buffer empty.
// A missing file or a folder also fails.
TEST_F(FilesWin32, NewFilesAreExclusiveAndNamesKeepTheirLetters) {
    const fs::path name = Utf8Path(u8"Été à Øresund – 夏.chpreset");
    const Bytes bytes = {1, 2, 3, 0, 255};
    ASSERT_TRUE(pf::WriteNewFileSynced(At(name), bytes));
    EXPECT_FALSE(pf::WriteNewFileSynced(At(name), Bytes{9}));
    Bytes read;
    ASSERT_TRUE(pf::ReadWholeFile(At(name), 5, read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(pf::ReadWholeFile(At(name), 4, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(pf::ReadWholeFile(At("missing"), 100, read));
    EXPECT_FALSE(pf::ReadWholeFile(tmp.Path(), 100, read));

    fs::create_directory(At("sub"));
    std::error_code error;
    std::vector<pf::DirectoryEntry> entries = pf::ListDirectory(tmp.Path(), error);
    EXPECT_FALSE(error);
    // The listing comes in no stated order, so it is sorted by name. std::string compares bytes as
    // unsigned char, so "sub" ('s', 0x73) sorts before the UTF-8 name, whose first byte is 0xC3.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "sub");
    EXPECT_FALSE(entries[0].regularFile);
    // Listed names come back as UTF-8 and must match the bytes they were written with, every
    // letter kept.
    EXPECT_EQ(entries[1].name, reinterpret_cast<const char*>(u8"Été à Øresund – 夏.chpreset"));
    EXPECT_TRUE(entries[1].regularFile);

    pf::ListDirectory(At("missing"), error);
    EXPECT_TRUE(error);

    EXPECT_EQ(pf::KindOfEntry(At(name)), pf::EntryKind::RegularFile);
    // A folder is Other, not RegularFile. A path below a missing folder is Missing as well, not an
    // error.
    EXPECT_EQ(pf::KindOfEntry(At("sub")), pf::EntryKind::Other);
    EXPECT_EQ(pf::KindOfEntry(At("missing")), pf::EntryKind::Missing);
    EXPECT_EQ(pf::KindOfEntry(At("missing") / "below"), pf::EntryKind::Missing);

    // RemoveFile will not remove a folder, and it reports false the second time, when the file is
    // already gone.
    EXPECT_FALSE(pf::RemoveFile(At("sub")));
    EXPECT_TRUE(pf::RemoveFile(At(name)));
    EXPECT_FALSE(pf::RemoveFile(At(name)));
}

TEST_F(FilesWin32, EnsureDirectoriesCreatesThePathOrSaysNo) {
    EXPECT_TRUE(pf::EnsureDirectories(At(Utf8Path(u8"Orchid Works/Cobalt Heron/Presets"))));
    EXPECT_TRUE(pf::IsDirectory(At(Utf8Path(u8"Orchid Works/Cobalt Heron/Presets"))));
    Put("file", "F");
    // A file standing where a folder is needed makes the call fail instead of replacing the file.
    // An empty path fails as well.
    EXPECT_FALSE(pf::EnsureDirectories(At("file") / "below"));
    EXPECT_FALSE(pf::EnsureDirectories(fs::path()));
}

// The process id in the name keeps parallel test runs apart. While the first holder lives, a
// second object can neither acquire the name nor hold it, yet its front requests go through. Once
// the holder is destroyed, asking fails and the name can be acquired again.
TEST(SingleInstanceWin32, NamedMutexRefusesASecondHolderAndCarriesFrontRequests) {
    const std::string name = "CobaltHeronTest-" + std::to_string(::_getpid());
    auto first = std::make_unique<pf::SingleInstance>(name);
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->IsHeld());
    EXPECT_FALSE(first->TakeFrontRequest());

    pf::SingleInstance second(name);
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.AskHolderToFront());
    EXPECT_TRUE(second.AskHolderToFront());
    // Two requests sent before one take are reported as a single true, and the next take is false.
    EXPECT_TRUE(first->TakeFrontRequest());  // both requests taken at once
    EXPECT_FALSE(first->TakeFrontRequest());

    first.reset();
    EXPECT_FALSE(second.AskHolderToFront());
    EXPECT_TRUE(second.Acquire());
}

// The holder's Fd is a waitable handle that the event loop can watch. A front request wakes the
// loop, and once the request is taken the handle stops signalling.
TEST(SingleInstanceWin32, TheLoopWakesForAFrontRequest) {
    const std::string name = "CobaltHeronLoopTest-" + std::to_string(::_getpid());
    pf::SingleInstance holder(name);
    ASSERT_TRUE(holder.Acquire());
    ASSERT_NE(holder.Fd(), -1);
    pf::EventLoop loop;
    int fronts = 0, ticks = 0;
    loop.AddFd(holder.Fd(), [&] {
        if (holder.TakeFrontRequest()) ++fronts;
    });
    loop.AddTimer(0.001, [&] { ++ticks; });
    // A zero wait only polls. With no request sent yet, the callback must not count one.
    loop.RunOnce(0.0);
    EXPECT_EQ(fronts, 0);
    pf::SingleInstance later(name);
    ASSERT_TRUE(later.AskHolderToFront());
    // Waits up to 5.0 for the request sent just above, so the test does not hang when the wake-up
    // never comes.
    loop.RunOnce(5.0);
    EXPECT_EQ(fronts, 1);
    // Taken: the loop waits for the timer again instead of spinning on the request.
    while (ticks < 3) loop.RunOnce();
    // If the handle still signalled after the take, the loop would keep calling back and
    // TakeFrontRequest would find nothing. The count stays at 1 while the timer ticks three times.
    EXPECT_EQ(fronts, 1);
}

// A new QuitSignals has a handle to wait on and no quit pending.
TEST(QuitSignalsWin32, WaitableAndNothingPendingAtFirst) {
    pf::QuitSignals quit;
    EXPECT_NE(quit.Fd(), -1);
    EXPECT_FALSE(quit.Take());
}

// On the real desktop a monitor is found, with a positive size, a positive DPI and a positive
// scale.
TEST(MonitorWin32, TheDesktopHasAWorkAreaAndAScale) {
    pf::MonitorInfo info;
    ASSERT_TRUE(pf::MonitorUnderPointer(info));
    EXPECT_GT(info.width, 0);
    EXPECT_GT(info.height, 0);
    EXPECT_GT(info.dpiX, 0.f);
    EXPECT_GT(pf::ScreenScale(), 0.f);
}

TEST(ModuleFileWin32, TheProgramsOwnFolder) {
    // The address of a function in this executable leads to the folder holding platform_tests.exe.
    const fs::path folder = pf::ModuleFolderOf(reinterpret_cast<const void*>(&Content));
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / "platform_tests.exe"));
}

}  // namespace

namespace {

// The system's strict converters (the Windows form of Utf8ToUtf16 and Utf16ToUtf8) and the portable codec
// must agree on every input: refuse the same texts and convert the rest alike. The inputs are the edge
// sequences and many short strings drawn from the bytes (and units) where decoders go wrong.
TEST(UtfWin32, SystemConvertersAgreeWithThePortableCodec) {
    // Hand-picked edge inputs. The explicit length on the last one keeps the embedded NUL and the
    // bytes after it, which a plain C string would cut off.
    std::vector<std::string> narrow = {
        "",
        "plain",
        "\xC3\xA9t\xC3\xA9",
        "\xEF\xBB\xBF",
        "\xEF\xBF\xBE",
        "\xEF\xBF\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xE2\x82",
        "\x80",
        "\xFE",
        "\xFF",
        std::string("nul\0inside", 11),
    };
    std::vector<std::u16string> wide = {
        u"",
        u"plain",
        u"\u00E9t\u00E9",
        u"\uFFFE",
        u"\U0010FFFF",
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDFFF)),
        std::u16string{char16_t(0xDBFF), char16_t(0xDC00)},
        std::u16string{char16_t(0xDC00), char16_t(0xDBFF)},
        std::u16string{u'a', char16_t(0xD83C)},
    };
    // Random texts are drawn only from these bytes and code units, so most of them mix valid and
    // invalid sequences.
    const std::uint8_t bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    const char16_t units[] = {0x0000, 0x0041, 0x00E9, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    // A fixed seed draws the same 20000 inputs on every run, so any disagreement can be
    // reproduced.
    std::mt19937 random(20);
    for (int n = 0; n < 20000; ++n) {
        // Narrow texts are 0 to 8 bytes long and wide texts 0 to 6 units long.
        std::string s(random() % 9, '\0');
        for (char& c : s) c = static_cast<char>(bytes[random() % std::size(bytes)]);
        narrow.push_back(s);
        std::u16string w(random() % 7, u'\0');
        for (char16_t& c : w) c = units[random() % std::size(units)];
        wide.push_back(w);
    }
    int refusedNarrow = 0, refusedWide = 0;
    for (const std::string& s : narrow) {
        const auto system = pf::Utf8ToUtf16(s);
        const auto codec = pf::detail::CodecUtf8ToUtf16(s, false);
        // A refusal shows up as an empty codec result. ASSERT_EQ stops at the first disagreement
        // and prints the input that caused it.
        refusedNarrow += !codec;
        ASSERT_EQ(system, codec) << testing::PrintToString(s);
    }
    for (const std::u16string& w : wide) {
        const auto system = pf::Utf16ToUtf8(w);
        const auto codec = pf::detail::CodecUtf16ToUtf8(w, false);
        refusedWide += !codec;
        // The units are printed as numbers, because a lone surrogate cannot be shown as text.
        ASSERT_EQ(system, codec) << testing::PrintToString(std::vector<int>(w.begin(), w.end()));
    }
    // Both kinds of input were drawn: texts taken and texts refused.
    EXPECT_GT(refusedNarrow, 1000);
    // More than 1000 texts must be refused and more than 1000 accepted, so both the converting
    // path and the refusing path are really compared.
    EXPECT_LT(refusedNarrow, static_cast<int>(narrow.size()) - 1000);
    EXPECT_GT(refusedWide, 1000);
    EXPECT_LT(refusedWide, static_cast<int>(wide.size()) - 1000);
}

}  // namespace
