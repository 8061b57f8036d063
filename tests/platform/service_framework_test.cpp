/*
 * Tests parsing of the service's install switches, writing and removing a systemd unit in a
 * temporary folder, and a control queue passed from one thread to another.
 */
#include "service_framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "temp_dir.h"

namespace {

using platform::ParseInstallSwitches;

// A switch needs exactly one leading "-" or "/" and matches in any case; a bare word or a double
// dash is ignored, and several switches in one list combine.
TEST(ServiceFramework, RecognisesInstallSwitchesInAnyCase) {
  struct Case {
    std::vector<std::string> arguments;
    bool install, uninstall, silent;
  } cases[] = {
      {{"-install"}, true, false, false},           {{"/INSTALL"}, true, false, false},
      {{"/Install", "/silent"}, true, false, true}, {{"-UNINSTALL", "-SILENT"}, false, true, true},
      {{"install"}, false, false, false},           {{"--install"}, false, false, false},
      {{"--port", "8443"}, false, false, false},    {{}, false, false, false},
  };
  for (const auto& c : cases) {
    const auto s = ParseInstallSwitches(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(s.install, c.install) << shown;
    EXPECT_EQ(s.uninstall, c.uninstall) << shown;
    EXPECT_EQ(s.silent, c.silent) << shown;
  }
}

// Each known argument sets only its own flag: memcmp compares the whole struct with a default one
// plus that flag, so any other flag set would show. Unknown arguments return false and leave the
// struct as it was.
TEST(ServiceFramework, TakesOneSwitchAtATime) {
  struct Case {
    const char* argument;
    bool known;
    bool platform::InstallSwitches::*member;
  } cases[] = {
      {"/CHECK", true, &platform::InstallSwitches::check},
      {"-check", true, &platform::InstallSwitches::check},
      {"/Configure", true, &platform::InstallSwitches::configure},
      {"-REMOVEBROWSERPOLICY", true, &platform::InstallSwitches::remove_browser_policy},
      {"--check", false, nullptr},
      {"/CHECKS", false, nullptr},
      {"check", false, nullptr},
  };
  for (const auto& c : cases) {
    platform::InstallSwitches switches;
    EXPECT_EQ(platform::ParseInstallSwitch(c.argument, switches), c.known) << c.argument;
    platform::InstallSwitches expected;
    if (c.member != nullptr) expected.*c.member = true;
    EXPECT_EQ(std::memcmp(&switches, &expected, sizeof switches), 0) << c.argument;
  }
}

TEST(ServiceFramework, InstallsDescribesAndUninstallsASystemdUnit) {
  TempDir dir;
  const auto units = dir / "units";
  // The argument containing a blank is expected back quoted on the ExecStart line below.
  platform::InstallSystemdUnit(units, {"CorvaneSiTefService",
                                       "CorvaneSiTefService",
                                       "/opt/corvane/SvcCorvaneSiTef",
                                       {"--base-dir", "/opt/corvane data"}});
  const auto unit = units / "CorvaneSiTefService.service";
  std::string text = ReadTextFile(unit);
  EXPECT_NE(text.find("Description=CorvaneSiTefService\n"), std::string::npos);
  EXPECT_NE(text.find("ExecStart=/opt/corvane/SvcCorvaneSiTef --base-dir \"/opt/corvane data\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  // Installing also enables the unit: a symbolic link under multi-user.target.wants points at the
  // unit file.
  const auto link = units / "multi-user.target.wants" / "CorvaneSiTefService.service";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::equivalent(link, unit));

  // The new description replaces the old line rather than adding one, and its non-ASCII text is
  // kept as written.
  ASSERT_TRUE(platform::SetSystemdUnitDescription(units, "CorvaneSiTefService", "Serviço ção"));
  text = ReadTextFile(unit);
  EXPECT_NE(text.find("Description=Serviço ção\n"), std::string::npos);
  EXPECT_EQ(text.find("Description=CorvaneSiTefService"), std::string::npos);

  platform::UninstallSystemdUnit(units, "CorvaneSiTefService");
  EXPECT_FALSE(std::filesystem::exists(unit));
  // symlink_status is used because exists follows the link, and a dangling link left behind would
  // then read as absent.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  // Uninstalling an absent unit does not throw.
  EXPECT_NO_THROW(platform::UninstallSystemdUnit(units, "CorvaneSiTefService"));
}

TEST(ServiceFramework, DescriptionOfAMissingUnitWritesNothing) {
  TempDir dir;
  // Without a unit file the call returns false and creates none.
  EXPECT_FALSE(platform::SetSystemdUnitDescription(dir.path(), "CorvaneSiTefService", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "CorvaneSiTefService.service"));
}

// The producer may push before or during the Waits; Wait blocks until a control is queued and
// hands them out first in, first out.
TEST(ServiceFramework, QueuedControlsArriveInOrderAcrossThreads) {
  platform::QueuedControlSource source;
  std::thread producer([&] {
    source.Push(platform::ServiceControl::Pause);
    source.Push(platform::ServiceControl::Continue);
    source.Push(platform::ServiceControl::Stop);
  });
  EXPECT_EQ(source.Wait(), platform::ServiceControl::Pause);
  EXPECT_EQ(source.Wait(), platform::ServiceControl::Continue);
  EXPECT_EQ(source.Wait(), platform::ServiceControl::Stop);
  producer.join();
}

}  // namespace
