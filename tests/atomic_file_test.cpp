// What a save replaces and what it keeps, on files, links, FIFOs and
// sockets made in a temporary folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <atomic>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "io/atomic_file.h"
#include "test_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;

// directory_iterator leaves out "." and "..". The set lets the tests check that no temporary name
// stays beside a saved file.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Returns the SaveError reason and checks that the error names the file; an empty string means the
// save succeeded.
std::string saveError(const std::string& path, std::string_view content) {
  try {
    writeFileAtomically(path, content);
  } catch (const SaveError& e) {
    EXPECT_EQ(e.file, path);
    return e.reason;
  }
  return "";
}

// lstat, so a link is described as itself, not as its target.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(AtomicSave, ThroughALinkReplacesTheFileItPointsToAndKeepsTheLink) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "runs");
  const std::string real = dir.file("runs/town.setup");
  test::writeFile(real, "old");
  // Relative link targets resolve against the link's folder, so "first" reaches runs/town.setup.
  fs::create_symlink("runs/town.setup", dir.path() / "first");
  fs::create_symlink("first", dir.path() / "second");  // a link to a link

  writeFileAtomically(dir.file("second"), "new");
  EXPECT_EQ(test::readFile(real), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "second"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "first"));
  // The link text is unchanged: the save went to the final target, not into the link.
  EXPECT_EQ(fs::read_symlink(dir.path() / "first"), "runs/town.setup");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"first", "runs", "second"}));
  EXPECT_EQ(namesIn(dir.path() / "runs"), (std::set<std::string>{"town.setup"}));

  // A link to nothing is not turned into a file.
  fs::create_symlink("missing.conf", dir.path() / "dangling");
  // The refusal leaves the dangling link as it was and creates no target.
  EXPECT_EQ(saveError(dir.file("dangling"), "x"), "it is a link to a file that does not exist");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing.conf"));
}

TEST(AtomicSave, FifoIsWrittenToDirectly) {
  test::TempDir dir;
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("out.fifo", dir.path() / "link");
  // Larger than a default Linux pipe buffer of 64 KiB, so the save blocks until the reader drains
  // the FIFO. That is why the reading happens on another thread.
  const std::string content(200000, 'c');
  for (const std::string& target : {fifo, dir.file("link")}) {
    SCOPED_TRACE(target);
    std::string received;
    std::thread reader([&] { received = test::readFile(fifo); });
    writeFileAtomically(target, content);
    reader.join();
    EXPECT_EQ(received, content);
    // The FIFO is still a FIFO, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"link", "out.fifo"}));
}

TEST(AtomicSave, FifoWhoseReaderLeavesIsAWriteError) {
  test::TempDir dir;
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader takes 10 bytes and closes, so the rest of the 4 MiB write meets a pipe without a
  // reader.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    char some[10];
    in.read(some, sizeof some);
  });
  // The program goes on (no SIGPIPE) and the error names the file.
  EXPECT_EQ(saveError(fifo, std::string(4 << 20, 'x')), std::strerror(EPIPE));
  reader.join();
}

TEST(AtomicSave, SocketsFoldersHardLinksAndReadOnlyFilesAreRefused) {
  test::TempDir dir;
  const std::string sock = dir.file("s");
  // Binding the socket to the path creates a socket file there for the save to meet.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(saveError(sock, "x"), "it is a socket");
  EXPECT_TRUE(fs::is_socket(sock));
  ::close(fd);

  // The test's own temporary folder.
  EXPECT_EQ(saveError(dir.path().string(), "x"), "it is a folder");

  // Experiment runs share one town through hard links: a save must neither
  // change them all nor split them silently.
  const std::string town = dir.file("town.setup");
  test::writeFile(town, "old");
  fs::create_hard_link(town, dir.file("run1.setup"));
  EXPECT_EQ(saveError(dir.file("run1.setup"), "new"),
            "the file has 2 names (hard links), which a save would split; save it under another name");
  EXPECT_EQ(test::readFile(town), "old");
  // Both names still share the one file.
  EXPECT_EQ(fs::hard_link_count(town), 2u);

  // Read-only by its mode, whoever saves (root included).
  const std::string locked = dir.file("locked.conf");
  test::writeFile(locked, "old");
  ::chmod(locked.c_str(), 0444);
  EXPECT_EQ(saveError(locked, "new"), "the file is read-only");
  EXPECT_EQ(test::readFile(locked), "old");
  // The refusal leaves the mode unchanged as well as the content.
  EXPECT_EQ(statOf(locked).st_mode & 07777, 0444u);

  // Nothing beyond these four names: no refused save left a temporary.
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"locked.conf", "run1.setup", "s", "town.setup"}));
}

// An access ACL granting user 4242 read access: the kernel's binary form.
std::string aclXattr() {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 4242}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string v(4, '\0');
  v[0] = 2;  // version
  // The entries are appended as their raw bytes in memory, in the host's byte order.
  v.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return v;
}

