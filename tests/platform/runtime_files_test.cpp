// The runtime folder and the instance lock: which folder is trusted, the fallback and what it says,
// and a lock that is either taken, held by another copy, or a clear failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/instance_lock.h"
#include "platform/core/runtime_dir.h"

using testing::HasSubstr;
using Outcome = platform::InstanceLock::Outcome;

namespace {

// Used as both user and group id by the cases that give a file away, which only root may do. The
// expected messages spell the number out as "user 65534", so the two must change together.
constexpr uid_t kNobody = 65534;

// A scratch folder that stands in for /tmp (TMPDIR) and holds the runtime folders of the cases.
class RuntimeFiles : public testing::Test {
  protected:
    // mkdtemp writes the unique name over the X's, so `dir` has to be a writable array and not a
    // pointer to a literal. XDG_RUNTIME_DIR is cleared so that the value of the session running
    // the tests cannot decide a result; a test that wants it sets it afterwards.
    void SetUp() override {
        char dir[] = "/tmp/tellgate-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("TMPDIR", dir, 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    // The environment belongs to the whole process, so anything left set here would reach the next
    // test of the same binary.
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    // The path the code under test is expected to pick by itself: the effective user id, so that
    // user 1000 gets tellgate-1000 under the scratch folder.
    std::string Fallback() const { return Path("tellgate-" + std::to_string(geteuid())); }
    // The chmod matters because mkdir's mode is cut by the umask: 0770 under umask 022 would come
    // out as 0750, without the group's write bit. A second call for the same name is fine too:
    // mkdir fails on the existing folder and the mode is set again, as happens with "private".
    std::string Folder(const std::string& name, mode_t mode) const {
        std::string path = Path(name);
        mkdir(path.c_str(), mode);
        chmod(path.c_str(), mode);
        return path;
    }

    std::string root_;
};

TEST_F(RuntimeFiles, ASafeXdgFolderIsUsedAndAnUnsafeOneFallsBackSayingWhy) {
    // Without root, `theirs` would remain an ordinary private folder of this user, so its case is
    // skipped in the loop below.
    bool root = geteuid() == 0;
    std::ofstream(Path("file")) << "x";
    std::string theirs = Folder("theirs", 0700);
    // The negation counts as a use of chown's result; a bare cast to void does not silence GCC
    // where the function is marked as one whose result must be used.
    if (root) (void)!chown(theirs.c_str(), kNobody, kNobody);
    // The target is a folder that is accepted under its own name, so the refusal expected for
    // "link" can only come from its being a link.
    std::filesystem::create_directory_symlink(Folder("private", 0700), Path("link"));
    struct Case {
        std::string xdg;
        std::string used;  // the folder RuntimeDir gives
        std::string why;   // what the note says, empty for no note
    };
    // Mode 0755 passes while 0770 and 01777 do not: here it is write access for others that rules
    // a folder out, not read access.
    const std::vector<Case> cases = {
        {Folder("private", 0700), Path("private"), ""},
        {Folder("readable", 0755), Path("readable"), ""},
        {"", Fallback(), ""},  // unset: the fallback, as documented, without a word
        {Path("missing"), Fallback(), "is missing"},
        {Path("file"), Fallback(), "is not a folder"},
        {Path("link"), Fallback(), "is not a folder"},
        {"relative/run", Fallback(), "is not an absolute path"},
        {Folder("shared", 01777), Fallback(), "is open to other users"},
        {Folder("group", 0770), Fallback(), "is open to other users"},
        {theirs, Fallback(), root ? "is owned by user 65534" : ""},
    };
    for (const Case& c : cases) {
        if (c.xdg == theirs && !root) continue;
        setenv("XDG_RUNTIME_DIR", c.xdg.c_str(), 1);
        std::string error, note;
        EXPECT_EQ(platform::RuntimeDir(&error, &note), c.used) << c.xdg;
        EXPECT_EQ(error, "") << c.xdg;
        if (c.why.empty()) {
            EXPECT_EQ(note, "") << c.xdg;
        } else {
            EXPECT_EQ(note, "$XDG_RUNTIME_DIR (" + c.xdg + ") " + c.why + "; using " + Fallback());
        }
    }
    // Nothing in this test makes the fallback itself, so RuntimeDir must have made it. The
    // comparison is exact: mode 0700, with no bit for the group or for others.
    EXPECT_EQ(std::filesystem::status(Fallback()).permissions(), std::filesystem::perms::owner_all);
}

// A fallback folder that someone else made first (or that is no folder) is never used, and the
// lock then fails with the reason rather than passing for taken.
TEST_F(RuntimeFiles, AnUnsafeFallbackIsRefusedAndTheLockFailsWithTheReason) {
    // XDG_RUNTIME_DIR stays unset from SetUp, so the fallback is the only candidate, and each case
    // puts something unsuitable at its name first.
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* why;
    };
    // The fallback is held to a stricter rule than an XDG folder: mode 0755 is refused here,
    // though the test above accepts it there.
    const Case cases[] = {
        {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, "not a folder"},
        {"open folder",
         [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0755); },
         "open to other users"},
        {"link", [](const std::string& p) { (void)!symlink("/tmp", p.c_str()); }, "not a folder"},
        {"nobody's",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700), (void)!chown(p.c_str(), kNobody, kNobody);
         },
         "owned by user 65534"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "nobody's" && geteuid() != 0) continue;
        // Frees the name for the next case. remove_all deletes a symbolic link itself and does not
        // follow it, so the case that links to /tmp leaves /tmp alone.
        std::filesystem::remove_all(Fallback());
        c.make(Fallback());
        std::string error;
        // An empty path means refusal. With nothing left to fall back to, the reason arrives in
        // `error` and not in a note.
        EXPECT_EQ(platform::RuntimeDir(&error), "") << c.what;
        EXPECT_THAT(error, HasSubstr(c.why)) << c.what;
        platform::InstanceLock lock;
        std::string lockError;
        EXPECT_EQ(lock.Acquire("Vantrel.exe", &lockError), Outcome::kFailed) << c.what;
        EXPECT_THAT(lockError, HasSubstr("is not a private folder of this user")) << c.what;
    }
}

