// Sales through the running service while its disk, its library or its process fail: the log
// folder or the backup folder refusing writes (read-only or full), the library removed while the
// service runs, the process killed during the card wait or between the confirmation of a payment
// and the removal of its backup. The stand-in library's journal shows the fate of every library
// transaction, and strace the system calls that keep a backup file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "cashier.h"
#include "failing_writes.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"
#include "test_certificates.h"

namespace {

const std::string kApprovedMessage =
    R"("status":"approved","message":"Transa\u00E7\u00E3o TEF conclu\u00EDda com sucesso.")";
const std::string kNotMade =
    R"({"type":"confirmation","message":"Transa\u00E7\u00E3o \"TEF\" n\u00E3o efetuada.","options":["Ok"],"can_cancel":false})";

bool Contains(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& message : messages) {
    if (message.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += message + "\n";
  return text;
}

// strace following every thread of process `pid`, writing the calls that change files, with the
// paths of their descriptors, to `output`. Stopped (and waited for) when destroyed.
class Strace {
 public:
  Strace(pid_t pid, const std::filesystem::path& output) {
    const std::string target = std::to_string(pid);
    const std::string file = output.string();
    std::vector<const char*> arguments = {
        "strace",
        "-f",
        "-qq",
        "-y",
        "-p",
        target.c_str(),
        "-o",
        file.c_str(),
        "-e",
        "trace=open,openat,write,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat",
        nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, "strace", &actions, nullptr,
                                    const_cast<char* const*>(arguments.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
  }
  ~Strace() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Strace(const Strace&) = delete;
  Strace& operator=(const Strace&) = delete;

  // True once every thread of `pid` is traced (by strace or anything else).
  static bool Traces(pid_t pid) {
    std::error_code error;
    int threads = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("TracerPid:", 0) == 0 && std::atoi(line.c_str() + 10) == 0) return false;
      }
      ++threads;
    }
    return threads > 0;
  }

 private:
  pid_t pid_ = -1;
};

// A sales back end over HTTPS that the services trust, and the stand-in library's journal.
class Faults : public ::testing::Test {
 protected:
  Faults()
      : back_end_(MakeCertificates(dir_.path()) / "server_cert.pem", dir_ / "server_key.pem") {}

  static std::filesystem::path MakeCertificates(const std::filesystem::path& folder) {
    WriteTestCertificates(folder);
    return folder;
  }

  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> environment = {"CORVANE_CA_BUNDLE=" + (dir_ / "ca_cert.pem").string(),
                                            "CLISITEF_SIM_JOURNAL=" + Journal().string()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }
  std::filesystem::path Journal() const { return dir_ / "journal.txt"; }
  JournalTally Tally() const {
    return std::filesystem::exists(Journal()) ? TallyJournal(ReadTextFile(Journal()))
                                              : JournalTally{};
  }

  // A new connection with a session of sale `sale_id` whose callbacks go to the back end.
  std::unique_ptr<WebSocketTestClient> Cashier(RunningService& service, std::string& session,
                                               int sale_id = 15) {
    auto client = service.Connect();
    json::Object claims = SessionClaims(back_end_.BaseUrl() + "/api");
    claims.Remove("sale_id");
    claims.Add("sale_id", sale_id);
    session = OpenSession(*client, SessionToken(claims));
    return client;
  }

  // A credit sale of 12,50 on a new connection: every message up to its result or error.
  std::vector<std::string> Sale(RunningService& service) {
    std::string session;
    auto client = Cashier(service, session);
    client->SendText(PaymentRequest(session, "3", "12,50"));
    std::vector<std::string> messages = AnswerPrompts(*client, {"result", "error"});
    // And whatever follows it, to the operation's end.
    for (std::string& after : RepliesBeforeMarker(*client)) messages.push_back(std::move(after));
    return messages;
  }

  // True once no backup file is left: the files of a confirmed payment go after its report.
  static bool NoBackupLeft(const std::filesystem::path& base) {
    return Eventually([&] { return BackupFiles(base).empty(); });
  }

