/*
 * Exercises the user preset store against real files: which typed names become file names, which
 * file names map to a path, how listing sorts and filters, and how presets are read, created,
 * overwritten, renamed and deleted, with each failure's message. The Store fixture points the user
 * data variable at a fresh temporary folder; its helpers seed, read and list the preset folder
 * there directly, apart from the store. Store calls return an empty string on success and a
 * message constant otherwise, and their out-parameters change only on success. Faults, in the
 * POSIX-only tests at the end, makes chosen system calls fail with a given errno.
 */
#include "plugin/user_preset_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every test runs against a preset folder inside its own temporary data folder.
class Store : public testing::Test {
protected:
    // Stops a test whose temporary folder could not be made, since every path and the data
    // variable are built from it.
    void SetUp() override { ASSERT_FALSE(tmp.Path().empty()); }

    // Where the store is expected to keep presets inside the temporary data folder;
    // PresetPathFromFileName is compared against it.
    fs::path Folder() const { return tmp.Path() / "Orchid Works" / "Cobalt Heron" / "Presets"; }

    // Makes the folder first so tests can seed files before the store has run; binary mode writes
    // the bytes as given.
    void Put(const std::string& fileName, const std::string& content) const {
        fs::create_directories(Folder());
        std::ofstream(Folder() / heron::test::Utf8Path(fileName), std::ios::binary) << content;
    }