std::string xattrOf(const std::string& path, const char* name) {
  char buf[256];
  ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, static_cast<std::size_t>(n));
}

TEST(AtomicSave, ModeExtendedAttributesAndAclsAreKept) {
  test::TempDir dir;
  const std::string path = dir.file("shared.conf");
  test::writeFile(path, "old");
  ::chmod(path.c_str(), 0640);
  const std::string acl = aclXattr();
  // Skips on file systems that refuse either attribute, instead of failing.
  if (::setxattr(path.c_str(), "user.origin", "survey 7", 8, 0) != 0 ||
      ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no extended attributes or ACLs: " << std::strerror(errno);
  // The expected mode is read after the ACL is set rather than taken as the 0640 above, since an
  // access ACL and the mode bits are linked.
  const mode_t mode = statOf(path).st_mode & 07777;

  writeFileAtomically(path, "new");
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(statOf(path).st_mode & 07777, mode);
  EXPECT_EQ(xattrOf(path, "user.origin"), "survey 7");
  EXPECT_EQ(xattrOf(path, "system.posix_acl_access"), acl);
}

TEST(AtomicSave, OwnerAndGroupAreKeptAndSetIdBitsNeverPassToAnotherOwner) {
  // Only root may give files to other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  test::TempDir dir;
  const std::string path = dir.file("theirs.conf");
  test::writeFile(path, "old");
  ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(path.c_str(), 06754), 0);
  writeFileAtomically(path, "new");
  struct stat st = statOf(path);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 06754u);  // same owner: the bits stay

  // Saved by another user, a set-id file of root cannot stay root's: it
  // becomes the saver's, without its set-id bits.
  ::chmod(dir.path().c_str(), 0777);
  const std::string rootOwned = dir.file("root.conf");
  test::writeFile(rootOwned, "old");
  ASSERT_EQ(::chmod(rootOwned.c_str(), 06666), 0);
  // The child takes effective ids 4242/4343 while the parent stays root. The group goes first
  // because a non-root user can no longer change it. Exit code 3 means the switch failed, 4 means
  // the save threw.
  pid_t child = ::fork();
  if (child == 0) {
    int code = ::setegid(4343) == 0 && ::seteuid(4242) == 0 ? 0 : 3;
    if (code == 0) {
      try {
        writeFileAtomically(rootOwned, "by 4242");
      } catch (...) {
        code = 4;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  st = statOf(rootOwned);
  EXPECT_EQ(test::readFile(rootOwned), "by 4242");
  EXPECT_EQ(st.st_uid, 4242u);
  // Owner 4242 and 06666 without its set-id bits: 0666.
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST(AtomicSave, TheNewContentAppearsOnlyWhenComplete) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    // A process-wide switch, reset after the loop so that later tests see the default.
    detail::useNamedTemporaries(named);
    test::TempDir dir;
    const std::string path = dir.file("town.setup");
    test::writeFile(path, "old");
    std::size_t seenDuringSave = 0;
    writeFileAtomically(path, [&](const ChunkSink& sink) {
      sink("new");
      // Counted while the save is still in progress: a named temporary shows as a second name, an
      // unnamed one does not.
      seenDuringSave = namesIn(dir.path()).size();
    });
    EXPECT_EQ(seenDuringSave, named ? 2u : 1u);
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"town.setup"}));

    // A failure while making the content leaves the old file and nothing else.
    EXPECT_THROW(writeFileAtomically(path, [](const ChunkSink& sink) {
                   // Writes data before throwing, so the abandoned temporary is not empty.
                   sink("half");
                   throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"town.setup"}));

    // Large enough to be synced to the disk while it is still being made:
    // whole, or not at all.
    std::string big;
    // 17 blocks of 1 MiB, each of its own letter, later passed on in pieces of 100000 bytes.
    for (char c = 'a'; c < 'a' + 17; ++c) big += std::string(std::size_t{1} << 20, c);
    const auto inPieces = [&](const ChunkSink& sink) {
      for (std::size_t at = 0; at < big.size(); at += 100000) sink(std::string_view(big).substr(at, 100000));
    };
    writeFileAtomically(path, inPieces);
    // EXPECT_TRUE on == keeps a failure from printing 17 MiB twice.
    EXPECT_TRUE(test::readFile(path) == big);
    EXPECT_THROW(writeFileAtomically(path,
                                     [&](const ChunkSink& sink) {
                                       inPieces(sink);
                                       throw std::runtime_error("stop");
                                     }),
                 std::runtime_error);
    EXPECT_TRUE(test::readFile(path) == big);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"town.setup"}));
  }
  detail::useNamedTemporaries(false);
}