  // Every line under the log folder, file by file in name order (a full disk may leave a file
  // created but empty).
  static std::string Logs(const std::filesystem::path& base) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base / "Log")) {
      if (entry.is_regular_file() && entry.file_size() > 0) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files) text += file.string() + ":\n" + ReadTextFile(file);
    return text;
  }

  static std::vector<std::string> BackupFiles(const std::filesystem::path& base) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
      if (entry.path().extension() == ".tef" || entry.path().extension() == ".tmp") {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  TempDir dir_;
  MockBackEnd back_end_;
};

TEST_F(Faults, AnUnwritableLogFolderLosesLogLinesButNoSale) {
  SKIP_FOR_THE_WINDOWS_BUILD("failing writes are preloaded into a Linux process");
  for (const std::string error : {"EROFS", "ENOSPC"}) {
    SCOPED_TRACE(error);
    std::filesystem::remove(Journal());
    // The folder exists, as after earlier runs, and refuses every write from the start.
    RunningService service({.environment = Environment()});
    service.Restart(Environment(FailingWritesUnder(service.BaseDir() / "Log", error)));
    const std::string logs_before = Logs(service.BaseDir());

    back_end_.Script({201, "Created", R"({"data":4711})"});
    const std::vector<std::string> messages = Sale(service);
    EXPECT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);
    const JournalTally tally = Tally();
    EXPECT_EQ(tally.confirmed, 1) << tally;
    EXPECT_EQ(tally.left_open + tally.undone + tally.stray, 0) << tally;
    EXPECT_TRUE(NoBackupLeft(service.BaseDir())) << BackupFiles(service.BaseDir()).size();
    // Nothing reached the service's log or the engine's, and the service goes on answering.
    EXPECT_EQ(Logs(service.BaseDir()), logs_before);
    EXPECT_EQ(MessageType(service.Exchange(VersionRequest()).at(0)), "version");
  }
}

// A full disk: the backup of the approved payment cannot be written, so the payment is undone.
TEST_F(Faults, APaymentWhoseBackupCannotBeWrittenIsUndoneAndNotReportedApproved) {
  SKIP_FOR_THE_WINDOWS_BUILD("failing writes are preloaded into a Linux process");
  RunningService service({.environment = Environment()});
  const std::filesystem::path backup_folder = service.BaseDir() / "TEF";
  std::filesystem::create_directories(backup_folder);
  // Only the backups: the file naming the started function is written before the library is
  // asked, so a disk full from the start never gets that far.
  service.Restart(Environment(FailingWritesUnder(backup_folder, "ENOSPC", ".tef")));
  const size_t reported = back_end_.Requests().size();

  const std::vector<std::string> messages = Sale(service);
  // The library's approval was undone and the cashier told so; the sale ends in an error that
  // names the file, then the failure result, never an approved result, and the back end hears
  // nothing.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_FALSE(Contains(messages, kApprovedMessage)) << Joined(messages);
  EXPECT_FALSE(Contains(messages, R"("type":"receipt")")) << Joined(messages);
  EXPECT_TRUE(Contains(messages, kNotMade)) << Joined(messages);
  const std::string& error = messages[messages.size() - 2];
  const std::string expected_error = R"({"type":"error","message":"Erro ao gravar o arquivo:\r\n)";
  EXPECT_EQ(error.substr(0, expected_error.size()), expected_error) << error;
  EXPECT_NE(error.find("YrCliSiTef_CliSiTef_001.tef"), std::string::npos) << error;
  EXPECT_EQ(messages.back(),
            R"({"type":"result","status":"unauthorized","message":"Transa\u00E7\u00E3o TEF )"
            R"(n\u00E3o realizada."})");
  EXPECT_EQ(back_end_.Requests().size(), reported);
  JournalTally tally = Tally();
  EXPECT_EQ(tally.approved, 1) << tally;
  EXPECT_EQ(tally.undone, 1) << tally;
  EXPECT_EQ(tally.confirmed + tally.left_open + tally.stray, 0) << tally;
  EXPECT_TRUE(NoBackupLeft(service.BaseDir())) << BackupFiles(service.BaseDir()).size();

  // Once the disk takes writes again, the next sale is approved and confirmed.
  service.Restart(Environment());
  back_end_.Script({201, "Created", R"({"data":4712})"});
  const std::vector<std::string> next = Sale(service);
  EXPECT_TRUE(Contains(next, kApprovedMessage)) << Joined(next);
  tally = Tally();
  EXPECT_EQ(tally.confirmed, 1) << tally;
  EXPECT_EQ(tally.left_open + tally.stray, 0) << tally;
  EXPECT_TRUE(NoBackupLeft(service.BaseDir())) << BackupFiles(service.BaseDir()).size();
  EXPECT_EQ(back_end_.WaitForRequests(reported + 1).size(), reported + 1);
}

