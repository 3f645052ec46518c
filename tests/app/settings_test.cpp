/*
 * Tests of SettingsFile, which loads and saves the program's settings file. Each test writes raw
 * bytes to a private folder, then calls Load, Save, Refused and RefusedMessage and checks the
 * results. They cover the defaults used for missing, damaged, oversized or unreadable files. They
 * also check that Save rewrites only the program's own keys while keeping the user's other lines,
 * sections, comments and byte order mark, writes through symbolic links, and leaves the file
 * exactly as it was whenever it refuses or fails. The fixture sets the config-folder variable
 * before SettingsFilePath is asked, so every path lands inside that folder, and injected faults
 * stand in for failing system calls.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/app/settings.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

namespace kit::app {
namespace {

namespace fs = std::filesystem;

// Text as Save writes it: every "\n" in lines becomes the system's line ending.
std::string Written(const std::string& lines) {
    // Builds the expected bytes from a "\n"-separated string, so checks work whatever
    // kSettingsLineEnd is on this system; for example, "a\nb" becomes "a", then kSettingsLineEnd,
    // then "b".
    std::string out;
    for (const char c : lines) {
        if (c == '\n') {
            out.append(kSettingsLineEnd);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A private folder for each test; the config folder's variable (XDG_CONFIG_HOME, APPDATA on Windows) points into it,
// so nothing touches a real home.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs and different tests out of each
        // other's folders; remove_all first clears whatever an aborted earlier run left behind.
        mRoot = fs::temp_directory_path() / ("heron-settings-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        // The variable must be set before SettingsFilePath is called, since the second test shows
        // the path follows the environment at the moment of the call.
        heron::test::SetEnv(heron::platform::kUserConfigVariable, mRoot.string());
        mFile = SettingsFilePath("CobaltHeron");
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // Creates the parent folder, since SettingsFilePath only names the file. Binary mode writes
    // "\r", "\r\n" and NUL bytes exactly as given.
    void Write(const std::string& text) {
        fs::create_directories(mFile.parent_path());
        std::ofstream(mFile, std::ios::binary) << text;
    }
    std::string Read() const {
        std::ifstream in(mFile, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path mRoot, mFile;
};

#ifndef _WIN32  // XDG and HOME folders (the Windows form is a platform test)
// A relative XDG_CONFIG_HOME is ignored, so the path falls back to HOME/.config.
TEST_F(SettingsTest, LivesInTheConfigFolderOfTheEnvironment) {
    EXPECT_EQ(mFile, mRoot / "CobaltHeron" / "settings.ini");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    ::setenv("HOME", mRoot.c_str(), 1);
    EXPECT_EQ(SettingsFilePath("CobaltHeron"), mRoot / ".config" / "CobaltHeron" / "settings.ini");
}
#endif

TEST_F(SettingsTest, WrittenSettingsReadBackEqual) {
    SettingsFile out;
    out.settings.audio = {"jack", "system capture", "system", 3, 4, 5, 6, 256, 48000};
    out.settings.midi = {"Keystation 49 MIDI 1", "off", 10, 0};
    // Save reports failure as a non-empty message, and success as an empty one.
    ASSERT_EQ(out.Save(mFile), "");

    SettingsFile in;
    // Load returns true only because the saved file holds every key with a valid value; the later
    // tests show that a file lacking keys makes it return false.
    EXPECT_TRUE(in.Load(mFile));
    EXPECT_EQ(in.settings, out.settings);
    // Saving what was read changes nothing.
    const std::string first = Read();
    // A second save of unchanged values must give the very same bytes, so reading and writing are
    // stable.
    ASSERT_EQ(in.Save(mFile), "");
    EXPECT_EQ(Read(), first);
}

// In every case Load returns false and the defaults (sample rate 44100, buffer 512) stand. For
// instance, "sr=96000" before any header, or under the unclosed "[audio", is not taken as an audio
// value. Yet the user's own lines survive the save, and the saved file then loads with Load
// returning true.
TEST_F(SettingsTest, MissingOrDamagedFileGivesDefaultsAndKeepsOtherKeys) {
    struct Case {
        const char* name;
        const char* text;        // nullptr: no file
        std::size_t length;      // bytes of text (it may hold NUL bytes); 0: up to its NUL
        const char* mustRemain;  // a line of the user's that must survive a save
    };
    const Case cases[] = {
        {"missing file", nullptr, 0, nullptr},
        {"empty file", "", 0, nullptr},
        {"values that do not parse", "[audio]\nsr=fast\nbuffer=-5\ndriver=coreaudio\nin1=0\n[midi]\ninchan=17\n", 0,
         nullptr},
        {"values out of range", "[audio]\nsr=7999\nbuffer=100000\n", 0, nullptr},
        {"keys outside their section", "sr=96000\nbuffer=64\n[window]\nx=5\n", 0, "x=5"},
        {"other sections and comments kept", "; mine\n[window]\nwidth=800\n\n[audio]\nlatency=low\n", 0, "latency=low"},
        {"control character in a device name", "[audio]\noutdev=a\x07z\n", 0, nullptr},
        {"section header never closed", "[audio\nsr=96000\n", 0, "[audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(mFile);
        // Every case here has length 0, so the text is taken up to its NUL; an empty text still
        // creates an empty file, unlike nullptr.
        if (c.text) Write(c.length ? std::string(c.text, c.length) : std::string(c.text));

        SettingsFile s;
        EXPECT_FALSE(s.Load(mFile));
        EXPECT_EQ(s.settings, AppSettings{});
        EXPECT_EQ(s.settings.audio.sr, 44100u);
        EXPECT_EQ(s.settings.audio.buffer, 512u);

        ASSERT_EQ(s.Save(mFile), "");
        if (c.mustRemain) {
            EXPECT_NE(Read().find(c.mustRemain), std::string::npos) << Read();
        }
        SettingsFile again;
        // A true result shows that Save wrote every missing key with its default.
        EXPECT_TRUE(again.Load(mFile)) << Read();
        EXPECT_EQ(again.settings, AppSettings{});
    }
}

TEST_F(SettingsTest, SaveChangesOnlyOurValuesAndAddsMissingKeysToTheirSection) {
    // CRLF line endings and spaces around "=" are accepted; "sr = 96000" is read as 96000 and
    // written back as "sr=96000".
    Write("# my notes\r\n[audio]\r\nsr = 96000\r\nmystery=42\r\n\r\n[midi]\r\nindev=Pads\r\n[extra]\r\nkeep=me\r\n");
    SettingsFile s;
    EXPECT_FALSE(s.Load(mFile));  // most keys are missing
    EXPECT_EQ(s.settings.audio.sr, 96000u);
    EXPECT_EQ(s.settings.midi.indev, "Pads");
    s.settings.audio.buffer = 128;
    ASSERT_EQ(s.Save(mFile), "");

    const std::string text = Read();
    // Each expected line passes through Written, since Save replaces the file's CRLF endings with
    // the system's own.
    for (const char* line :
         {"# my notes\n", "mystery=42\n", "[extra]\nkeep=me\n", "sr=96000\n", "indev=Pads\n", "buffer=128\n"})
        EXPECT_NE(text.find(Written(line)), std::string::npos) << line << " in\n" << text;
    // The added audio keys stand in [audio], before [midi].
    EXPECT_LT(text.find("buffer=128"), text.find("[midi]"));
    // The missing MIDI key is placed inside the user's [midi] section, ahead of the following
    // [extra] section, rather than in a new section.
    EXPECT_GT(text.find("inchan="), text.find("[midi]"));
    EXPECT_LT(text.find("inchan="), text.find("[extra]"));

    SettingsFile again;
    EXPECT_TRUE(again.Load(mFile));
    EXPECT_EQ(again.settings, s.settings);
}

// The reload can only give 22050 if both sr lines were rewritten; had only the first changed, the
// remaining sr=96000 would win again.
TEST_F(SettingsTest, LastOccurrenceWinsAndEveryOccurrenceIsRewritten) {
    Write("[audio]\nsr=48000\nsr=96000\n");
    SettingsFile s;
    s.Load(mFile);
    EXPECT_EQ(s.settings.audio.sr, 96000u);
    s.settings.audio.sr = 22050;
    ASSERT_EQ(s.Save(mFile), "");
    SettingsFile again;
    again.Load(mFile);
    EXPECT_EQ(again.settings.audio.sr, 22050u);
}

TEST_F(SettingsTest, OversizedFileIsNeitherReadNorReplaced) {
    // 2 << 20 is 2 MiB of filler, beyond the 1 MiB the reader takes. Load therefore ignores the sr
    // line and Save refuses, so the size must not change.
    Write("[audio]\nsr=96000\n" + std::string(2 << 20, ';'));
    const auto size = fs::file_size(mFile);
    SettingsFile s;
    EXPECT_FALSE(s.Load(mFile));
    EXPECT_EQ(s.settings, AppSettings{});
    EXPECT_NE(s.Save(mFile), "");
    EXPECT_EQ(fs::file_size(mFile), size);
}

TEST_F(SettingsTest, LfCrlfAndCrLineEndingsAreAllRead) {
    const struct {
        const char* name;
        const char* eol;
    } cases[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = c.eol;
        Write("; mine" + e + "[audio]" + e + "sr=96000" + e + "driver=jack" + e + "[midi]" + e + "indev=Pads" + e);
        SettingsFile s;
        EXPECT_FALSE(s.Load(mFile));
        // The line endings alone never make the file unreadable; Load returns false only because
        // keys are missing.
        EXPECT_FALSE(s.Unreadable());
        EXPECT_EQ(s.settings.audio.sr, 96000u);
        EXPECT_EQ(s.settings.audio.driver, "jack");
        EXPECT_EQ(s.settings.midi.indev, "Pads");
        ASSERT_EQ(s.Save(mFile), "");
        // The missing keys join the user's sections; none is added a second time.
        const std::string text = Read();
        // Equal first and last positions mean Save added no second [audio] header for the keys it
        // appended.
        EXPECT_EQ(text.find("[audio]"), text.rfind("[audio]")) << text;
        EXPECT_EQ(text.find("[midi]"), text.rfind("[midi]")) << text;
        EXPECT_NE(text.find(std::string("; mine") + kSettingsLineEnd), std::string::npos) << text;
        // Every line is written with the system's own line ending.
        std::string rest = text;
        // Strips every system line ending; any "\r" or "\n" left over would be an original ending
        // that was copied through unchanged.
        for (std::size_t at; (at = rest.find(kSettingsLineEnd)) != std::string::npos;)
            rest.erase(at, std::strlen(kSettingsLineEnd));
        EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << text;
        SettingsFile again;
        EXPECT_TRUE(again.Load(mFile)) << text;
        EXPECT_EQ(again.settings, s.settings);
    }
}

// A NUL byte makes a file unreadable: defaults are used and the file stays exactly as it was.
TEST_F(SettingsTest, FileWithANulByteIsLeftAsItIs) {
    // The explicit lengths keep the bytes after each embedded NUL, which the const char*
    // constructor would drop.
    const std::string texts[] = {std::string("[audio]\0\nsr=96000\n", 17),
                                 std::string("\x01\x02\xff\xfe\n\x00\x00zz\n", 10)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        Write(text);
        SettingsFile s;
        EXPECT_FALSE(s.Load(mFile));
        // Unreadable tells the caller why defaults were used; Save then refuses even with a
        // changed value, and the bytes stay identical.
        EXPECT_TRUE(s.Unreadable());
        EXPECT_EQ(s.settings, AppSettings{});
        s.settings.audio.buffer = 128;
        EXPECT_NE(s.Save(mFile), "");
        EXPECT_EQ(Read(), text);
    }
}

// The reader takes at most 1 MiB: adding the missing keys to a file near that size must not produce
// a file the next start refuses.
TEST_F(SettingsTest, SaveThatWouldPassTheSizeLimitLeavesTheFileAlone) {
    // 1 << 20 is 1048576 bytes. Files of limit − 16 and of exactly limit bytes are still read, but
    // the appended missing keys would push them past the limit. At limit − 4096 there is room to
    // append them.
    const std::size_t limit = 1 << 20;
    const struct {
        std::size_t size;
        bool fits;
    } cases[] = {{limit - 16, false}, {limit, false}, {limit - 4096, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string head = "[audio]\nsr=96000\n;";
        // The head is 18 characters, so for size 1048560 the filler is 1048560 − 18 − 1 = 1048541
        // 'x' characters plus the final newline, which the ASSERT confirms.
        const std::string text = head + std::string(c.size - head.size() - 1, 'x') + "\n";
        ASSERT_EQ(text.size(), c.size);
        Write(text);
        SettingsFile s;
        EXPECT_FALSE(s.Load(mFile));  // most keys are missing
        EXPECT_EQ(s.settings.audio.sr, 96000u);
        const std::string error = s.Save(mFile);
        if (c.fits) {
            EXPECT_EQ(error, "");
            EXPECT_LE(fs::file_size(mFile), limit);
            SettingsFile again;
            EXPECT_TRUE(again.Load(mFile));
        } else {
            // The refusal must say the file was left alone. The reload shows that a file of
            // exactly the limit is still read, not marked unreadable.
            EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
            EXPECT_EQ(Read(), text);
            SettingsFile again;
            again.Load(mFile);
            EXPECT_FALSE(again.Unreadable());
            EXPECT_EQ(again.settings.audio.sr, 96000u);
        }
    }
}

TEST_F(SettingsTest, UnwritableFolderIsReportedNotThrown) {
    fs::create_directories(mRoot);
    // Write first creates the settings folder. The file and folder are then removed, and a regular
    // file takes the folder's name, so neither Load nor Save can open a file there.
    Write("");
    fs::remove(mFile);
    fs::remove(mFile.parent_path());
    std::ofstream(mFile.parent_path()) << "a file where the folder should be";
    SettingsFile s;
    EXPECT_FALSE(s.Load(mFile));
    // The failure must come back as a message; an exception escaping Save would fail the test.
    EXPECT_NE(s.Save(mFile), "");
}

// A file we cannot read may hold the user's choices: it is never replaced by defaults.
#ifndef _WIN32  // permissions and named pipes
TEST_F(SettingsTest, UnreadableFileIsNeverOverwritten) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer. A failing ASSERT inside one
        // returns only from the lambda.
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"no permission",
         [](const fs::path& file) {
             std::ofstream(file) << "[audio]\nsr=96000\n";
             fs::permissions(file, fs::perms::none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mFile);
        fs::create_directories(mFile.parent_path());
        c.make(mFile);
        // Skips cases the file system does not make unreadable, as for a process running as root.
        const bool readable = ::access(mFile.c_str(), R_OK) == 0 && fs::is_regular_file(mFile);
        if (readable) continue;  // root reads whatever the permissions say

        // The entry's type before and after Save shows that a pipe, folder or locked file was not
        // swapped for a regular file.
        const auto typeBefore = fs::symlink_status(mFile).type();
        SettingsFile s;
        EXPECT_FALSE(s.Load(mFile));
        EXPECT_TRUE(s.Unreadable());
        EXPECT_EQ(s.settings, AppSettings{});
        EXPECT_NE(s.Save(mFile), "");
        EXPECT_EQ(fs::symlink_status(mFile).type(), typeBefore);
        // Gives the owner full rights back before the next case removes the entry.
        fs::permissions(mFile, fs::perms::owner_all);
    }
}
#endif

TEST_F(SettingsTest, ByteOrderMarkIsReadAndKept) {
    // The file starts with a UTF-8 byte order mark; reading sr and driver shows the [audio] header
    // behind it is still recognised.
    Write("\xEF\xBB\xBF[audio]\nsr=96000\ndriver=jack\n");
    SettingsFile s;
    s.Load(mFile);
    EXPECT_FALSE(s.Unreadable());
    EXPECT_EQ(s.settings.audio.sr, 96000u);
    EXPECT_EQ(s.settings.audio.driver, "jack");
    s.settings.audio.buffer = 256;
    ASSERT_EQ(s.Save(mFile), "");
    const std::string text = Read();
    // rfind with position 0 checks for a prefix: the saved file must still begin with the mark
    // directly followed by the [audio] line.
    EXPECT_EQ(text.rfind(Written("\xEF\xBB\xBF[audio]\n"), 0), 0u) << text;
    // One [audio] section, not a second one appended with defaults.
    EXPECT_EQ(text.find("[audio]"), text.rfind("[audio]")) << text;
    SettingsFile again;
    again.Load(mFile);
    EXPECT_EQ(again.settings.audio.sr, 96000u);
    EXPECT_EQ(again.settings.audio.buffer, 256u);
}

#ifndef _WIN32  // symbolic links
TEST_F(SettingsTest, SavingThroughALinkReplacesItsTargetAndLeavesNoTemporaryFile) {
    const fs::path real = mRoot / "dotfiles" / "heron.ini";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << "; kept in my dotfiles\n[audio]\nsr=48000\n";
    fs::create_directories(mFile.parent_path());
    // A relative link target is resolved from the link's own folder. Save must write the file it
    // points to, keep the link, and keep the user's comment.
    fs::create_symlink(fs::path("..") / "dotfiles" / "heron.ini", mFile);

    SettingsFile s;
    s.Load(mFile);
    EXPECT_EQ(s.settings.audio.sr, 48000u);
    s.settings.audio.sr = 96000;
    ASSERT_EQ(s.Save(mFile), "");

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mFile)));
    std::ifstream in(real);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("sr=96000"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("; kept in my dotfiles"), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(real.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left beside the target
}
#endif

#ifndef _WIN32  // symbolic links
TEST_F(SettingsTest, LoopOfLinksIsRefused) {
    fs::create_directories(mFile.parent_path());
    // The link names itself, so resolving it loops; Load and Save both refuse, and the link is
    // left in place.
    fs::create_symlink("settings.ini", mFile);
    SettingsFile s;
    EXPECT_FALSE(s.Load(mFile));
    EXPECT_NE(s.Save(mFile), "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mFile)));
}
#endif

}  // namespace
}  // namespace kit::app

namespace kit::app {
namespace {

TEST_F(SettingsTest, RefusedValuesAreNamedAndReplacedByDefaults) {
    // Refused records the file's rejected values in the order they appear. The sr=0 line is absent
    // from it, because the later valid sr=48000 overrides it, which is why four entries are
    // expected.
    Write("[audio]\ndriver=coreaudio\nbuffer=-512\nsr=0\nsr=48000\nin1=x\x1b[2J\n[midi]\ninchan=17\n");
    SettingsFile s;
    EXPECT_FALSE(s.Load(mFile));
    EXPECT_EQ(s.settings.audio.driver, "auto");
    EXPECT_EQ(s.settings.audio.buffer, 512u);
    EXPECT_EQ(s.settings.audio.sr, 48000u);  // the later, valid line decides: sr=0 no longer stands
    struct Expected {
        const char *section, *key, *value, *used;
    };
    const Expected expected[] = {{"audio", "driver", "coreaudio", "auto"},
                                 {"audio", "buffer", "-512", "512"},
                                 {"audio", "in1", "x\x1b[2J", "1"},
                                 {"midi", "inchan", "17", "0"}};
    ASSERT_EQ(s.Refused().size(), std::size(expected));
    const std::string message = s.RefusedMessage(mFile);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(s.Refused()[i].section, expected[i].section);
        EXPECT_EQ(s.Refused()[i].key, expected[i].key);
        EXPECT_EQ(s.Refused()[i].value, expected[i].value);
        EXPECT_EQ(s.Refused()[i].used, expected[i].used);
        // Each message line pairs the key with the value used instead. The escape character in
        // in1's value must not be echoed, so the message cannot drive a terminal.
        EXPECT_NE(message.find(std::string(expected[i].key) + "=" + expected[i].used + " is used instead"),
                  std::string::npos)
            << message;
    }
    EXPECT_NE(message.find("buffer=-512 in [audio]"), std::string::npos) << message;
    EXPECT_NE(message.find("settings.ini"), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << "control characters reach the terminal";

    // A file whose values are all valid gives no refusals and an empty message, even though keys
    // are missing.
    SettingsFile clean;
    Write("[audio]\nbuffer=256\n");
    clean.Load(mFile);
    EXPECT_TRUE(clean.Refused().empty());
    EXPECT_EQ(clean.RefusedMessage(mFile), "");
}

TEST_F(SettingsTest, SaveRemovesOnlyItsOwnStaleTemporaryFiles) {
    Write("[audio]\n");
    const fs::path folder = mFile.parent_path();
    // Save's temporary files are named ".settings.ini.<guid>.tmp". Only such a name whose file is
    // old (25 hours here) is removed. A fresh one, a name without a guid, and another file's name
    // are all kept.
    const fs::path stale = folder / (".settings.ini." + heron::platform::NewGuidText() + ".tmp");
    const fs::path fresh = folder / (".settings.ini." + heron::platform::NewGuidText() + ".tmp");
    const fs::path foreign = folder / ".settings.ini.mine.tmp";
    const fs::path otherFile = folder / (".other.ini." + heron::platform::NewGuidText() + ".tmp");
    for (const fs::path& p : {stale, fresh, foreign, otherFile}) std::ofstream(p) << "x";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
    for (const fs::path& p : {stale, foreign, otherFile}) fs::last_write_time(p, old);

    SettingsFile s;
    s.Load(mFile);
    ASSERT_EQ(s.Save(mFile), "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // may belong to a save still running
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(otherFile));
}

#ifndef _WIN32  // file modes, and failures acted out through the POSIX calls
TEST_F(SettingsTest, SaveKeepsThePrivateModeOfTheFile) {
    Write("[audio]\n");
    ASSERT_EQ(::chmod(mFile.c_str(), 0600), 0);
    SettingsFile s;
    s.Load(mFile);
    s.settings.audio.sr = 48000;
    ASSERT_EQ(s.Save(mFile), "");
    struct stat st {};
    ASSERT_EQ(::stat(mFile.c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so the replaced file must keep mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Each case makes one file operation fail with the given errno. EACCES on create and EROFS on
// rename both read as a read-only folder, ENOSPC as a full disk, and EIO as a passing fault.
TEST_F(SettingsTest, WriteFailuresNameTheSettingsFileAndTheCause) {
    using F = heron::platform::detail::InjectedFileFaults;
    const struct {
        const char* what;
        F faults;
        const char* cause;
    } cases[] = {
        {"read-only folder", F{.create = EACCES}, ": its folder is read-only."},
        {"read-only medium", F{.rename = EROFS}, ": its folder is read-only."},
        {"full disk", F{.write = ENOSPC}, ": the disk is full."},
        {"a passing fault", F{.rename = EIO}, ". Please try again."},
    };
    Write("[audio]\nsr=48000\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsFile s;
        s.Load(mFile);
        s.settings.audio.sr = 96000;
        heron::platform::detail::FileFaultsForTest() = c.faults;
        const std::string error = s.Save(mFile);
        // Faults are cleared straight after Save, so that Read and the next case run on working
        // calls.
        heron::platform::detail::FileFaultsForTest() = {};
        EXPECT_EQ(error, "Could not write the settings file " + mFile.string() + c.cause);
        EXPECT_EQ(Read(), "[audio]\nsr=48000\n");
        // Exactly one entry in the folder means no temporary file was left behind by the failed
        // save.
        EXPECT_EQ(std::distance(fs::directory_iterator(mFile.parent_path()), fs::directory_iterator()), 1);
    }
}
#endif

}  // namespace
}  // namespace kit::app
