// [log] retention_days through the running service: what its start leaves of a base folder that
// holds years of logs, and of everything else.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "date_time.h"
#include "files.h"
#include "running_service.h"
#include "service_log.h"
#include "tef_log.h"
#include "test_certificates.h"

namespace {

std::string Text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Every file and folder under `folder`, as "a/b" paths.
std::set<std::string> Tree(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(Text(entry.path().lexically_relative(folder)));
  }
  return names;
}

// A file written at 10:00 on that day, as its name says or not.
void PutLog(const std::filesystem::path& path, platform::TDateTime written) {
  WriteTextFile(path, "[01/01/2020 10:00:00] linha\r\n");
  platform::DateTimeParts at = platform::DecodeDateTime(written);
  at.hour = 10;
  std::filesystem::last_write_time(path,
                                   std::chrono::file_clock::from_sys(platform::LocalToUtc(at)));
}

TEST(LogRetentionEndToEnd, TheServicesStartDeletesItsExpiredLogsAndNothingElse) {
  TempDir dir;
  const auto base = dir.path();
  const auto log = base / "Log";
  WriteTestCertificates(base / "Certificado");
  WriteTextFile(base / "SvcCorvaneSiTef.ini", "[log]\r\nretention_days=30\r\n");
  const auto settings = platform::RegionalSettings::Brazilian();
  const platform::TDateTime today =
      std::floor(platform::ToLocalDateTime(std::chrono::system_clock::now()));
  const platform::TDateTime recent = today - 5;
  const platform::TDateTime old = platform::EncodeDateTime({2020, 3, 15});

  // Expired: two months of logs, one of them with a note of a person's beside them.
  const std::set<std::string> expired = {"Março-2020",
                                         "Março-2020/CorvaneSiTefService 15-03-2020.log",
                                         "Março-2020/CorvaneSiTefService 16-03-2020.log",
                                         "03-2020",
                                         "03-2020/TEF-15-03-2020.log",
                                         "Abril-2020/CorvaneSiTefService 01-04-2020.log",
                                         "04-2020/TEF-01-04-2020.log"};
  // Kept: within the 30 days, of other names, in folders of other names or directly in "Log".
  const std::set<std::string> kept = {Text(ServiceLogRelativePath(recent, settings).parent_path()),
                                      Text(ServiceLogRelativePath(recent, settings)),
                                      Text(TefLogRelativePath(recent, settings).parent_path()),
                                      Text(TefLogRelativePath(recent, settings)),
                                      "Abril-2020",
                                      "Abril-2020/leia-me.txt",
                                      "04-2020",
                                      "04-2020/TEF-01-04-2020.log.bak",
                                      "Antigos",
                                      "Antigos/CorvaneSiTefService 15-03-2020.log",
                                      "CorvaneSiTefService 15-03-2020.log"};
  for (const auto& name : expired) {
    if (name.find(".log") != std::string::npos) PutLog(log / platform::Utf8Path(name), old);
  }
  for (const auto& name : kept) {
    if (name.find('.') == std::string::npos) continue;
    // Written long ago: the name's day decides.
    PutLog(log / platform::Utf8Path(name), old);
  }
  // Outside "Log", named as a TEF log.
  PutLog(base / "TEF" / "TEF-15-03-2020.log", old);

  ListeningService service = StartListeningService({"--base-dir", Text(base)}, base);
  const std::string service_log = ReadServiceLog(base);
  service.process->RequestStop();
  EXPECT_EQ(service.process->WaitForExit(), 0);

  // What the service writes of today, its log and the engine's month folder, aside.
  const auto own = [&](const std::string& name) {
    for (const auto& today_folder : {ServiceLogRelativePath(today, settings).parent_path(),
                                     TefLogRelativePath(today, settings).parent_path()}) {
      const std::string folder = Text(today_folder);
      if (name == folder || name.rfind(folder + "/", 0) == 0) return !kept.contains(name);
    }
    return false;
  };
  std::set<std::string> left;
  for (const auto& name : Tree(log)) {
    if (!own(name)) left.insert(name);
  }
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(std::filesystem::exists(base / "TEF" / "TEF-15-03-2020.log"));
  EXPECT_TRUE(std::filesystem::exists(base / "SvcCorvaneSiTef.ini"));
  EXPECT_TRUE(std::filesystem::exists(base / "Certificado" / "server_cert.pem"));
  EXPECT_NE(service_log.find("] Logs antigos apagados ([log] retention_days=30): 5 arquivos, "
                             "2 pastas.\r\n"),
            std::string::npos)
      << service_log;
}

}  // namespace