// A TEF folder on a disk remounted read-only, with a confirmed payment's backup left in it: across
// three starts every TEF request is refused before the library is asked anything, and the leftover
// is neither reported nor posted (its file could not be removed, so each start would post it
// again); once the folder takes writes, it is reported and posted once.
TEST_F(Faults, AReadOnlyTefFolderRefusesEveryOperationAndPostsNothingTwice) {
  SKIP_FOR_THE_WINDOWS_BUILD("failing writes are preloaded into a Linux process");
  RunningService service({.environment = Environment()});
  const std::filesystem::path backup_folder = service.BaseDir() / "TEF";
  std::filesystem::create_directories(backup_folder);
  WriteTextFile(
      backup_folder / "YrCliSiTef_CliSiTef_001.tef",
      "100-000 = 0200\r\n105-000 = 20261201100000\r\n121-000 = VIA CLIENTE\r\n"
      "133-000 = 000777\r\n134-000 = 000777\r\n135-000 = 654321\r\n899-001 = S\r\n899-002 = 02\r\n"
      "899-005 = 77\r\n899-100 = CRT\r\n899-101 = 77\r\n899-102 = 77\r\n"
      "899-103 = 1250\r\n");
  const size_t posted_before = back_end_.Requests().size();
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    service.Restart(Environment(FailingWritesUnder(backup_folder, "EROFS")));
    const std::vector<std::string> messages = Sale(service);
    ASSERT_EQ(messages.size(), 1u) << Joined(messages);
    EXPECT_EQ(messages[0].rfind(R"({"type":"error","message":"A pasta TEF n\u00E3o aceita )"
                                R"(grava\u00E7\u00E3o; nenhuma opera\u00E7\u00E3o TEF )",
                                0),
              0u)
        << messages[0];
    EXPECT_EQ(Tally().started, 0);
    EXPECT_EQ(back_end_.Requests().size(), posted_before);
  }
  EXPECT_NE(service.ServiceLog().find("Opera\xC3\xA7\xC3\xA3o TEF recusada: a pasta TEF"),
            std::string::npos);

  service.Restart(Environment());
  back_end_.Script({201, "Created", R"({"data":4713})"});
  std::string session;
  auto client = Cashier(service, session);
  client->SendText(PaymentRequest(session, "3", "12,50"));
  // The recovered payment's result first, then the sale's own.
  const std::string recovered = AnswerPrompts(*client, {"result", "error"}).back();
  EXPECT_NE(recovered.find(R"("nsu_code":"000777")"), std::string::npos) << recovered;
  const std::string own = AnswerPrompts(*client, {"result", "error"}).back();
  EXPECT_NE(own.find(kApprovedMessage), std::string::npos) << own;
  AwaitOperationEnd(*client);
  const std::vector<MockRequest> posts = back_end_.WaitForRequests(posted_before + 2);
  ASSERT_EQ(posts.size(), posted_before + 2);
  EXPECT_NE(posts[posted_before].body.find(R"("nsu_code":"000777")"), std::string::npos);
  EXPECT_EQ(posts[posted_before + 1].body.find(R"("nsu_code":"000777")"), std::string::npos);
  EXPECT_TRUE(NoBackupLeft(service.BaseDir()));
}

