/*
 * Checks AtomicFile on real files in a temporary directory: what Commit() reports, what the target
 * then holds, which mode it gets and how symbolic links are followed. Each test opens a file,
 * writes to it, commits and then reads the result back from disk. The commit cases share one body
 * and differ in what happens between the write and the commit.
 */
#include "base/AtomicFile.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace marlune {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;

// The mask drops the file type bits that st_mode also carries, so the result compares directly
// with a number such as 0600.
mode_t ModeOf(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// What happens to a file between its first write and Commit(), and what Commit() then says.
struct CommitCase
{
    const char* name;
    // Runs after the text is written and before Commit(), and may act on the open file or on the
    // target path.
    std::function<void(AtomicFile&, const std::string& target)> meanwhile;
    AtomicFile::Result result;
};

const CommitCase kCommitCases[] = {
    {"nothingHappens", [](AtomicFile&, const std::string&) {}, AtomicFile::Result::Placed},
    {"failedOnPurpose", [](AtomicFile& file, const std::string&) { file.Fail(); },
     AtomicFile::Result::WriteFailed},
    {"targetBecameReadOnly",
     [](AtomicFile&, const std::string& target) { ::chmod(target.c_str(), 0444); },
     AtomicFile::Result::Refused},
};

class AtomicFileCommitTest : public ::testing::TestWithParam<CommitCase>
{
};

TEST_P(AtomicFileCommitTest, PlacesTheFileOnlyWhenEverythingWent)
{
    const auto& row = GetParam();
    TempDir dir;
    const std::string target = dir.File("settings.reg");
    // The old content lets a commit that was refused be told from one that went through.
    WriteBytes(target, "old");
    {
        // The inner block destroys the file object before the directory is examined, so whatever
        // its destructor does has happened by then.
        AtomicFile file(target, {});
        ASSERT_TRUE(file.Opened());
        EXPECT_TRUE(file.Write("new"));
        row.meanwhile(file, target);
        EXPECT_EQ(file.Commit(), row.result);
    }
    EXPECT_EQ(ReadBytes(target), row.result == AtomicFile::Result::Placed ? "new" : "old");
    // The target is the one entry allowed, so a working file left behind fails the test in each of
    // the cases.
    EXPECT_THAT(dir.Entries(), ElementsAre("settings.reg"));
}

INSTANTIATE_TEST_SUITE_P(All, AtomicFileCommitTest, ::testing::ValuesIn(kCommitCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AtomicFileTest, FixedModeAppliesToNewAndReplacedFiles)
{
    TempDir dir;
    const std::string fresh = dir.File("fresh");
    const std::string replaced = dir.File("replaced");
    WriteBytes(replaced, "old");
    ::chmod(replaced.c_str(), 0644);
    // One path does not exist yet and the other has mode 0644. Both must end at 0600, so the mode
    // is not taken over from the file being replaced.
    for (const std::string& path : {fresh, replaced}) {
        AtomicFile file(path, {.mode = 0600, .alwaysSync = true});
        ASSERT_TRUE(file.Opened());
        EXPECT_TRUE(file.Write("text"));
        EXPECT_EQ(file.Commit(), AtomicFile::Result::Placed);
        EXPECT_EQ(ModeOf(path), 0600u);
        EXPECT_EQ(ReadBytes(path), "text");
    }
}

TEST(AtomicFileTest, LinkChainLeadsToTheFileThatHoldsTheData)
{
    TempDir dir;
    const std::string data = dir.File("data");
    WriteBytes(data, "old");
    // The first link is relative and counts from its own directory; the second is absolute. Going
    // from "far" to "data" thus takes two hops and covers both kinds.
    std::filesystem::create_symlink("data", dir.File("near"));
    std::filesystem::create_symlink(dir.File("near"), dir.File("far"));
    EXPECT_EQ(ResolveLinks(dir.File("far")), dir.File("data"));
    // A path that leads to no file comes back unchanged.
    EXPECT_EQ(ResolveLinks(dir.File("missing")), dir.File("missing"));

    AtomicFile file(dir.File("far"), {});
    ASSERT_TRUE(file.Opened());
    EXPECT_TRUE(file.Write("new"));
    EXPECT_EQ(file.Commit(), AtomicFile::Result::Placed);
    EXPECT_EQ(ReadBytes(data), "new");
    // Had the new file been put at the path as given, "far" would now be a plain file and "data"
    // would still hold the old text.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("near")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("far")));
}

} // namespace
} // namespace marlune
