// The runtime folder through the real program: a $XDG_RUNTIME_DIR that is missing, a file, open to
// everyone or another user's is never trusted, so two copies never run and another user's files
// never make it exit or answer in its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tellgate_process.h"

using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;

// A scratch folder for one test, removed at its end.
class Scratch {
  public:
    Scratch() {
        char dir[] = "/tmp/tellgate-e2e-run-XXXXXX";
        if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        chmod(dir, 0755);  // the folders of nobody's cases are reached through it
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Folder(const std::string& name, mode_t mode, uid_t owner) const {
        std::string path = Path(name);
        mkdir(path.c_str(), mode);
        chmod(path.c_str(), mode);
        if (chown(path.c_str(), owner, owner) != 0) throw std::runtime_error("chown");
        return path;
    }

  private:
    std::string dir_;
};

// A program run beside the test (as the user nobody when asked), ended when this goes.
class Background {
  public:
    Background(std::vector<std::string> command, bool asNobody) {
        std::vector<std::string> args;
        if (asNobody)
            args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

#define SKIP_UNLESS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user"

std::string FallbackNote(const std::string& xdg, const std::string& why, const std::string& tmp) {
    return "tellgate: $XDG_RUNTIME_DIR (" + xdg + ") " + why + "; using " + tmp + "/tellgate-" +
           std::to_string(geteuid());
}

TEST(RuntimeFolder, AnUntrustedXdgFolderFallsBackSayingWhyAndTwoCopiesNeverRun) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    std::ofstream(scratch.Path("file")) << "x";
    struct Case {
        std::string xdg;
        std::string why;
    };
    const Case cases[] = {
        {scratch.Path("missing"), "is missing"},
        {scratch.Path("file"), "is not a folder"},
        {scratch.Folder("everyone", 0777, 0), "is open to other users"},
        {scratch.Folder("nobodys", 0700, kNobody), "is owned by user 65534"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string tmp = scratch.Folder("tmp" + std::to_string(n++), 0700, 0);
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + c.xdg, "TMPDIR=" + tmp};
        Tellgate first({}, 0, "", env);
        ASSERT_TRUE(first.Log().WaitFor("Found USB SpeechMike Pro 6284")) << c.xdg;
        ASSERT_TRUE(first.Errors().WaitFor(FallbackNote(c.xdg, c.why, tmp))) << c.xdg;

        auto second = first.Cli({"--headless", "--port", "0"});
        EXPECT_EQ(second.status, 0) << c.xdg;
        EXPECT_EQ(second.out, "") << c.xdg;
        // The second copy says where the first one's socket is: in the folder both fell back to.
        EXPECT_EQ(second.err, FallbackNote(c.xdg, c.why, tmp) +
                                  "\ntellgate: Tellgate already runs for this user; its control "
                                  "socket is " + tmp + "/tellgate-" + std::to_string(geteuid()) +
                                  "/tellgate.sock\n")
            << c.xdg;
        // The first copy is the one that answers, in the folder it fell back to.
        EXPECT_EQ(first.Cli({"sim", "lamp"}).out, "0 none\n") << c.xdg;
        EXPECT_EQ(first.Terminate(), 0) << c.xdg;
        EXPECT_THAT(first.Errors().Lines(), ElementsAre(FallbackNote(c.xdg, c.why, tmp))) << c.xdg;
    }
}

TEST(RuntimeFolder, ALockThatCannotBeHadEndsTheProgramWithTheReason) {
    Scratch scratch;
    std::string tmp = scratch.Folder("tmp", 0700, geteuid());
    // The fallback's name is taken by a file: there is no safe folder, so no lock.
    std::ofstream(tmp + "/tellgate-" + std::to_string(geteuid())) << "x";
    Tellgate tellgate({}, 0, "", {"XDG_RUNTIME_DIR", "TMPDIR=" + tmp});
    EXPECT_EQ(tellgate.WaitForExit(), 1);
    ASSERT_TRUE(tellgate.Errors().WaitForEnd());
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre(HasSubstr("tellgate: no instance lock, so not starting: ")));
    ASSERT_TRUE(tellgate.Log().WaitForEnd());
    EXPECT_THAT(tellgate.Log().Lines(), IsEmpty());
    EXPECT_THAT(tellgate.Trace(), IsEmpty());  // the device was never opened
}

TEST(RuntimeFolder, AnotherUsersHeldLockInASharedFolderNeverMakesItExit) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    std::string shared = scratch.Folder("shared", 01777, 0);
    std::string tmp = scratch.Folder("tmp", 0700, 0);
    std::string ready = shared + "/ready";
    // One process from start to end (sh becomes sleep), so that ending it lets the lock go.
    Background holder({"sh", "-c",
                       "exec 9>>" + shared + "/Vantrel.exe.lock && flock -n 9 && touch " + ready +
                           " && exec sleep 600"},
                      true);
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(e2e::Eventually([&] { return std::filesystem::exists(ready); }));

