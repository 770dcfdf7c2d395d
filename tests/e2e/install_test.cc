// End-to-end tests of the install: `cmake --install` of this build into a fresh prefix gives the
// binary, the client script and a systemd unit that names the installed binary, and the unit
// passes `systemd-analyze verify` (skipped where systemd-analyze is not installed).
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

  testing::TempDir dir;
};

TEST_F(InstallTest, PutsTheBinaryTheClientAndTheUnitUnderThePrefix) {
  EXPECT_TRUE(isExecutableFile(prefix() + "/bin/lomvar"));
  EXPECT_EQ(testing::readFile(prefix() + "/bin/lomvar"), testing::readFile(LOMVAR_BINARY));
  EXPECT_TRUE(isExecutableFile(prefix() + "/bin/lomvar-event"));
  EXPECT_EQ(testing::readFile(prefix() + "/bin/lomvar-event"),
            testing::readFile(std::string(LOMVAR_SOURCE_DIR) + "/scripts/lomvar-event"));
  EXPECT_NE(testing::readFile(prefix() + "/share/doc/lomvar/README.md"), "");

  const std::string unit = testing::readFile(unitPath());
  ASSERT_NE(unit, "");
  std::vector<std::string> execStart;
  for (const std::string& line : testing::lines(unit)) {
    if (line.rfind("ExecStart=", 0) == 0) execStart.push_back(line);
  }
  EXPECT_EQ(execStart, std::vector<std::string>{"ExecStart=" + prefix() +
                                                "/bin/lomvar -eventlog %S/lomvar/eventlog"});
  EXPECT_EQ(unit.find("@LOMVAR_"), std::string::npos) << "a placeholder is left in the unit";
}

TEST_F(InstallTest, UnitPassesSystemdVerify) {
  const std::string analyze = findOnPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  ChildProcess verify({analyze, "verify", "--man=no", unitPath()});
  ASSERT_TRUE(verify.wait(60000));
  EXPECT_EQ(verify.exitCode(), 0) << verify.stderrText();
  // Unknown keys and bad values are warnings that name the unit's file; other units of the host
  // may be reported too and are not this test's business.
  for (const std::string& line : testing::lines(verify.stderrText())) {
    EXPECT_EQ(line.find("lomvar"), std::string::npos) << line;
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