TEST_F(Faults, TheLibraryRemovedWhileTheServiceRuns) {
  RunningService service({.environment = Environment()});
  back_end_.Script({201, "Created", R"({"data":1})"});
  std::vector<std::string> messages = Sale(service);
  ASSERT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);

  // The library the service has loaded stays loaded: the next sale still goes through.
  const std::filesystem::path library = service.BaseDir() / "dll" / "CliSiTef32I.dll";
  const std::filesystem::path aside = service.BaseDir() / "CliSiTef32I.dll.aside";
  std::filesystem::rename(library, aside);
  back_end_.Script({201, "Created", R"({"data":2})"});
  messages = Sale(service);
  EXPECT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);
  // Its version is read from the file, which is gone.
  EXPECT_EQ(
      service.Exchange(R"({"route":"/version","type":"version","category":"clisitef_dll"})"),
      std::vector<std::string>{
          R"({"type":"version","category":"clisitef_dll","version":"Vers\u00E3o n\u00E3o encontrada"})"});

  // Started again without it, the service runs and refuses sales with an error.
  service.Restart(Environment());
  messages = Sale(service);
  EXPECT_EQ(messages, std::vector<std::string>{
                          R"({"type":"error","message":"Erro ao conectar com servidor TEF"})"});
  EXPECT_EQ(MessageType(service.Exchange(VersionRequest()).at(0)), "version");

  // With the library back in place the next sale goes through, without a restart.
  std::filesystem::rename(aside, library);
  back_end_.Script({201, "Created", R"({"data":3})"});
  messages = Sale(service);
  EXPECT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);
  const JournalTally tally = Tally();
  EXPECT_EQ(tally.confirmed, 3) << tally;
  EXPECT_EQ(tally.left_open + tally.undone + tally.stray, 0) << tally;
}

