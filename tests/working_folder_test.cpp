/*
 * Tests how the working folder is chosen and how shipped files are found, using throwaway folders
 * under a TempDir. chooseWorkingFolder takes a requested folder, the current folder, a home and
 * the folder of shipped defaults, and returns a path together with a notice for the user. The
 * tests expect this order: a requested folder, then a current folder that holds
 * Default_Pellumar.conf, then home/Pellumar, created and filled with copies of the defaults. When
 * something goes wrong, the current folder is used and the notice says why. findShipped reports
 * both the file it found and every folder it searched.
 */
#include "launch/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launch/own_files.h"
#include "test_support.h"

namespace pellumar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// A folder of shipped defaults, a current folder without them, and a home.
struct Places {
  TempDir dir;
  std::string data = dir.file("share"), current = dir.file("cwd"), home = dir.file("home");
  // The folder the chooser is expected to create; it is never made here, so a test can check
  // whether the chooser made it.
  std::string user = dir.file("home/Pellumar");
  Places() {
    for (const auto& f : {data, current, home}) fs::create_directories(f);
    writeFile(data + "/Default_Pellumar.conf", "NUMBER_OF_DAYS = 365\n");
    writeFile(data + "/Default_Pellumar.setup", "town\n");
  }
};

TEST(WorkingFolder, RequestedThenCurrentWithDefaultsAndNothingMadeInHome) {
  Places p;
  EXPECT_EQ(chooseWorkingFolder(p.data, p.current, p.home, p.data).path, p.data);
  try {
    // A requested folder that does not exist must throw rather than fall back, and the message
    // must name the path.
    chooseWorkingFolder(p.dir.file("nowhere"), p.current, p.home, p.data);
    FAIL() << "a missing --workdir was taken";
  } catch (const WorkingFolderError& e) {
    EXPECT_NE(std::string(e.what()).find(p.dir.file("nowhere")), std::string::npos) << e.what();
  }
  // An empty conf file is enough to make the current folder the working one.
  writeFile(p.current + "/Default_Pellumar.conf", "");
  WorkingFolder w = chooseWorkingFolder("", p.current, p.home, p.data);
  EXPECT_EQ(w.path, p.current);
  EXPECT_EQ(w.notice, "");
  EXPECT_FALSE(fs::exists(p.user));
}

TEST(WorkingFolder, UserFolderIsMadeOnceAndKeepsTheUsersFiles) {
  Places p;
  WorkingFolder w = chooseWorkingFolder("", p.current, p.home, p.data);
  EXPECT_EQ(w.path, p.user);
  EXPECT_EQ(w.notice, "Created the working folder " + p.user +
                          " with copies of Default_Pellumar.conf and Default_Pellumar.setup.");
  EXPECT_EQ(readFile(p.user + "/Default_Pellumar.setup"), "town\n");

  // An edited default stays; only a missing one comes back.
  writeFile(p.user + "/Default_Pellumar.conf", "NUMBER_OF_DAYS = 9\n");
  // Removing just one file checks that only missing defaults are copied again and that the edited
  // conf is kept.
  fs::remove(p.user + "/Default_Pellumar.setup");
  w = chooseWorkingFolder("", p.current, p.home, p.data);
  EXPECT_EQ(w.notice, "Working folder: " + p.user + "; copied in the missing Default_Pellumar.setup.");
  EXPECT_EQ(readFile(p.user + "/Default_Pellumar.conf"), "NUMBER_OF_DAYS = 9\n");
  EXPECT_EQ(chooseWorkingFolder("", p.current, p.home, p.data).notice, "Working folder: " + p.user + ".");
}

TEST(WorkingFolder, SaysWhatWentWrongAndStillOpens) {
  struct Case {
    const char* what;
    const Places& at;
    std::string home, data, path, notice;  // notice: how it starts
  };
  Places p;
  Places blocked;  // a file where the user folder would go
  // A plain file at home/Pellumar makes the folder impossible to create, so the chooser must fall
  // back to the current folder.
  writeFile(blocked.user, "");
  const std::string noData = p.dir.file("no-share");
  for (const Case& c : {
           Case{"no shipped defaults", p, p.home, noData, p.user,
                "Created the working folder " + p.user + "; the shipped Default_Pellumar.conf was not found in " +
                    noData + "."},
           Case{"no home", p, "", p.data, p.current, "No home folder is set; working in " + p.current + "."},
           Case{"cannot make the folder", blocked, blocked.home, blocked.data, blocked.current,
                "Could not create " + blocked.user},
       }) {
    WorkingFolder w = chooseWorkingFolder("", c.at.current, c.home, c.data);
    EXPECT_EQ(w.path, c.path) << c.what;
    // Only the start of each notice is compared, because the rest (such as the error text) is not
    // fixed.
    EXPECT_EQ(w.notice.substr(0, c.notice.size()), c.notice) << c.what;
  }
}

TEST(OwnFiles, InstalledLayoutFirstThenTheBuildFolder) {
  TempDir dir;
  const std::string bin = dir.file("usr/bin"), name = "Default_Pellumar.conf";
  fs::create_directories(bin + "/share/pellumar");
  writeFile(bin + "/share/pellumar/" + name, "");
  ShippedSearch s = findShipped(bin, kDataPlace, name);
  EXPECT_EQ(s.found, bin + "/share/pellumar/" + name);

  fs::create_directories(dir.file("usr/share/pellumar"));
  writeFile(dir.file("usr/share/pellumar/" + name), "");
  // Once both places exist, the installed ../share/pellumar next to bin wins over
  // bin/share/pellumar.
  EXPECT_EQ(findShipped(bin, kDataPlace, name).found, dir.file("usr/share/pellumar/" + name));

  s = findShipped(bin, ShippedPlace{"../libexec/pellumar", "."}, "helper");
  EXPECT_EQ(s.found, "");
  // The looked list keeps the search order, with each relative place resolved against bin and "."
  // given as bin itself.
  EXPECT_EQ(s.looked, (std::vector<std::string>{dir.file("usr/libexec/pellumar"), bin}));
}

}  // namespace
}  // namespace pellumar
