/*
 * Tests the POSIX file services: moves that never replace and moves that do, exclusive synced
 * writes, bounded whole-file reads, listing, folder creation, removal, entry classification and
 * the classification of failures. The Files fixture gives each test a fresh temporary folder with
 * helpers to name, write and read files in it. Faults sets the injected errno values the file
 * services consult for chosen system calls and resets them on destruction, so a test can act out a
 * file system lacking RENAME_NOREPLACE or hard links, or one whose writes and renames fail, then
 * read the resulting category from LastFileFailure.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
namespace pf = heron::platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

class Files : public testing::Test {
protected:
    // Every test writes under the folder, so a folder that could not be made stops the test at
    // setup.
    void SetUp() override { ASSERT_FALSE(tmp.Path().empty()); }

    fs::path At(const std::string& name) const { return tmp.Path() / name; }

    void Put(const std::string& name, const std::string& content) const {
        // Binary mode keeps content byte for byte, matching what Content reads back.
        std::ofstream(At(name), std::ios::binary) << content;
    }

    static std::string Content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing file yields an empty string rather than an error.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    heron::test::TempFolder tmp;
};

// Makes the named system calls of the file services fail for the life of the object, as a file
// system without them would.
class Faults {
public:
    // Sets a process-wide record; destruction resets it to a default record rather than the
    // earlier one, so only one Faults should be live at a time, and copying is deleted so one
    // object owns that reset.
    explicit Faults(const pf::detail::InjectedFileFaults& faults) { pf::detail::FileFaultsForTest() = faults; }
    ~Faults() { pf::detail::FileFaultsForTest() = {}; }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
};

// A file system like exFAT, FAT or sshfs: renameat2 refuses RENAME_NOREPLACE, link() is not permitted.
pf::MoveResult MoveWithoutNoReplaceOrLinks(const fs::path& from, const fs::path& to) {
    // Both fast routes fail, so MoveNoReplace has to take the placeholder route.
    Faults faults({.renameNoReplace = EINVAL, .link = EPERM});
    return pf::MoveNoReplace(from, to);
}

}  // namespace

TEST_F(Files, NoReplaceMoveNeverReplacesAndKeepsBothFiles) {
    using MoveFn = pf::MoveResult (*)(const fs::path&, const fs::path&);
    // The same checks run over all three routes, which must give identical results.
    const struct {
        const char* label;
        MoveFn move;
    } moves[] = {{"renameat2", pf::MoveNoReplace},
                 {"link fallback", pf::detail::MoveNoReplaceByLink},
                 {"placeholder fallback", MoveWithoutNoReplaceOrLinks}};

    for (const auto& m : moves) {
        SCOPED_TRACE(m.label);
        // A fresh folder per route keeps one route's moved files from affecting the next.
        heron::test::TempFolder folder;
        const fs::path src = folder.Path() / "src", file = folder.Path() / "file", dir = folder.Path() / "dir",
                       link = folder.Path() / "dangling", fresh = folder.Path() / "fresh";
        std::ofstream(src) << "new";
        std::ofstream(file) << "old";
        fs::create_directory(dir);
        // A dangling symlink must count as an existing target even though following it finds
        // nothing.
        fs::create_symlink(folder.Path() / "nowhere", link);

        // Each refused move must leave src in place with its content.
        for (const fs::path& target : {file, dir, link}) {
            SCOPED_TRACE(target.filename().string());
            EXPECT_EQ(m.move(src, target), pf::MoveResult::TargetExists);
            EXPECT_EQ(Content(src), "new");
        }
        EXPECT_EQ(Content(file), "old");
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(fs::is_symlink(link));

        EXPECT_EQ(m.move(src, fresh), pf::MoveResult::Moved);
        EXPECT_FALSE(fs::exists(src));
        EXPECT_EQ(Content(fresh), "new");
        // With src moved away, a further move reports Failed rather than TargetExists.
        EXPECT_EQ(m.move(src, folder.Path() / "other"), pf::MoveResult::Failed);  // source gone
    }
}

TEST_F(Files, ReplacingMoveReplacesFilesButNotFolders) {
    Put("a", "new");
    Put("b", "old");
    ASSERT_TRUE(pf::MoveReplace(At("a"), At("b")));
    EXPECT_EQ(Content(At("b")), "new");
    EXPECT_FALSE(fs::exists(At("a")));

    Put("c", "new");
    fs::create_directory(At("d"));
    // Replacing a folder is refused and both sides are left as they were; a target that does not
    // exist yet is simply created.
    EXPECT_FALSE(pf::MoveReplace(At("c"), At("d")));
    EXPECT_EQ(Content(At("c")), "new");
    EXPECT_TRUE(fs::is_directory(At("d")));

    EXPECT_TRUE(pf::MoveReplace(At("c"), At("missing-target")));
}

TEST_F(Files, NewFileIsExclusiveAndNeverWritesThroughALink) {
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(pf::WriteNewFileSynced(At("n"), bytes));
    EXPECT_EQ(fs::file_size(At("n")), 3u);

    Put("existing", "keep");
    EXPECT_FALSE(pf::WriteNewFileSynced(At("existing"), bytes));
    EXPECT_EQ(Content(At("existing")), "keep");

    Put("victim", "keep");
    fs::create_symlink(At("victim"), At("planted"));
    // A symlink at the name counts as existing: the write fails without following it, so the
    // link's target keeps its content and the link remains.
    EXPECT_FALSE(pf::WriteNewFileSynced(At("planted"), bytes));
    EXPECT_EQ(Content(At("victim")), "keep");
    EXPECT_TRUE(fs::is_symlink(At("planted")));

    // A missing parent folder makes the write fail rather than being created.
    EXPECT_FALSE(pf::WriteNewFileSynced(At("no-such-folder") / "x", bytes));
}

TEST_F(Files, ReadWholeFileHonoursTheLimitAndRefusesNonFiles) {
    Put("four", "abcd");
    Bytes out;
    // The limit is inclusive: a 4-byte file reads with limit 4 but fails with 3, and on failure
    // out is cleared rather than holding a partial read.
    EXPECT_TRUE(pf::ReadWholeFile(At("four"), 4, out));
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_FALSE(pf::ReadWholeFile(At("four"), 3, out));
    EXPECT_TRUE(out.empty());

    Put("empty", "");
    EXPECT_TRUE(pf::ReadWholeFile(At("empty"), 4, out));
    EXPECT_TRUE(out.empty());

    fs::create_symlink(At("four"), At("link"));
    // Links to regular files are followed, while folders, missing paths and FIFOs are refused.
    EXPECT_TRUE(pf::ReadWholeFile(At("link"), 4, out));
    EXPECT_EQ(out.size(), 4u);

    fs::create_directory(At("dir"));
    EXPECT_FALSE(pf::ReadWholeFile(At("dir"), 1 << 20, out));
    EXPECT_FALSE(pf::ReadWholeFile(At("missing"), 4, out));

    // A FIFO with no writer would block a plain open for ever.
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
    // The test can finish only if the FIFO is refused without waiting for a writer.
    EXPECT_FALSE(pf::ReadWholeFile(At("fifo"), 4, out));
}

TEST_F(Files, ListingReportsKindsAndFailuresWithoutThrowing) {
    Put("file", "x");
    fs::create_directory(At("dir"));
    fs::create_symlink(At("file"), At("file-link"));
    fs::create_symlink(At("dir"), At("dir-link"));
    fs::create_symlink(At("nowhere"), At("dangling"));

    std::error_code error;
    std::vector<pf::DirectoryEntry> entries = pf::ListDirectory(tmp.Path(), error);
    EXPECT_FALSE(error);
    // Listing order is not promised, so entries are sorted by name before comparing.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 5u);
    // regularFile follows links: the link to a file is true, while the folder, the link to a
    // folder and the dangling link are false.
    const std::pair<const char*, bool> expected[] = {
        {"dangling", false}, {"dir", false}, {"dir-link", false}, {"file", true}, {"file-link", true}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].regularFile, expected[i].second) << entries[i].name;
    }

    // Failures come back through error with an empty result; a path naming a file fails too.
    EXPECT_TRUE(pf::ListDirectory(At("missing"), error).empty());
    EXPECT_TRUE(error);
    EXPECT_TRUE(pf::ListDirectory(At("file"), error).empty());
    EXPECT_TRUE(error);
}

TEST_F(Files, EnsureDirectoriesCreatesThePathOrSaysNo) {
    EXPECT_TRUE(pf::EnsureDirectories(At("a") / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(At("a") / "b" / "c"));
    // Calling again on a path that already exists still succeeds.
    EXPECT_TRUE(pf::EnsureDirectories(At("a") / "b" / "c"));

    Put("blocker", "x");
    // A regular file where a folder is needed makes it fail and is left intact; an empty path
    // fails as well.
    EXPECT_FALSE(pf::EnsureDirectories(At("blocker") / "sub"));
    EXPECT_EQ(Content(At("blocker")), "x");
    EXPECT_FALSE(pf::EnsureDirectories({}));
}

TEST_F(Files, RemoveFileRemovesFilesAndLinksButNeverFolders) {
    Put("target", "x");
    fs::create_symlink(At("target"), At("link"));
    // Removing a link removes only the link; a second removal of the same file fails, and a folder
    // is never removed.
    EXPECT_TRUE(pf::RemoveFile(At("link")));
    EXPECT_TRUE(fs::exists(At("target")));
    EXPECT_TRUE(pf::RemoveFile(At("target")));
    EXPECT_FALSE(pf::RemoveFile(At("target")));
    fs::create_directory(At("dir"));
    EXPECT_FALSE(pf::RemoveFile(At("dir")));
    EXPECT_TRUE(fs::is_directory(At("dir")));
}

TEST_F(Files, KindOfEntryTellsRegularFilesFromEverythingElse) {
    Put("file", "x");
    fs::create_symlink(At("file"), At("link to file"));
    fs::create_directory(At("dir"));
    fs::create_directory_symlink(At("dir"), At("link to dir"));
    fs::create_symlink(At("nowhere"), At("dangling"));
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        pf::EntryKind kind;
    };
    // Regular files and links to them are RegularFile; a path that does not exist, including one
    // passing through a file, is Missing; everything else, FIFOs and dangling links included, is
    // Other.
    const Case cases[] = {
        {"file", pf::EntryKind::RegularFile}, {"link to file", pf::EntryKind::RegularFile},
        {"dir", pf::EntryKind::Other},        {"link to dir", pf::EntryKind::Other},
        {"dangling", pf::EntryKind::Other},   {"fifo", pf::EntryKind::Other},
        {"missing", pf::EntryKind::Missing},  {"file/below a file", pf::EntryKind::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pf::KindOfEntry(At(c.name)), c.kind);
    }
    EXPECT_EQ(pf::KindOfEntry({}), pf::EntryKind::Missing);
}

TEST_F(Files, PlaceholderFallbackLeavesNothingBehindWhenTheRenameFails) {
    Put("src", "new");
    {
        // Every route fails, the last with EIO after the placeholder is made; the placeholder must
        // then be gone, checked with symlink_status so even a dangling link at dst would show.
        Faults faults({.renameNoReplace = EINVAL, .link = EPERM, .rename = EIO});
        EXPECT_EQ(pf::MoveNoReplace(At("src"), At("dst")), pf::MoveResult::Failed);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("dst"))));
    EXPECT_EQ(Content(At("src")), "new");

    // A file system that refuses the placeholder itself (no write permission) fails the same way.
    {
        // Creating the placeholder fails with EACCES, which is reported as ReadOnly.
        Faults faults({.renameNoReplace = EINVAL, .link = EPERM, .create = EACCES});
        EXPECT_EQ(pf::MoveNoReplace(At("src"), At("dst")), pf::MoveResult::Failed);
        EXPECT_EQ(pf::LastFileFailure(), pf::FileFailure::ReadOnly);
    }
    EXPECT_EQ(Content(At("src")), "new");
}

TEST_F(Files, ReplacingKeepsTheReplacedFilesMode) {
    // Only 0444 lacks the owner-write bit 0200, so IsReadOnlyFile is true for it alone; 0755
    // checks that execute bits carry over too.
    for (const unsigned mode : {0600u, 0640u, 0444u, 0755u}) {
        SCOPED_TRACE(mode);
        Put("old", "old");
        Put("new", "new");
        ASSERT_EQ(::chmod(At("old").c_str(), mode), 0);
        ASSERT_EQ(::chmod(At("new").c_str(), 0644), 0);
        // The replacement starts as 0644 each time, so a matching mode afterwards shows the old
        // file's mode was put on it.
        ASSERT_TRUE(pf::MoveReplace(At("new"), At("old")));
        struct stat st {};
        ASSERT_EQ(::stat(At("old").c_str(), &st), 0);
        // Masking with 07777 keeps permission and special bits and drops the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(Content(At("old")), "new");
        EXPECT_EQ(pf::IsReadOnlyFile(At("old")), (mode & 0200) == 0);
    }
    EXPECT_FALSE(pf::IsReadOnlyFile(At("missing")));
}

TEST_F(Files, FailuresSayWhetherTryingAgainCanHelp) {
    struct Case {
        int error;
        pf::FileFailure failure;
    };
    // Each errno maps to one category, and the mapping must be the same whether the failure came
    // from a write or a rename.
    const Case cases[] = {
        {ENOSPC, pf::FileFailure::DiskFull}, {EDQUOT, pf::FileFailure::DiskFull},
        {EROFS, pf::FileFailure::ReadOnly},  {EACCES, pf::FileFailure::ReadOnly},
        {EIO, pf::FileFailure::Transient},   {ENAMETOOLONG, pf::FileFailure::BadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        {
            Faults faults({.write = c.error});
            EXPECT_FALSE(pf::WriteNewFileSynced(At("file"), {1, 2, 3}));
            EXPECT_EQ(pf::LastFileFailure(), c.failure);
        }
        EXPECT_FALSE(fs::exists(At("file")));  // a failed write leaves no half file
        Put("from", "x");
        {
            Faults faults({.rename = c.error});
            // The target does not exist, so only the injected rename error stops the move; from
            // stays behind and the next case overwrites it.
            EXPECT_FALSE(pf::MoveReplace(At("from"), At("to")));
            EXPECT_EQ(pf::LastFileFailure(), c.failure);
        }
    }
}

TEST(FileNames, WindowsReservedNamesAreKnownEverywhere) {
    // Reserved names match without regard to case on the part before the first dot, even with
    // spaces before the extension, cover COM and LPT with digits 1 to 9 and the superscript one,
    // and include names ending in a dot or space; COM0, COM10, longer names and names that only
    // contain a reserved word are not.
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"CON.chpreset", true},    {u"con.chpreset", true},   {u"Aux.chpreset", true},      {u"NUL", true},
        {u"PRN .chpreset", true},   {u"COM1.chpreset", true},  {u"lpt9.x.chpreset", true},   {u"COM\u00B9.txt", true},
        {u"name.", true},           {u"name ", true},          {u"CONSOLE.chpreset", false}, {u"COM0.chpreset", false},
        {u"COM10.chpreset", false}, {u"Echo.chpreset", false}, {u"my CON.chpreset", false},  {u"", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(pf::detail::IsWindowsReservedName(cases[i].first), cases[i].second);
        EXPECT_FALSE(pf::NameReservedBySystem(cases[i].first));  // Linux takes them all as plain files
    }
}