// A staged save is whole beside the file and takes its place only on
// commit; left uncommitted, nothing changes and nothing stays behind.
TEST(AtomicSave, AStagedSaveTakesItsPlaceOnlyWhenCommitted) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    detail::useNamedTemporaries(named);
    test::TempDir dir;
    const std::string old = dir.file("Pellumar.conf"), fresh = dir.file("Pellumar.setup");
    test::writeFile(old, "old");
    {
      // Neither save commits; both are destroyed at the end of this block.
      StagedSave first(old, "new conf");
      StagedSave second(fresh, "new town");
      EXPECT_EQ(test::readFile(old), "old");
      EXPECT_FALSE(fs::exists(fresh));
    }
    EXPECT_EQ(test::readFile(old), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"Pellumar.conf"}));

    StagedSave first(old, "new conf");
    StagedSave second(fresh, "new town");
    // Each commit puts its own file in place; the old conf is replaced and the new setup appears.
    first.commit();
    second.commit();
    EXPECT_EQ(test::readFile(old), "new conf");
    EXPECT_EQ(test::readFile(fresh), "new town");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"Pellumar.conf", "Pellumar.setup"}));
  }
  detail::useNamedTemporaries(false);
}

// Runs a save in a child that is ended by sig halfway through.
void killedSave(const std::string& path, int sig, bool named) {
  // The save runs in a child, so the signal ends only that child.
  pid_t child = ::fork();
  if (child == 0) {
    detail::useNamedTemporaries(named);
    // SIGKILL cannot be caught, so its case uses an unnamed temporary, which leaves no name to
    // remove.
    removeSaveTemporaryOnSignals();
    try {
      writeFileAtomically(path, [&](const ChunkSink& sink) {
        // 1 MiB is already in the temporary when the signal arrives.
        sink(std::string(1 << 20, 'x'));
        ::raise(sig);
        sink("rest");
      });
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must die by the signal; reaching _exit would mean the save outlived it.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
}

TEST(AtomicSave, AnInterruptedSaveLeavesNothingBehind) {
  const struct {
    int sig;
    bool named;
  } cases[] = {{SIGKILL, false}, {SIGTERM, true}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    test::TempDir dir;
    const std::string path = dir.file("Pellumar.conf");
    test::writeFile(path, "old content");
    killedSave(path, c.sig, c.named);
    EXPECT_EQ(test::readFile(path), "old content");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"Pellumar.conf"}));
  }
}

// Two saves in progress at once, in two threads, each have a temporary file
// of their own; a signal that ends the program removes both.
TEST(AtomicSave, ASignalRemovesTheTemporariesOfEverySaveInProgress) {
  test::TempDir dir;
  pid_t child = ::fork();
  if (child == 0) {
    detail::useNamedTemporaries(true);
    removeSaveTemporaryOnSignals();
    // Counts the saves that have written their part; the signal is raised only once both are
    // waiting in pause.
    std::atomic<int> inside{0};
    auto save = [&](const std::string& path) {
      writeFileAtomically(path, [&](const ChunkSink& sink) {
        sink("part");
        ++inside;
        for (;;) ::pause();
      });
    };
    std::thread a(save, dir.file("a.conf")), b(save, dir.file("b.conf"));
    while (inside < 2) std::this_thread::yield();
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // Both temporaries are gone and neither target was created.
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The umask of the process stays what it is while saves run on other threads, and
// new files get the mode it gives.
TEST(AtomicSave, SavesLeaveTheUmaskAlone) {
  // The umask is read from /proc, because umask() can only report it by setting it, which would
  // itself change what the watcher sees.
  auto umaskNow = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
    return -1;
  };
  if (umaskNow() < 0) GTEST_SKIP() << "no Umask in /proc/self/status";
  // Sets 027 for the test; the old mask is restored before the checks.
  const mode_t old = ::umask(027);
  test::TempDir dir;
  std::atomic<bool> done{false};
  std::set<int> seen;
  // Polls while the savers run, so any other umask seen even briefly ends up in the set.
  std::thread watcher([&] {
    while (!done) seen.insert(umaskNow());
  });
  std::thread savers[2];
  for (int t = 0; t < 2; ++t)
    savers[t] = std::thread([&, t] {
      // 200 saves per thread, each to a new name, so each one creates a file.
      for (int i = 0; i < 200; ++i) writeFileAtomically(dir.file(std::to_string(t) + "-" + std::to_string(i)), "x");
    });
  for (auto& t : savers) t.join();
  done = true;
  watcher.join();
  ::umask(old);
  EXPECT_EQ(seen, (std::set<int>{027}));
  // A new file gets 0666 less the umask 027: 0640.
  EXPECT_EQ(statOf(dir.file("1-199")).st_mode & 07777, 0640u);
}

TEST(AtomicSave, NamesUpToTheFileSystemsLimitSave) {
  test::TempDir dir;
  // 255 bytes is the usual per-name limit on Linux file systems. Each name is saved twice, so the
  // second save replaces an existing file.
  for (std::size_t length : {244u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    writeFileAtomically(dir.file(name), "first");
    writeFileAtomically(dir.file(name), "second");
    EXPECT_EQ(test::readFile(dir.file(name)), "second");
    // Removed so that the next length starts from an empty folder.
    fs::remove(dir.file(name));
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
}

}  // namespace
}  // namespace pellumar