TEST_F(Faults, AKillAfterTheConfirmationIsRecoveredWithoutASecondConfirmation) {
  SKIP_FOR_THE_WINDOWS_BUILD("the kill is preloaded into a Linux process");
  struct Case {
    std::string name;
    std::vector<std::string> kill_at;  // settings of the kill_after_rename library
    bool result_reached_the_browser;
  } cases[] = {
      // The backup is rewritten with its confirmation mark just after the library confirmed;
      // the service dies before it reports the payment.
      {"after the confirmation mark",
       {"CORVANE_KILL_AFTER_RENAME_TO=.tef", "CORVANE_KILL_AFTER_RENAME_COUNT=2"},
       false},
      // The library confirmed; the service dies as it removes the file naming the started
      // function, which a power cut may also bring back (its removal is not synced on its own):
      // the start-up finds the function's backup beside it and undoes nothing.
      {"before the started function's file is removed",
       {"CORVANE_KILL_BEFORE_UNLINK_OF=_iniciada.txt"},
       false},
      // The payment was confirmed and reported; the service dies as it removes the backup.
      {"before the backup is removed", {"CORVANE_KILL_BEFORE_UNLINK_OF=.tef"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Journal());
    const size_t before = back_end_.Requests().size();
    std::vector<std::string> crashing = Environment(Preloading(KILL_AFTER_RENAME_LIBRARY));
    crashing.insert(crashing.end(), c.kill_at.begin(), c.kill_at.end());
    RunningService service({.environment = crashing});

    std::string session;
    auto client = Cashier(service, session);
    back_end_.Script({201, "Created", R"({"data":4711})"});
    client->SendText(PaymentRequest(session, "3", "12,50"));
    std::vector<std::string> seen;
    try {
      seen = AnswerPrompts(*client, {"result", "error"});
    } catch (const std::runtime_error&) {
      // The connection ended with the process.
    }
    EXPECT_EQ(service.Process().WaitForExit(), 128 + SIGKILL);
    EXPECT_EQ(!seen.empty() && seen.back().find(kApprovedMessage) != std::string::npos,
              c.result_reached_the_browser)
        << Joined(seen);
    const size_t reported = back_end_.Requests().size();
    EXPECT_EQ(reported - before, c.result_reached_the_browser ? 1u : 0u);
    JournalTally tally = Tally();
    EXPECT_EQ(tally.confirmed, 1) << tally;
    ASSERT_EQ(BackupFiles(service.BaseDir()).size(), 1u);

    // Starting the library again recovers the payment: reported (again, when the first report
    // went out before the crash: the back end knows it by its NSU), never confirmed twice.
    service.Restart(Environment());
    back_end_.Script({201, "Created", R"({"data":4712})"});
    client = Cashier(service, session, 16);
    client->SendText(R"({"route":"/initialize","type":"initialize","session_uuid":")" + session +
                     "\"}");
    const std::vector<std::string> recovered = AnswerPrompts(*client, {"initialize", "error"});
    EXPECT_EQ(MessageType(recovered.back()), "initialize") << Joined(recovered);
    EXPECT_TRUE(Contains(recovered, kApprovedMessage)) << Joined(recovered);
    const std::vector<MockRequest> posts = back_end_.WaitForRequests(reported + 1);
    EXPECT_EQ(posts.size(), reported + 1);
    if (c.result_reached_the_browser && posts.size() == reported + 1) {
      // Posted twice: both under the payment's own NSU and sale (the recovery ran under sale 16),
      // so the back end can drop the second.
      const auto entry_of = [](const MockRequest& post) {
        const auto body = json::ParseObject(post.body);
        const json::Value* data = body ? body->Find("transaction_data") : nullptr;
        const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
        return entries != nullptr && entries->Size() == 1 ? *(*entries)[0].AsObject()
                                                          : json::Object();
      };
      const json::Object first = entry_of(posts[reported - 1]);
      const json::Object again = entry_of(posts[reported]);
      ASSERT_NE(first.Find("nsu_code"), nullptr) << posts[reported - 1].body;
      ASSERT_NE(again.Find("nsu_code"), nullptr) << posts[reported].body;
      EXPECT_EQ(again.Find("nsu_code")->Text(), first.Find("nsu_code")->Text());
      EXPECT_FALSE(first.Find("nsu_code")->Text().empty());
      EXPECT_EQ(again.Find("sale_id")->ToString(), "15");
      EXPECT_EQ(first.Find("sale_id")->ToString(), "15");
      EXPECT_EQ(posts[reported].Header("Idempotency-Key"),
                posts[reported - 1].Header("Idempotency-Key"));
      EXPECT_FALSE(posts[reported].Header("Idempotency-Key").empty());
    }
    EXPECT_TRUE(NoBackupLeft(service.BaseDir())) << BackupFiles(service.BaseDir()).size();
    tally = Tally();
    EXPECT_EQ(tally.confirmed, 1) << tally;
    EXPECT_EQ(tally.undone + tally.stray, 0) << tally;

    // The page of sale 15, reloaded, learns the recovered payment's result; sale 16's has none.
    const auto approved = std::find_if(recovered.begin(), recovered.end(), [](const auto& m) {
      return m.find(kApprovedMessage) != std::string::npos;
    });
    ASSERT_NE(approved, recovered.end());
    for (const int sale : {15, 16}) {
      std::string reloaded;
      auto page = Cashier(service, reloaded, sale);
      page->SendText(R"({"route":"/transaction/status","type":"status","session_uuid":")" +
                     reloaded + "\"}");
      EXPECT_EQ(page->ReadText(), R"({"type":"transaction_status","sale_id":)" +
                                      std::to_string(sale) + R"(,"running":false,"results":[)" +
                                      (sale == 15 ? *approved : "") + "]}");
    }
  }
}

TEST_F(Faults, AKillDuringTheCardWaitLeavesNothingToRecover) {
  RunningService service({.environment = Environment()});
  std::string session;
  auto client = Cashier(service, session);
  client->SendText(PaymentRequest(session, "3", "12,50"));
  AnswerPrompts(*client, {"can_cancel"});
  service.Process().Signal(SIGKILL);
  EXPECT_EQ(service.Process().WaitForExit(), 128 + SIGKILL);
  EXPECT_EQ(BackupFiles(service.BaseDir()), std::vector<std::string>{});

  // Nothing was approved, so nothing is recovered or reported; the next sale goes through.
  service.Restart(Environment());
  back_end_.Script({201, "Created", R"({"data":4711})"});
  const std::vector<std::string> messages = Sale(service);
  EXPECT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);
  EXPECT_EQ(back_end_.Requests().size(), 1u);
  const JournalTally tally = Tally();
  EXPECT_EQ(tally.started, 2) << tally;
  EXPECT_EQ(tally.approved, 1) << tally;
  EXPECT_EQ(tally.confirmed, 1) << tally;
  EXPECT_EQ(tally.left_open + tally.undone + tally.stray, 0) << tally;
}

