// End-to-end tests of the install: `cmake --install` of this build into a fresh prefix gives the
// three binaries (the service, the report tool and the client), the manual pages and two systemd
// units (the system's and a user's) that name the installed binary, and the units pass
// `systemd-analyze verify` (skipped where systemd-analyze is not installed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::findOnPath;

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// The ExecStart lines of the unit text.
std::vector<std::string> execStarts(const std::string& unit) {
  std::vector<std::string> out;
  for (const std::string& line : testing::lines(unit)) {
    if (line.rfind("ExecStart=", 0) == 0) out.push_back(line);
  }
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess install(
        {LOMVAR_CMAKE_COMMAND, "--install", LOMVAR_BUILD_DIR, "--prefix", prefix()});
    ASSERT_TRUE(install.wait(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.stderrText();
  }

  std::string prefix() const { return dir.file("prefix"); }
  std::string unitPath() const { return prefix() + "/lib/systemd/system/lomvar.service"; }
  std::string userUnitPath() const { return prefix() + "/lib/systemd/user/lomvar.service"; }

  testing::TempDir dir;
};

TEST_F(InstallTest, PutsTheBinariesAndTheUnitUnderThePrefix) {
  EXPECT_TRUE(isExecutableFile(prefix() + "/bin/lomvar"));
  EXPECT_EQ(testing::readFile(prefix() + "/bin/lomvar"), testing::readFile(LOMVAR_BINARY));
  EXPECT_TRUE(isExecutableFile(prefix() + "/bin/lomvar-event"));
  EXPECT_EQ(testing::readFile(prefix() + "/bin/lomvar-event"),
            testing::readFile(LOMVAR_EVENT_BINARY));
  // The installed client runs on its own, from anywhere.
  const testing::ProgramRun help = testing::runProgram({prefix() + "/bin/lomvar-event", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 50), "Usage: lomvar-event [-u URL] [-n] [--] TAG [TIME]\n");
  EXPECT_NE(testing::readFile(prefix() + "/share/doc/lomvar/README.md"), "");

  const std::string unit = testing::readFile(unitPath());
  ASSERT_NE(unit, "");
  EXPECT_EQ(execStarts(unit), std::vector<std::string>{"ExecStart=" + prefix() +
                                                       "/bin/lomvar -eventlog %S/lomvar/eventlog"});
  EXPECT_EQ(unit.find("@LOMVAR_"), std::string::npos) << "a placeholder is left in the unit";
}

// The user unit makes the event log's directory (the service never does) under
// $XDG_STATE_HOME, else ~/.local/state, and runs the installed binary on the file there.
TEST_F(InstallTest, TheUserUnitKeepsTheEventLogInTheUsersStateDirectory) {
  const std::string unit = testing::readFile(userUnitPath());
  ASSERT_NE(unit, "");
  EXPECT_EQ(unit.find("@LOMVAR_"), std::string::npos) << "a placeholder is left in the unit";
  EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos);
  const std::string state = "$${XDG_STATE_HOME:-$$HOME/.local/state}/lomvar";
  EXPECT_NE(unit.find("\nExecStartPre=/bin/sh -c 'mkdir -p -m 0700 \"" + state + "\"'\n"),
            std::string::npos);
  EXPECT_EQ(execStarts(unit),
            std::vector<std::string>{"ExecStart=/bin/sh -c 'exec \"$$0\" -eventlog \"" + state +
                                     "/eventlog\"' " + prefix() + "/bin/lomvar"});

  // The commands as systemd hands them to the shell ("$$" is a "$"), run as the unit runs them.
  const auto unescaped = [](std::string text) {
    for (std::size_t at = text.find("$$"); at != std::string::npos; at = text.find("$$", at + 1)) {
      text.erase(at, 1);
    }
    return text;
  };
  const std::string home = dir.file("home");
  std::filesystem::create_directories(home);
  for (const std::string& xdg : {std::string(), dir.file("xdg-state")}) {
    SCOPED_TRACE(xdg);
    const std::string expected = (xdg.empty() ? home + "/.local/state" : xdg) + "/lomvar";
    const std::vector<std::string> env{"HOME=" + home, "XDG_STATE_HOME=" + xdg};
    const testing::ProgramRun mkdir = testing::runProgram(
        {"/bin/sh", "-c", unescaped("mkdir -p -m 0700 \"" + state + "\"")}, env);
    EXPECT_EQ(mkdir.status, 0) << mkdir.err;
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0) << expected;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const testing::ProgramRun start = testing::runProgram(
        {"/bin/sh", "-c", unescaped("exec echo \"$$0\" -eventlog \"" + state + "/eventlog\""),
         prefix() + "/bin/lomvar"},
        env);
    EXPECT_EQ(start.out, prefix() + "/bin/lomvar -eventlog " + expected + "/eventlog\n");
  }
}

TEST_F(InstallTest, TheManualPagesAreInstalled) {
  for (const char* page : {"lomvar", "lomvar-report", "lomvar-event"}) {
    SCOPED_TRACE(page);
    const std::string path = prefix() + "/share/man/man1/" + page + ".1";
    EXPECT_EQ(testing::readFile(path),
              testing::readFile(std::string(LOMVAR_SOURCE_DIR) + "/man/" + page + ".1"));
    const std::string groff = findOnPath("groff");
    if (groff.empty()) continue;
    // -ww: every warning; -z: no output. A macro misspelt or a request groff does not know is a
    // warning.
    const testing::ProgramRun run = testing::runProgram({groff, "-man", "-ww", "-z", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(InstallTest, UnitsPassSystemdVerify) {
  const std::string analyze = findOnPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  // A user manager's verify needs a runtime directory of its own, which a test has none of.
  const std::string runtime = dir.file("runtime");
  std::filesystem::create_directories(runtime);
  const struct {
    std::string unit;
    std::vector<std::string> args;
  } units[] = {
      {unitPath(), {analyze, "verify", "--man=no", unitPath()}},
      {userUnitPath(), {analyze, "--user", "verify", "--man=no", userUnitPath()}},
  };
  for (const auto& u : units) {
    SCOPED_TRACE(u.unit);
    const testing::ProgramRun verify = testing::runProgram(u.args, {"XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // Unknown keys and bad values are warnings that name the unit's file; other units of the host
    // may be reported too and are not this test's business.
    for (const std::string& line : testing::lines(verify.err)) {
      EXPECT_EQ(line.find("lomvar"), std::string::npos) << line;
    }
  }
}

// Every relative link in the installed documentation leads to an installed file.
TEST_F(InstallTest, TheInstalledDocsLinkOnlyToInstalledFiles) {
  const std::filesystem::path docs = prefix() + "/share/doc/lomvar";
  static const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
  int links = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(docs)) {
    if (entry.path().extension() != ".md") continue;
    const std::string text = testing::readFile(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
      ++links;
      const std::filesystem::path target = entry.path().parent_path() / (*m)[1].str();
      EXPECT_TRUE(std::filesystem::is_regular_file(target))
          << entry.path() << " links to " << (*m)[1] << ", which is not installed";
    }
  }
  EXPECT_GT(links, 0);
}

}  // namespace
}  // namespace lomvar