// Two lock objects in one process stand for two copies of the program, so the lock must conflict
// even within a process. POSIX record locks taken with fcntl would not, as they belong to the
// process as a whole.
TEST_F(RuntimeFiles, ASecondHolderIsRefusedUntilTheFirstGoes) {
    setenv("XDG_RUNTIME_DIR", Folder("run", 0700).c_str(), 1);
    {
        platform::InstanceLock first;
        platform::InstanceLock second;
        EXPECT_EQ(first.Acquire("Vantrel.exe"), Outcome::kAcquired);
        EXPECT_EQ(second.Acquire("Vantrel.exe"), Outcome::kAlreadyHeld);
    }
    // Leaving the block destroyed both objects with no explicit release, so this relies on the
    // destructor to give the lock up.
    platform::InstanceLock again;
    EXPECT_EQ(again.Acquire("Vantrel.exe"), Outcome::kAcquired);
}

// What stands at the lock's name and is no plain file of ours is a failure, never "held".
TEST_F(RuntimeFiles, ALockFileThatIsNoPlainFileOfThisUserFailsClearly) {
    std::string run = Folder("run", 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::string lockPath = run + "/Vantrel.exe.lock";
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* why;
    };
    // A link must not be followed: opening its target with permission to create it could succeed
    // and lock some other file. The FIFO must be opened without waiting for a peer at its other
    // end, since the message expected for it comes from a check of what was opened.
    const Case cases[] = {
        {"link", [](const std::string& p) { (void)!symlink("/tmp/elsewhere.lock", p.c_str()); },
         "cannot open"},
        {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
         "is not a file of this user"},
        {"folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "cannot open"},
        {"nobody's",
         [](const std::string& p) {
             std::ofstream(p) << "", (void)!chown(p.c_str(), kNobody, kNobody);
         },
         "is not a file of this user"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "nobody's" && geteuid() != 0) continue;
        std::filesystem::remove_all(lockPath);
        c.make(lockPath);
        platform::InstanceLock lock;
        std::string error;
        EXPECT_EQ(lock.Acquire("Vantrel.exe", &error), Outcome::kFailed) << c.what;
        EXPECT_THAT(error, HasSubstr(c.why)) << c.what;
        EXPECT_THAT(error, HasSubstr(lockPath)) << c.what;
    }
}

}  // namespace