    Tellgate tellgate({}, 0, "", {"XDG_RUNTIME_DIR=" + shared, "TMPDIR=" + tmp});
    EXPECT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    EXPECT_EQ(tellgate.Cli({"sim", "lamp"}).out, "0 none\n");
    EXPECT_EQ(tellgate.Terminate(), 0);
    EXPECT_THAT(tellgate.Errors().Lines(),
                ElementsAre(FallbackNote(shared, "is open to other users", tmp)));
}

// nobody serves a socket that answers "ok 7 LED_REC" to anything and keeps what it is sent.
class ForeignSocket {
  public:
    explicit ForeignSocket(const Scratch& scratch)
        : dir_(scratch.Folder("nobody", 0755, kNobody)),
          server_({"socat", "-lf", "/dev/null", "UNIX-LISTEN:" + dir_ + "/tellgate.sock,fork",
                   "SYSTEM:echo ok 7 LED_REC; cat >> " + dir_ + "/heard"},
                  true) {}
    bool Ready() const {
        return server_.Started() &&
               e2e::Eventually([&] { return std::filesystem::exists(dir_ + "/tellgate.sock"); });
    }
    std::string Socket() const { return dir_ + "/tellgate.sock"; }
    // What nobody's socket was sent, once each connection has been read to its end.
    std::string Heard() const {
        std::ifstream in(dir_ + "/heard");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string dir_;
    Background server_;
};

TEST(RuntimeFolder, TheCliNeverBelievesAnotherUsersSocket) {
    SKIP_UNLESS_ROOT();
    Scratch scratch;
    ForeignSocket theirs(scratch);
    ASSERT_TRUE(theirs.Ready());

    // Put first into a folder open to everyone: that folder is not used, by the program or its CLI.
    std::string shared = scratch.Folder("shared", 01777, 0);
    std::string tmp = scratch.Folder("tmp", 0700, 0);
    std::filesystem::rename(theirs.Socket(), shared + "/tellgate.sock");
    {
        Tellgate tellgate({}, 0, "", {"XDG_RUNTIME_DIR=" + shared, "TMPDIR=" + tmp});
        ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
        auto lamp = tellgate.Cli({"sim", "lamp"});
        EXPECT_EQ(lamp.out, "0 none\n");
        EXPECT_EQ(tellgate.Terminate(), 0);
        tellgate.Errors();
    }

    // Put into the user's own folder in place of the program's socket: the CLI sees whose it is.
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    std::filesystem::rename(shared + "/tellgate.sock", tellgate.RuntimeDir() + "/tellgate.sock");
    auto lamp = tellgate.Cli({"sim", "lamp"});
    EXPECT_EQ(lamp.status, 1);
    EXPECT_EQ(lamp.out, "");
    EXPECT_THAT(lamp.err, HasSubstr("is served by another user (uid 65534), not by your Tellgate"));
    EXPECT_EQ(tellgate.Terminate(), 0);
    EXPECT_EQ(theirs.Heard(), "") << "a request went to another user's socket";
}

TEST(ControlCli, GivesUpWithAClearMessageWhenNoAnswerComes) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    ASSERT_EQ(tellgate.Terminate(), 0);
    // In its place, a socket of the same user that takes the request and never answers.
    std::string socket = tellgate.RuntimeDir() + "/tellgate.sock";
    Background mute({"socat", "-lf", "/dev/null", "UNIX-LISTEN:" + socket, "SYSTEM:cat >/dev/null"},
                    false);
    ASSERT_TRUE(mute.Started());
    ASSERT_TRUE(e2e::Eventually([&] { return std::filesystem::exists(socket); }));
    auto lamp = tellgate.Cli({"sim", "lamp"});
    EXPECT_EQ(lamp.status, 1);
    EXPECT_EQ(lamp.out, "");
    EXPECT_THAT(lamp.err, HasSubstr("the running Tellgate did not answer within 5 seconds"));
}

}  // namespace