TEST_F(Faults, TheBackupIsWrittenSyncedRenamedAndItsFolderSynced) {
  SKIP_FOR_THE_WINDOWS_BUILD("the calls are Linux system calls");
  // scripts/test runs where scripts/setup installed strace and says so: there a missing or
  // powerless strace fails the test rather than skipping the one check of the backup's calls.
  const bool required = std::getenv("CORVANE_STRACE_REQUIRED") != nullptr;
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    if (required) FAIL() << "strace is not installed";
    GTEST_SKIP() << "strace is not installed";
  }
  RunningService service({.environment = Environment()});
  const std::filesystem::path calls = dir_ / "strace.txt";
  std::vector<std::string> messages;
  {
    Strace strace(service.Process().pid(), calls);
    if (!Eventually([&] { return Strace::Traces(service.Process().pid()); },
                    std::chrono::seconds(10))) {
      if (required) FAIL() << "strace cannot trace the service here";
      GTEST_SKIP() << "strace cannot trace the service here";
    }
    back_end_.Script({201, "Created", R"({"data":4711})"});
    messages = Sale(service);
    EXPECT_TRUE(NoBackupLeft(service.BaseDir()));
  }
  ASSERT_NE(messages.back().find(kApprovedMessage), std::string::npos) << Joined(messages);

  // The calls on the backup file and its folder, in order, one word each.
  const auto literal = [](const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
  };
  const std::string folder = literal((service.BaseDir() / "TEF").string());
  const std::string file = folder + "/YrCliSiTef_CliSiTef_001" + literal(".tef");
  const std::string started = folder + "/YrCliSiTef_CliSiTef_iniciada" + literal(".txt");
  const std::vector<std::pair<std::regex, std::string>> kinds = {
      {std::regex(R"(\bwrite\(\d+<)" + started + R"(\.tmp>)"), "started: write"},
      {std::regex(R"(\bfsync\(\d+<)" + started + R"(\.tmp>)"), "started: fsync"},
      {std::regex(R"(\brename(at2?)?\(.*")" + started + R"(\.tmp", .*")" + started + "\""),
       "started: rename"},
      {std::regex(R"(\bunlink(at)?\(.*")" + started + "\""), "started: unlink"},
      {std::regex(R"(\bwrite\(\d+<)" + file + R"(\.tmp>)"), "write"},
      {std::regex(R"(\bfsync\(\d+<)" + file + R"(\.tmp>)"), "fsync(file)"},
      {std::regex(R"(\brename(at2?)?\(.*")" + file + R"(\.tmp", .*")" + file + "\""), "rename"},
      {std::regex(R"(\bfsync\(\d+<)" + folder + ">"), "fsync(folder)"},
      {std::regex(R"(\bunlink(at)?\(.*")" + file + "\""), "unlink"},
  };
  std::vector<std::string> order;
  std::string excerpt;
  std::istringstream lines(ReadTextFile(calls));
  for (std::string line; std::getline(lines, line);) {
    for (const auto& [pattern, kind] : kinds) {
      if (std::regex_search(line, pattern)) {
        order.push_back(kind);
        excerpt += line.substr(0, 200) + "\n";
      }
    }
  }
  std::cout << "[strace] the backup file's calls during an approved sale:\n" << excerpt;
  // The file naming the started function first, the same way; then the backup written whole
  // under a temporary name, synced, renamed into place, the folder synced; the started function's
  // file removed once the library confirmed, its folder synced only by the backup's next write
  // (left behind, it names a function the library has settled); the backup again with the
  // confirmation mark; then removed, and the folder synced.
  EXPECT_EQ(order,
            (std::vector<std::string>{"started: write", "started: fsync", "started: rename",
                                      "fsync(folder)", "write", "fsync(file)", "rename",
                                      "fsync(folder)", "started: unlink", "write", "fsync(file)",
                                      "rename", "fsync(folder)", "unlink", "fsync(folder)"}))
      << excerpt;
}

}  // namespace
