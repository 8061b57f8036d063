// A stand-in for a TEF manager that talks through files, for the engine's tests. It watches the
// request file, acknowledges each new request with a status file and, for the operations that
// have one, writes a response file. What it answers follows a script: one step per line,
//
//   HEADER ACTION [OPTION]...
//
// HEADER is an operation code (ATV, ADM, CRT, CHQ, CNC, CNF, NCN) or "*"; a request takes the
// first unused step of its operation code. A request without a step is approved. ACTION is
// "approve" (status 0 with a receipt of two lines), "refuse" (status 05, an operator text),
// "ff" (status FF) or "silent" (no status, no response). ATV, CNF and NCN get a status only.
// OPTIONs:
//   status-after=NAME        acknowledge only once the file NAME exists beside the script
//   response-after=NAME      answer only once NAME exists
//   status-id=N              acknowledge with identifier N instead of the request's
//   stale-response-id=N      first answer with identifier N, and once that file has been
//                            deleted, with the request's
//   slow                     write each file in two halves with a pause between them
//   KKK-SSS=VALUE            a line of the response, added or replacing the default one
// Lines starting with "#" and blank lines are ignored.
//
// Every file is written under a temporary name and renamed, so the engine never sees a part of
// one. Each request received is copied to JOURNAL/NNN.req, and one line "NNN HEADER ID ACTION"
// is appended to JOURNAL/journal.txt. The program ends on SIGTERM or SIGINT, or when the folder of
// the request file disappears.
//
// Usage: tef_manager_sim --req FILE --resp FILE --sts FILE --script FILE --journal DIR [--pid FILE]
//
// --pid writes the program's process number to FILE. Started without arguments, as the engine
// starts a manager, it takes them from the file TEF_MANAGER_SIM_ARGUMENTS names, one per line.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> stop_requested{false};

void OnSignal(int) { stop_requested = true; }

constexpr std::chrono::milliseconds kPoll{2};
constexpr std::chrono::seconds kGiveUp{60};

struct Step {
  std::string header;
  std::string action;
  std::map<std::string, std::string> options;
  std::map<std::string, std::string> lines;
  bool used = false;
};

struct Settings {
  fs::path req, resp, sts, script, journal;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The key/value lines of a file: "KKK-SSS = value", CR LF line ends.
std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t separator = line.find(" = ");
    if (separator == std::string::npos) continue;
    lines.emplace(line.substr(0, separator), line.substr(separator + 3));
  }
  return lines;
}

std::string Render(const std::map<std::string, std::string>& lines) {
  std::string text;
  for (const auto& [key, value] : lines) text += key + " = " + value + "\r\n";
  return text;
}

bool IsKey(const std::string& word) {
  return word.size() == 7 && word[3] == '-' && std::isdigit(static_cast<unsigned char>(word[0]));
}

std::vector<Step> ReadScript(const fs::path& path) {
  std::vector<Step> steps;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    Step step;
    if (!(words >> step.header) || step.header[0] == '#') continue;
    words >> step.action;
    std::string word;
    while (words >> word) {
      const size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
      if (IsKey(name)) {
        step.lines[name] = value;
      } else {
        step.options[name] = value;
      }
    }
    steps.push_back(step);
  }
  return steps;
}

void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Waits until `condition` holds; false when the program must end first or it takes too long.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (!stop_requested && std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    Pause(kPoll);
  }
  return false;
}

// When a file was last written, to the finest step the system keeps, and its size; kUnknown when
// it cannot be read. (std::filesystem's time has whole seconds on Windows.)
using Stamp = std::pair<long long, long long>;
constexpr Stamp kUnknown{-1, -1};

Stamp WriteTimeAndSize(const fs::path& path) {
#if defined(_WIN32)
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return kUnknown;
  const auto join = [](DWORD high, DWORD low) {
    return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
  };
  return std::make_pair(
      join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
      join(data.nFileSizeHigh, data.nFileSizeLow));
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return kUnknown;
  return std::make_pair(
      static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
      static_cast<long long>(status.st_size));
#endif
}

// Hands `text` over under `path`: written beside it, then renamed.
void Deliver(const fs::path& path, const std::string& text, bool slow) {
  fs::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (slow) {
      out << text.substr(0, text.size() / 2) << std::flush;
      Pause(std::chrono::milliseconds(100));
      out << text.substr(text.size() / 2);
    } else {
      out << text;
    }
  }
  fs::rename(part, path);
}

class Manager {
 public:
  explicit Manager(Settings settings)
      : settings_(std::move(settings)), steps_(ReadScript(settings_.script)) {
    fs::create_directories(settings_.journal);
  }