    // Reads the whole file as bytes; a missing file reads as an empty string.
    std::string Content(const std::string& fileName) const {
        std::ifstream in(Folder() / heron::test::Utf8Path(fileName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Everything in the folder, so a test sees stray temporary files as well as presets.
    std::vector<std::string> Entries() const {
        // The error_code overload turns a missing folder into an empty list instead of an
        // exception, and sorting removes the directory's own order.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec))
            names.push_back(heron::test::Utf8Name(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    static Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // Declared before dataHome, which reads its path, so it must be constructed first.
    heron::test::TempFolder tmp;
    heron::test::ScopedEnv dataHome{heron::platform::kUserDataVariable, tmp.Path().string()};
};

}  // namespace

TEST(StoreMessages, WordForWord) {
    EXPECT_EQ(kPresetNameMessage, "Use 1 to 64 characters, without / \\ : * ? \" < > or |");
    // 52 characters: each escaped backslash and quote counts as one character.
    EXPECT_EQ(kPresetNameMessage.size(), 52u);
    EXPECT_EQ(kPresetUnavailableMessage, "Preset is unavailable.");
    EXPECT_EQ(kCouldNotSaveMessage, "Could not save. Please try again.");
    EXPECT_EQ(kNameExistsMessage, "That name exists. Choose another name.");
    EXPECT_EQ(kCouldNotRenameMessage, "Could not rename. Please try again.");
    EXPECT_EQ(kCouldNotDeleteMessage, "Could not delete.");
}

TEST_F(Store, TypedNamesBecomeFileNamesOrAreRefused) {
    const std::string a64(64, 'a');
    std::string guitars32, guitars33;  // U+1F3B8 is two UTF-16 units and four UTF-8 bytes
    for (int i = 0; i < 32; ++i) guitars32 += "\xF0\x9F\x8E\xB8";
    guitars33 = guitars32 + "\xF0\x9F\x8E\xB8";
    // The limit is 64 UTF-16 units, counted after trimming and composing to NFC. 63 letters plus e
    // and a combining accent are 65 units as typed but 64 once composed. 32 four-byte characters
    // are 64 units, and 33 are 66. A full stop may not begin or end the trimmed name. Reserved
    // characters, control characters, DEL, NUL, malformed or overlong UTF-8 and encoded surrogates
    // are refused.
    const struct {
        const char* label;
        std::string typed;
        std::string fileName;  // empty: refused
    } cases[] = {
        {"blanks trimmed", " Echo ", "Echo.chpreset"},
        {"tab and no-break space trimmed",
         "\t\xC2\xA0"
         "Echo\xE3\x80\x80",
         "Echo.chpreset"},
        {"only blanks", "   ", ""},
        {"empty", "", ""},
        {"64 units", a64, a64 + ".chpreset"},
        {"65 units", a64 + "a", ""},
        {"65 typed, 64 after NFC", std::string(63, 'a') + "e\xCC\x81", std::string(63, 'a') + "\xC3\xA9.chpreset"},
        {"32 astral characters = 64 units", guitars32, guitars32 + ".chpreset"},
        {"33 astral characters = 66 units", guitars33, ""},
        {"composed to NFC", "Cafe\xCC\x81", "Caf\xC3\xA9.chpreset"},
        {"inner full stop", "v1.2", "v1.2.chpreset"},
        {"leading full stop", ".hidden", ""},
        {"trailing full stop", "echo.", ""},
        {"full stop behind blanks", "  .x", ""},
        {"dot dot", "..", ""},
        {"slash", "a/b", ""},
        {"backslash", "a\\b", ""},
        {"colon", "a:b", ""},
        {"asterisk", "a*b", ""},
        {"question mark", "a?b", ""},
        {"double quote", "a\"b", ""},
        {"less-than", "a<b", ""},
        {"greater-than", "a>b", ""},
        {"vertical bar", "a|b", ""},
        {"inner tab", "a\tb", ""},
        {"control character",
         "a\x01"
         "b",
         ""},
        {"DEL", "a\x7F", ""},
        {"NUL", std::string("a\0b", 3), ""},
        {"invalid UTF-8", "Echo\xC3", ""},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         ""},
        {"encoded surrogate", "a\xED\xA0\x80", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty result means the name was refused; otherwise it is the UTF-16 form of the
        // expected file name.
        const std::u16string file = PresetFileNameFromName(c.typed);
        EXPECT_EQ(file.empty(), c.fileName.empty());
        EXPECT_EQ(file, Utf8ToWide(c.fileName));
        std::string written = "unchanged";
        // written is only assigned on success, so a refused name leaves its old text.
        const std::string message = CreatePresetFile(c.typed, B("x"), &written);
        if (c.fileName.empty()) {
            EXPECT_EQ(message, kPresetNameMessage);
            EXPECT_EQ(written, "unchanged");
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(written, c.fileName);
            EXPECT_EQ(Content(c.fileName), "x");
            // Deleted at once, so each case starts empty and the last check can show that no stray
            // file remains.
            ASSERT_EQ(DeletePresetFile(c.fileName), "");
        }
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(Store, FileNamesThatCannotLeadToAPresetHaveNoPath) {
    // File names from disk are judged apart from typed names. A leading dot and a capital
    // extension pass here, even though a typed leading dot is refused. Anything that could leave
    // the folder, cut the path or is not valid UTF-8 gets no path.
    const struct {
        const char* label;
        std::string fileName;
        bool path;
    } cases[] = {
        {"plain", "Echo.chpreset", true},
        {"extension in capitals", "Echo.CHPRESET", true},
        {"leading dot kept from disk", ".x.chpreset", true},
        {"only the extension", ".chpreset", false},
        {"other extension", "Echo.txt", false},
        {"slash", "a/b.chpreset", false},
        {"parent folder", "../Echo.chpreset", false},
        {"backslash", "a\\b.chpreset", false},
        {"colon (a plain character but on Windows)", "a:b.chpreset", !heron::platform::kColonIsSpecialInNames},
        {"NUL that would cut the path", std::string("Echo\0.chpreset", 14), false},
        {"line break", "a\nb.chpreset", false},
        {"invalid UTF-8", "\xFF.chpreset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path path = PresetPathFromFileName(c.fileName);
        EXPECT_EQ(!path.empty(), c.path);
        if (c.path) {
            // An accepted name maps straight into the preset folder, unchanged.
            EXPECT_EQ(path, Folder() / c.fileName);
        } else {
            // Without a path each call fails with its own message and writes nothing.
            EXPECT_EQ(OverwritePresetFile(c.fileName, B("x")), kPresetUnavailableMessage);
            EXPECT_EQ(RenamePresetFile(c.fileName, "Fresh"), kPresetUnavailableMessage);
            EXPECT_EQ(DeletePresetFile(c.fileName), kCouldNotDeleteMessage);
            EXPECT_TRUE(ReadPresetFile(c.fileName).empty());
        }
    }
    EXPECT_TRUE(Entries().empty());
}

TEST(StoreNames, DisplayNameStripsOnlyTheExactExtension) {
    // Only a lowercase '.chpreset' is stripped, at most once, and never when nothing would be left
    // in front of it.
    EXPECT_EQ(PresetDisplayName("Echo.chpreset"), "Echo");
    EXPECT_EQ(PresetDisplayName("Echo.CHPRESET"), "Echo.CHPRESET");
    EXPECT_EQ(PresetDisplayName(".chpreset"), ".chpreset");
    EXPECT_EQ(PresetDisplayName("a.chpreset.chpreset"), "a.chpreset");
}

#ifndef _WIN32  // links, and names that Windows refuses to create
TEST_F(Store, ListingIsNaturalCaseInsensitiveAndShowsOnlyPresetFiles) {
    for (const char* name : {"Take 10.chpreset", "Take 2.chpreset", "apple.chpreset", "Banana.chpreset",
                             "banana 3.chpreset", "Echo.CHPRESET", "zeta.chpreset", "\xC3\xA9tude.chpreset"}) {
        Put(name, "x");
    }
    // Never listed: temporary files, other files, folders and links to folders, names the store cannot
    // address, and links that lead nowhere.
    Put(".pending-{6B29FC40-CA47-1067-B31D-00DD010662DA}", "half");
    Put("notes.txt", "x");
    Put(".chpreset", "x");
    Put("line\nbreak.chpreset", "x");
    Put("\xFF\xFE.chpreset", "x");
    fs::create_directory(Folder() / "Folder.chpreset");
    fs::create_directory_symlink(Folder() / "Folder.chpreset", Folder() / "FolderLink.chpreset");
    fs::create_symlink(Folder() / "nowhere", Folder() / "Dangling.chpreset");
    // A link to a file counts as the file.
    fs::create_symlink(Folder() / "notes.txt", Folder() / "Linked.chpreset");
    // A colon is a plain character of a name here (only new names refuse it, for Windows' sake).
    Put("a:b.chpreset", "x");

    // Whole file names are compared, so "banana 3." comes before "Banana." (a blank sorts before a stop).
    const std::vector<std::string> expected = {
        "a:b.chpreset",          "apple.chpreset",  "banana 3.chpreset", "Banana.chpreset",  "Echo.CHPRESET",
        "\xC3\xA9tude.chpreset", "Linked.chpreset", "Take 2.chpreset",   "Take 10.chpreset", "zeta.chpreset"};
    // The order is the same in every locale, C and POSIX included. étude sits between Echo and
    // Linked even in C, whose byte order would put it last.
    for (const char* locale : {"C", "POSIX", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR"}) {
        SCOPED_TRACE(locale);
        std::error_code error;
        EXPECT_EQ(ListUserPresets(locale, &error), expected);
        // A successful listing leaves the error code clear.
        EXPECT_FALSE(error);
    }
    {
        // The call without a locale argument is checked under LC_ALL set to C, and NaturalNameLess
        // agrees with the listing on both pairs.
        heron::test::ScopedEnv all("LC_ALL", "C");
        EXPECT_EQ(ListUserPresets(), expected);
        EXPECT_TRUE(NaturalNameLess(u"Take 2", u"Take 10"));
        EXPECT_TRUE(NaturalNameLess(u"apple", u"Banana"));
    }
    // In Swedish "é" sorts as "e", but "ö" follows "z".
    Put("\xC3\xB6l.chpreset", "x");
    // A named locale with its own rules does change the order: the new ö name goes last.
    const std::vector<std::string> swedish = ListUserPresets("sv_SE.UTF-8");
    ASSERT_FALSE(swedish.empty());
    EXPECT_EQ(swedish.back(), "\xC3\xB6l.chpreset");
}
#endif

#ifndef _WIN32  // Windows file names ignore case: one file
TEST_F(Store, NamesEqualButForCaseListInAFixedOrder) {
    Put("echo.chpreset", "x");
    Put("Echo.chpreset", "x");
    Put("ECHO.chpreset", "x");
    const std::vector<std::string> expected = {"ECHO.chpreset", "Echo.chpreset", "echo.chpreset"};
    // Upper case comes first, as code units order it, and the result is the same on each call, so
    // such names never swap places between listings.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ListUserPresets("C"), expected);
}
#endif

#ifndef _WIN32  // named pipes
TEST_F(Store, ReadLimits) {
    const struct {
        const char* label;
        std::size_t size;
        bool read;
    } cases[] = {
        {"0 bytes", 0, false},
        {"1 byte", 1, true},
        {"1 MiB", kPresetFileMaxBytes, true},
        {"1 MiB + 1", kPresetFileMaxBytes + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string content(c.size, '\0');
        // i * 7 is cut to a byte by the cast, NUL included, so a shifted, cut or text-mode read
        // would differ.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
        // Same name each round; the stream truncates the old file to the new size.
        Put("Sized.chpreset", content);
        const Bytes bytes = ReadPresetFile("Sized.chpreset");
        if (c.read) {
            EXPECT_EQ(bytes, B(content));
        } else {
            // Empty and over-limit files both read as nothing, never as a truncated prefix.
            EXPECT_TRUE(bytes.empty());
        }
    }
    EXPECT_TRUE(ReadPresetFile("Missing.chpreset").empty());
    fs::create_directory(Folder() / "Folder.chpreset");
    EXPECT_TRUE(ReadPresetFile("Folder.chpreset").empty());
    ASSERT_EQ(::mkfifo((Folder() / "Fifo.chpreset").c_str(), 0600), 0);
    // A pipe with no writer would block a plain open for reading; an empty result here shows the
    // read does not wait on it.
    EXPECT_TRUE(ReadPresetFile("Fifo.chpreset").empty());
}
#endif

TEST_F(Store, CreateListOverwriteRenameDeleteEndToEnd) {
    EXPECT_TRUE(ListUserPresets("C").empty());
    EXPECT_TRUE(fs::is_directory(Folder()));  // made on first use

    std::string written;
    // Blanks around the typed name are trimmed before it becomes the file name, as written shows.
    ASSERT_EQ(CreatePresetFile("  Echo ", B("first"), &written), "");
    EXPECT_EQ(written, "Echo.chpreset");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset"}));
    EXPECT_EQ(ListUserPresets("C"), (std::vector<std::string>{"Echo.chpreset"}));
    EXPECT_EQ(ReadPresetFile("Echo.chpreset"), B("first"));

    // Overwrite swaps the contents under the same name and leaves no second entry.
    ASSERT_EQ(OverwritePresetFile("Echo.chpreset", B("second")), "");
    EXPECT_EQ(ReadPresetFile("Echo.chpreset"), B("second"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset"}));

    std::string renamed;
    ASSERT_EQ(RenamePresetFile("Echo.chpreset", " Delay", &renamed), "");
    EXPECT_EQ(renamed, "Delay.chpreset");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Delay.chpreset"}));
    EXPECT_EQ(ReadPresetFile("Delay.chpreset"), B("second"));

    // A change of letter case alone is a real rename.
    ASSERT_EQ(RenamePresetFile("Delay.chpreset", "delay", &renamed), "");
    EXPECT_EQ(renamed, "delay.chpreset");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"delay.chpreset"}));

    ASSERT_EQ(DeletePresetFile("delay.chpreset"), "");
    EXPECT_TRUE(Entries().empty());
    // A second delete of the same name reports failure rather than success.
    EXPECT_EQ(DeletePresetFile("delay.chpreset"), kCouldNotDeleteMessage);

    // A folder that disappears is made again by the next save.
    fs::remove_all(tmp.Path() / "Orchid Works");
    // Every level of the path under the data folder was removed, and the save rebuilds them all.
    ASSERT_EQ(CreatePresetFile("Again", B("x")), "");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Again.chpreset"}));
}

// Names beyond ASCII go to the file system as themselves: on Windows a path built from UTF-8 through the
// ANSI code page would turn "Été" into another name or none.
TEST_F(Store, NamesBeyondAsciiSaveListLoadAndRename) {
    const struct {
        const char* typed;
        const char* renamedTo;
    } cases[] = {
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9 2"},           // Été
        {"\xC3\x98resund \xE5\xA4\x8F", "\xC3\xB8resund"},      // Øresund 夏
        {"\xF0\x9F\x8E\xB8 Riff", "\xD0\xAD\xD1\x85\xD0\xBE"},  // 🎸 Riff, Эхо
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The typed name doubles as the contents, so reads after the rename show that the bytes
        // moved with the file.
        const std::string file = std::string(c.typed) + ".chpreset";
        std::string written;
        ASSERT_EQ(CreatePresetFile(c.typed, B(c.typed), &written), "");
        EXPECT_EQ(written, file);
        EXPECT_EQ(Entries(), std::vector<std::string>{file});
        EXPECT_EQ(ListUserPresets("C"), std::vector<std::string>{file});
        EXPECT_EQ(ReadPresetFile(file), B(c.typed));
        std::string renamed;
        ASSERT_EQ(RenamePresetFile(file, c.renamedTo, &renamed), "");
        EXPECT_EQ(renamed, std::string(c.renamedTo) + ".chpreset");
        // Rename returns the new file name through renamed, and the listing holds only that name.
        EXPECT_EQ(ListUserPresets("C"), std::vector<std::string>{renamed});
        EXPECT_EQ(ReadPresetFile(renamed), B(c.typed));
        ASSERT_EQ(DeletePresetFile(renamed), "");
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(Store, FilesListedWithACapitalExtensionCanBeUsedThroughout) {
    Put("Echo.CHPRESET", "old");
    ASSERT_EQ(ListUserPresets("C"), (std::vector<std::string>{"Echo.CHPRESET"}));
    EXPECT_EQ(ReadPresetFile("Echo.CHPRESET"), B("old"));
    ASSERT_EQ(OverwritePresetFile("Echo.CHPRESET", B("new")), "");
    EXPECT_EQ(Content("Echo.CHPRESET"), "new");
    // The new name gets the lowercase extension, so the capital one is gone afterwards.
    ASSERT_EQ(RenamePresetFile("Echo.CHPRESET", "Echo"), "");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset"}));
    EXPECT_EQ(DeletePresetFile("Echo.chpreset"), "");
}

TEST_F(Store, CollisionsLeaveBothFilesIntact) {
    ASSERT_EQ(CreatePresetFile("Echo", B("mine")), "");
    std::string written = "unchanged";
    // Once trimmed, ' Echo' is the same file name; the refusal leaves written and the first file
    // untouched.
    EXPECT_EQ(CreatePresetFile(" Echo", B("theirs"), &written), kNameExistsMessage);
    EXPECT_EQ(written, "unchanged");
    // The same name reached through another Unicode form collides too.
    ASSERT_EQ(CreatePresetFile("Caf\xC3\xA9", B("cafe")), "");
    EXPECT_EQ(CreatePresetFile("Cafe\xCC\x81", B("other")), kNameExistsMessage);
    EXPECT_EQ(Content("Echo.chpreset"), "mine");
    EXPECT_EQ(Content("Caf\xC3\xA9.chpreset"), "cafe");

    ASSERT_EQ(CreatePresetFile("Delay", B("delay")), "");
    std::string renamed = "unchanged";
    // Renaming onto an existing name is refused the same way and moves neither file.
    EXPECT_EQ(RenamePresetFile("Delay.chpreset", "Echo", &renamed), kNameExistsMessage);
    EXPECT_EQ(renamed, "unchanged");
    EXPECT_EQ(Content("Echo.chpreset"), "mine");
    EXPECT_EQ(Content("Delay.chpreset"), "delay");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Caf\xC3\xA9.chpreset", "Delay.chpreset", "Echo.chpreset"}));
}

#ifndef _WIN32  // inode numbers
TEST_F(Store, RenameToTheSameFileNameTouchesNothing) {
    ASSERT_EQ(CreatePresetFile("Caf\xC3\xA9", B("x")), "");
    struct stat before {};
    ASSERT_EQ(::stat((Folder() / "Caf\xC3\xA9.chpreset").c_str(), &before), 0);
    // All three forms trim and compose to the file name the preset already has, so each call
    // succeeds without touching it.
    for (const char* same : {"Caf\xC3\xA9", "  Caf\xC3\xA9\t", "Cafe\xCC\x81"}) {
        std::string renamed;
        EXPECT_EQ(RenamePresetFile("Caf\xC3\xA9.chpreset", same, &renamed), "");
        EXPECT_EQ(renamed, "Caf\xC3\xA9.chpreset");
    }
    struct stat after {};
    ASSERT_EQ(::stat((Folder() / "Caf\xC3\xA9.chpreset").c_str(), &after), 0);
    // Same inode and change time: the file was not moved, recreated or rewritten.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    // A refused target name gets the name message, and a missing source gets the rename message.
    EXPECT_EQ(RenamePresetFile("Caf\xC3\xA9.chpreset", "a/b"), kPresetNameMessage);
    EXPECT_EQ(RenamePresetFile("Missing.chpreset", "Fresh"), kCouldNotRenameMessage);
}
#endif

TEST_F(Store, OverwriteRecreatesADeletedFileAndRefusesEmptyContent) {
    // Overwriting a name with no file behind it writes the file anew.
    ASSERT_EQ(OverwritePresetFile("Gone.chpreset", B("back")), "");
    EXPECT_EQ(Content("Gone.chpreset"), "back");
    // Empty contents are refused by both calls, with different messages, and the earlier contents
    // stay.
    EXPECT_EQ(OverwritePresetFile("Gone.chpreset", {}), kPresetUnavailableMessage);
    EXPECT_EQ(CreatePresetFile("Empty", {}), kCouldNotSaveMessage);
    EXPECT_EQ(Content("Gone.chpreset"), "back");
    // Neither refusal leaves a temporary file or an Empty preset.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Gone.chpreset"}));
}

TEST_F(Store, PresetFolderBlockedByAFile) {
    fs::create_directories(Folder().parent_path());
    // A plain file takes the preset folder's path, so the store can neither use nor make the
    // folder there.
    std::ofstream(Folder()) << "not a folder";
    std::error_code error;
    EXPECT_TRUE(ListUserPresets("C", &error).empty());
    // Listing reports the failure through the error code while returning an empty list.
    EXPECT_TRUE(error);
    EXPECT_EQ(CreatePresetFile("Echo", B("x")), kCouldNotSaveMessage);
    EXPECT_EQ(OverwritePresetFile("Echo.chpreset", B("x")), kPresetUnavailableMessage);
    EXPECT_EQ(RenamePresetFile("Echo.chpreset", "Delay"), kPresetUnavailableMessage);
    EXPECT_EQ(DeletePresetFile("Echo.chpreset"), kCouldNotDeleteMessage);
    EXPECT_TRUE(ReadPresetFile("Echo.chpreset").empty());
    std::ifstream in(Folder());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
    // The parent is not empty: the blocking file is still there.
    EXPECT_EQ(fs::directory_iterator(Folder().parent_path()) == fs::directory_iterator(), false);
}

TEST_F(Store, TargetThatIsAFolderLosesNothing) {
    // A folder named like a preset, holding a file.
    fs::create_directories(Folder() / "Echo.chpreset");
    std::ofstream(Folder() / "Echo.chpreset" / "inside") << "keep";
    ASSERT_EQ(CreatePresetFile("Delay", B("delay")), "");

    // Create and rename count the folder as a taken name; overwrite and delete refuse to replace
    // or remove it.
    EXPECT_EQ(CreatePresetFile("Echo", B("x")), kNameExistsMessage);
    EXPECT_EQ(OverwritePresetFile("Echo.chpreset", B("x")), kCouldNotSaveMessage);
    EXPECT_EQ(RenamePresetFile("Delay.chpreset", "Echo"), kNameExistsMessage);
    EXPECT_EQ(DeletePresetFile("Echo.chpreset"), kCouldNotDeleteMessage);

    EXPECT_EQ(Content("Delay.chpreset"), "delay");
    EXPECT_EQ(Content("Echo.chpreset/inside"), "keep");
    // No temporary file survives a failed save.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Delay.chpreset", "Echo.chpreset"}));
    // The folder is never listed as a preset.
    EXPECT_EQ(ListUserPresets("C"), (std::vector<std::string>{"Delay.chpreset"}));
}

// The current preset's file replaced by something that is not a file: renaming would move a folder with
// everything in it, saving would replace it, deleting would remove it. Each refuses and changes nothing.
TEST_F(Store, RenameSaveAndDeleteRefuseWhatIsNotAFile) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& at);
    };
    std::vector<Case> cases = {
        {"a folder with a file in it",
         [](const fs::path& at) {
             fs::create_directory(at);
             std::ofstream(at / "inside") << "keep";
         }},
    };
#ifndef _WIN32  // links and named pipes
    cases.push_back({"a link to a folder", [](const fs::path& at) {
                         fs::create_directory(at.parent_path() / "elsewhere");
                         std::ofstream(at.parent_path() / "elsewhere" / "inside") << "keep";
                         fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
                     }});
    cases.push_back(
        {"a dangling link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "nowhere", at); }});
    cases.push_back({"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so the previous case's leftovers cannot affect it.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        const fs::path at = Folder() / "Echo.chpreset";
        c.make(at);
        // A snapshot of the folder, so anything the calls rename, write or leave behind shows in
        // the comparison below.
        const auto before = Entries();

        EXPECT_EQ(RenamePresetFile("Echo.chpreset", "Delay"), kCouldNotRenameMessage);
        EXPECT_EQ(RenamePresetFile("Echo.chpreset", "Echo"), kCouldNotRenameMessage);  // same name: still no
        EXPECT_EQ(OverwritePresetFile("Echo.chpreset", B("x")), kCouldNotSaveMessage);
        EXPECT_EQ(DeletePresetFile("Echo.chpreset"), kCouldNotDeleteMessage);

        EXPECT_EQ(Entries(), before);  // nothing renamed, written or left behind
        // symlink_status describes the link itself, so a dangling link still counts as present and
        // a link to a folder is not a regular file.
        const fs::file_status status = fs::symlink_status(at);
        EXPECT_TRUE(fs::exists(status) || fs::is_symlink(status));
        EXPECT_FALSE(fs::is_regular_file(status));
        // is_directory follows links, so the folder behind a link is checked too.
        if (fs::is_directory(at)) {
            EXPECT_EQ(Content("Echo.chpreset/inside"), "keep");
        }
    }
}

TEST_F(Store, PendingFilesAreFreshNamesInTheFolder) {
    const fs::path a = PendingTempPath(Folder()), b = PendingTempPath(Folder());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), Folder());
    const std::string name = a.filename().string();
    // '.pending-' is 9 characters, and a braced group of 32 hexadecimal digits and four hyphens is
    // 38.
    EXPECT_EQ(name.size(), 9u + 38u);
    EXPECT_EQ(name.rfind(".pending-{", 0), 0u);
    EXPECT_EQ(name.back(), '}');
}

// A ".pending-" file is what a crash between creating and moving a save leaves behind. Listing clears
// those old enough to belong to no save still running, and leaves a recent one (a save in progress).
// Only names of exactly the writer's form are its own: a user's file that merely begins the same way
// stays, however old.
TEST_F(Store, ListingRemovesOnlyStalePendingFilesOfItsOwnForm) {
    struct Case {
        std::string name;
        int ageHours;
        bool removed;
    };
    // Of the writer's form, a file 25 hours old is removed and one 1 hour old is kept, so the
    // cut-off lies between the two. Every other name is kept at any age. The writer's form is
    // upper-case hexadecimal grouped 8-4-4-4-12 between braces, with nothing after.
    std::vector<Case> cases = {
        {".pending-{6B29FC40-CA47-1067-B31D-00DD010662DA}", 25, true},
        {".pending-{0F6E7F2A-1C44-4E0B-9A49-2D3C4B5A6978}", 1, false},  // a save in progress
        {".pending-mine.chpreset", 400 * 24, false},
        {".pending-notes.txt", 400 * 24, false},
        {".pending-", 400 * 24, false},
        {".pending-{6B29FC40-CA47-1067-B31D-00DD010662DA}.bak", 400 * 24, false},
        {".pending-{6B29FC40-CA47-1067-B31D-00DD010662DA", 400 * 24, false},   // no closing brace
        {".pending-{6B29FC40CA47-1067-B31D-00DD010662DA0}", 400 * 24, false},  // grouped otherwise
        {".pending-{6B29FC40-CA47-1067-B31D-00DD010662DG}", 400 * 24, false},  // not hexadecimal
        {"Old.chpreset", 400 * 24, false},
    };
#ifndef _WIN32  // Windows file names ignore case: these would name the stale file above
    cases.push_back({".pending-{6b29fc40-ca47-1067-b31d-00dd010662da}", 400 * 24, false});  // not upper case
    cases.push_back({".Pending-{6B29FC40-CA47-1067-B31D-00DD010662DA}", 400 * 24, false});
#endif
    // A name the writer itself makes.
    cases.push_back({heron::test::Utf8Name(PendingTempPath(Folder()).filename()), 25, true});
    const auto now = fs::file_time_type::clock::now();
    for (const Case& c : cases) {
        Put(c.name, "mine");
        // Ages are set after writing, since writing would otherwise reset the modification time.
        fs::last_write_time(Folder() / c.name, now - std::chrono::hours(c.ageHours));
    }

    // Only the two survivors ending in '.chpreset' are listed; '.pending-mine.chpreset' is not of
    // the writer's form. A null error pointer is accepted.
    EXPECT_EQ(ListUserPresets("C", nullptr), (std::vector<std::string>{".pending-mine.chpreset", "Old.chpreset"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(Folder() / c.name), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(Content(c.name), "mine");
        }
    }
}

TEST_F(Store, NamesWindowsKeepsForDevicesAreRefusedThereWithAReason) {
    ASSERT_EQ(CreatePresetFile("Echo", B("echo")), "");
    for (const char* name : {"CON", "nul", "Com1", "LPT9", "aux.old"}) {
        SCOPED_TRACE(name);
        const std::u16string file16 = PresetFileNameFromName(name);
        const std::string file = WideToUtf8(file16);
        // Whether a name is reserved is the platform's call; where it is not, each call succeeds
        // and is undone.
        const bool reserved = heron::platform::NameReservedBySystem(file16);
        const std::string expected = reserved ? std::string(kReservedNameMessage) : std::string();
        EXPECT_EQ(RenamePresetFile("Echo.chpreset", name), expected);
        if (!reserved) {
            ASSERT_EQ(RenamePresetFile(file, "Echo"), "");  // a plain name here: undo
        }
        EXPECT_EQ(CreatePresetFile(name, B("x")), expected);
        if (!reserved) {
            ASSERT_EQ(DeletePresetFile(file), "");
        }
    }
    // Whatever the platform, only the original preset remains.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset"}));
}

#ifndef _WIN32  // file modes, and file systems acted out through the POSIX calls
namespace {

// Makes the named system calls of the file services fail while it lives.
class Faults {
public:
    // Sets the process-wide injected faults for the object's lifetime; copies are deleted so only
    // one object resets them.
    explicit Faults(const heron::platform::detail::InjectedFileFaults& faults) {
        heron::platform::detail::FileFaultsForTest() = faults;
    }
    // Resets to no faults, so faults end with the scope even when an assertion leaves the test
    // early.
    ~Faults() { heron::platform::detail::FileFaultsForTest() = {}; }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
};

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    // Permission, setuid, setgid and sticky bits, or 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// exFAT, FAT, SMB and sshfs: no RENAME_NOREPLACE (EINVAL) and no hard links (EPERM).
TEST_F(Store, SaveAsAndRenameWorkWithoutNoReplaceRenameOrHardLinks) {
    // File systems lacking both calls: collisions must still be caught, and renames to free names
    // must still work.
    Faults faults({.renameNoReplace = EINVAL, .link = EPERM});
    ASSERT_EQ(CreatePresetFile("Echo", B("echo")), "");
    ASSERT_EQ(CreatePresetFile("Delay", B("delay")), "");
    EXPECT_EQ(CreatePresetFile("Echo", B("other")), kNameExistsMessage);
    EXPECT_EQ(RenamePresetFile("Delay.chpreset", "Echo"), kNameExistsMessage);
    std::string renamed;
    EXPECT_EQ(RenamePresetFile("Delay.chpreset", "Tape", &renamed), "");
    EXPECT_EQ(renamed, "Tape.chpreset");
    EXPECT_EQ(Content("Echo.chpreset"), "echo");
    EXPECT_EQ(Content("Tape.chpreset"), "delay");
    // Delay is gone after its rename, and no temporary file remains.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset", "Tape.chpreset"}));
}

TEST_F(Store, SaveKeepsTheModeAndRefusesAReadOnlyPreset) {
    ASSERT_EQ(CreatePresetFile("Private", B("one")), "");
    ASSERT_EQ(::chmod((Folder() / "Private.chpreset").c_str(), 0600), 0);
    // The replacement keeps the existing 0600 mode rather than taking a default one.
    EXPECT_EQ(OverwritePresetFile("Private.chpreset", B("two")), "");
    EXPECT_EQ(Content("Private.chpreset"), "two");
    EXPECT_EQ(ModeOf(Folder() / "Private.chpreset"), 0600u);

    ASSERT_EQ(CreatePresetFile("Kept", B("mine")), "");
    ASSERT_EQ(::chmod((Folder() / "Kept.chpreset").c_str(), 0444), 0);
    // A preset without write permission is refused with its own message, and its contents and mode
    // stay.
    EXPECT_EQ(OverwritePresetFile("Kept.chpreset", B("other")), kReadOnlyPresetMessage);
    EXPECT_EQ(Content("Kept.chpreset"), "mine");
    EXPECT_EQ(ModeOf(Folder() / "Kept.chpreset"), 0444u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Kept.chpreset", "Private.chpreset"}));
}

TEST_F(Store, FailuresThatWillNotPassSaySoInsteadOfAskingToTryAgain) {
    ASSERT_EQ(CreatePresetFile("Echo", B("echo")), "");
    using F = heron::platform::detail::InjectedFileFaults;
    struct Case {
        const char* what;
        F faults;
        std::string_view create, overwrite, rename;
    };
    // Permission and read-only-medium errors get messages that say so, for save and rename alike.
    // Full disk and quota hit only writing, so rename still succeeds. EIO gets the try-again
    // messages.
    const Case cases[] = {
        {"read-only folder", F{.renameNoReplace = EACCES, .create = EACCES, .rename = EACCES},
         kSaveFolderReadOnlyMessage, kSaveFolderReadOnlyMessage, kRenameFolderReadOnlyMessage},
        {"read-only medium", F{.renameNoReplace = EROFS, .create = EROFS, .rename = EROFS}, kSaveFolderReadOnlyMessage,
         kSaveFolderReadOnlyMessage, kRenameFolderReadOnlyMessage},
        {"full disk", F{.write = ENOSPC}, kSaveDiskFullMessage, kSaveDiskFullMessage, ""},
        {"quota", F{.write = EDQUOT}, kSaveDiskFullMessage, kSaveDiskFullMessage, ""},
        {"a passing fault", F{.renameNoReplace = EIO, .write = EIO, .rename = EIO}, kCouldNotSaveMessage,
         kCouldNotSaveMessage, kCouldNotRenameMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string created, overwritten, renamed;
        {
            // Faults last only for this block, so the checks and undo below run without them.
            Faults faults(c.faults);
            created = CreatePresetFile("Delay", B("delay"));
            overwritten = OverwritePresetFile("Echo.chpreset", B("changed"));
            renamed = RenamePresetFile("Echo.chpreset", "Tape");
        }
        EXPECT_EQ(created, c.create);
        EXPECT_EQ(overwritten, c.overwrite);
        EXPECT_EQ(renamed, c.rename);
        // Where rename failed, Echo keeps its first contents and neither Delay nor a temporary
        // file exists.
        if (!renamed.empty()) {
            EXPECT_EQ(Content("Echo.chpreset"), "echo");
            EXPECT_EQ(Entries(), (std::vector<std::string>{"Echo.chpreset"}));  // no temporary file left
        } else {
            // Rename succeeded despite the write faults; renaming back restores the starting state
            // for the next case.
            ASSERT_EQ(RenamePresetFile("Tape.chpreset", "Echo"), "");
        }
    }
}
#endif