  void Run() {
    std::string last;
    // The request file is opened again only when it has changed: on Windows a file open for
    // reading cannot be deleted, and the engine deletes the request once it has its answer.
    Stamp seen = kUnknown;
    while (!stop_requested) {
      std::error_code error;
      if (!fs::is_directory(settings_.req.parent_path(), error)) return;
      if (fs::is_regular_file(settings_.req, error)) {
        const auto now = WriteTimeAndSize(settings_.req);
        if (now != kUnknown && now != seen) {
          // A file the engine still holds reads empty on Windows: it is read again next time.
          const std::string request = ReadFile(settings_.req);
          if (request.find("999-999 = ") != std::string::npos) {
            seen = now;
            if (request != last) {
              last = request;
              Answer(request);
            }
          }
        }
      } else {
        last.clear();
        seen = kUnknown;
      }
      Pause(kPoll);
    }
  }

 private:
  bool Released(const Step& step, const char* option) const {
    const auto found = step.options.find(option);
    if (found == step.options.end()) return true;
    const fs::path release = settings_.script.parent_path() / found->second;
    return WaitFor([&] { return fs::exists(release); });
  }

  Step TakeStep(const std::string& header) {
    for (Step& step : steps_) {
      if (!step.used && (step.header == header || step.header == "*")) {
        step.used = true;
        return step;
      }
    }
    return Step{header, "approve", {}, {}, true};
  }

  void Answer(const std::string& request) {
    const std::map<std::string, std::string> fields = ParseLines(request);
    const auto field = [&](const std::string& key) {
      const auto found = fields.find(key);
      return found == fields.end() ? std::string() : found->second;
    };
    const std::string header = field("000-000");
    const std::string id = field("001-000");
    const Step step = TakeStep(header);

    ++count_;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", count_);
    {
      std::ofstream copy(settings_.journal / (std::string(number) + ".req"), std::ios::binary);
      copy << request;
      std::ofstream journal(settings_.journal / "journal.txt", std::ios::binary | std::ios::app);
      journal << number << " " << header << " " << id << " " << step.action << "\n";
    }
    if (step.action == "silent") return;
    const bool slow = step.options.count("slow") > 0;

    if (!Released(step, "status-after")) return;
    const auto status_id = step.options.find("status-id");
    Deliver(settings_.sts,
            Render({{"000-000", header},
                    {"001-000", status_id == step.options.end() ? id : status_id->second},
                    {"999-999", "0"}}),
            slow);
    if (header == "ATV" || header == "CNF" || header == "NCN") return;

    std::map<std::string, std::string> response = {
        {"000-000", header}, {"001-000", id}, {"999-999", "0"}};
    for (const char* echoed : {"002-000", "003-000"}) {
      if (!field(echoed).empty()) response[echoed] = field(echoed);
    }
    if (step.action == "approve") {
      const std::string nsu = std::to_string(1000 + count_);
      response["009-000"] = "0";
      response["010-000"] = "REDE";
      response["012-000"] = nsu;
      response["027-000"] = "FIN";
      response["028-000"] = "2";
      response["029-001"] = "\"COMPROVANTE " + header + "\"";
      response["029-002"] = "\"NSU " + nsu + "\"";
    } else if (step.action == "refuse") {
      response["009-000"] = "05";
      response["030-000"] = "TRANSACAO NEGADA";
    } else if (step.action == "ff") {
      response["009-000"] = "FF";
    }
    for (const auto& [key, value] : step.lines) response[key] = value;

    if (!Released(step, "response-after")) return;
    const auto stale = step.options.find("stale-response-id");
    if (stale != step.options.end()) {
      std::map<std::string, std::string> other = response;
      other["001-000"] = stale->second;
      Deliver(settings_.resp, Render(other), slow);
      if (!WaitFor([&] { return !fs::exists(settings_.resp); })) return;
    }
    Deliver(settings_.resp, Render(response), slow);
  }

  Settings settings_;
  std::vector<Step> steps_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  const char* arguments_file = std::getenv("TEF_MANAGER_SIM_ARGUMENTS");
  if (words.empty() && arguments_file != nullptr) {
    std::istringstream lines(ReadFile(arguments_file));
    for (std::string line; std::getline(lines, line);) words.push_back(line);
  }
  Settings settings;
  fs::path pid_file;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::string& name = words[i];
    const fs::path value = words[i + 1];
    if (name == "--req") {
      settings.req = value;
    } else if (name == "--resp") {
      settings.resp = value;
    } else if (name == "--sts") {
      settings.sts = value;
    } else if (name == "--script") {
      settings.script = value;
    } else if (name == "--journal") {
      settings.journal = value;
    } else if (name == "--pid") {
      pid_file = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (settings.req.empty() || settings.resp.empty() || settings.sts.empty() ||
      settings.journal.empty()) {
    std::fprintf(stderr,
                 "usage: tef_manager_sim --req FILE --resp FILE --sts FILE --script FILE "
                 "--journal DIR [--pid FILE]\n");
    return 2;
  }
  if (!pid_file.empty()) std::ofstream(pid_file) << getpid();
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  try {
    Manager(settings).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tef_manager_sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
