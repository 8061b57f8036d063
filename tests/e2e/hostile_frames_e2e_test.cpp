// Hostile frame sequences from a raw client against the running service: each ends as the frame
// reader decides (a message that yields nothing, a message taken as sent, or a closed
// connection), the service's memory stays where it was, and a fresh session works right after.
// Times and memory figures are printed, not asserted: the machine may be loaded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "running_service.h"
#include "session_tokens.h"
#include "websocket_frame.h"
#include "websocket_test_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kVersionRequest =
    R"({"route":"/version","type":"version","category":"service_exe"})";
const std::string kVersionReplyStart = R"({"type":"version","category":"service_exe","version":")";

// Resident memory of a process, in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Packs deflate bits: fields least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::string Finish() { return std::move(bytes_); }

 private:
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// A genuine gzip member holding `size` (at least 1) zero bytes, written directly as one
// fixed-Huffman deflate block (a literal zero, copies of 258 bytes at distance 1, literal zeros
// for the rest): far quicker than compressing a gibibyte, at about 160:1.
std::string GzipOfZeros(uint64_t size) {
  BitWriter bits;
  bits.Bits(1, 1);     // last block
  bits.Bits(1, 2);     // fixed Huffman codes
  bits.Code(0x30, 8);  // literal 0
  uint64_t left = size - 1;
  for (; left >= 258; left -= 258) {
    bits.Code(0xC5, 8);  // length 258 (symbol 285)
    bits.Code(0, 5);     // distance 1
  }
  for (; left > 0; --left) bits.Code(0x30, 8);
  bits.Code(0, 7);  // end of block

  uLong crc = crc32(0, nullptr, 0);
  const std::string mebibyte(1 << 20, '\0');
  const uLong mebibyte_crc =
      crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), static_cast<uInt>(mebibyte.size()));
  for (uint64_t done = 0; done < size; done += mebibyte.size()) {
    crc = crc32_combine(crc, mebibyte_crc, static_cast<z_off_t>(mebibyte.size()));
  }
  std::string member("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  member += bits.Finish();
  for (const uint64_t field : {uint64_t{crc}, size}) {
    for (int i = 0; i < 4; ++i) member.push_back(static_cast<char>(field >> (8 * i)));
  }
  return member;
}

enum class Outcome {
  kNothing,  // the message yields nothing; the connection answers the next request
  kTaken,    // the message is taken as the version request it carries
  kClosed,   // the service closes the connection without a byte
};

const char* Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNothing:
      return "empty message";
    case Outcome::kTaken:
      return "message taken";
    case Outcome::kClosed:
      return "connection closed";
  }
  return "?";
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string bytes;
  bytes.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) bytes += piece;
  return bytes;
}

struct HostileCase {
  std::string name;
  std::string bytes;
  Outcome outcome;
  std::string log_line;  // the line the service log must gain; empty: none expected
};

std::vector<HostileCase> HostileCases() {
  const std::string gzip = ws::Gzip(kVersionRequest);
  std::string false_size = gzip;
  false_size[false_size.size() - 4] = static_cast<char>(false_size[false_size.size() - 4] + 1);
  const std::string closed = "Conexão encerrada: mensagem WebSocket de ";
  const std::string limit =
      " bytes, acima do limite de " + std::to_string(kDefaultMessageSize) + " bytes.";
  const std::string too_many = "Conexão encerrada: mensagem WebSocket em mais de " +
                               std::to_string(kDefaultMessageFragments) + " quadros.";
  return {
      {"2^62 length header with no body",
       std::string("\x82\xFF\x40\x00\x00\x00\x00\x00\x00\x00", 10) + "\x01\x02\x03\x04",
       Outcome::kClosed, closed + "4611686018427387904" + limit},
      {"100000 empty continuation frames",
       ws::MakeFrame(ws::kText, "", ws::NotFinal()) +
           Repeated(ws::MakeFrame(ws::kContinuation, "", ws::NotFinal()), 100000),
       Outcome::kClosed, too_many},
      {"a message one frame over the cap, in 1-byte fragments",
       ws::MakeFrame(ws::kText, "{", ws::NotFinal()) +
           Repeated(ws::MakeFrame(ws::kContinuation, " ", ws::NotFinal()),
                    kDefaultMessageFragments - 1) +
           ws::MakeFrame(ws::kContinuation, "}"),
       Outcome::kClosed, too_many},
      {"unmasked client frame", ws::MakeFrame(ws::kText, kVersionRequest, ws::Unmasked()),
       Outcome::kTaken, ""},
      {"64-bit length with the top bit set",
       std::string("\x81\xFF\x80\x00\x00\x00\x00\x00\x00\x01", 10) + "\x01\x02\x03\x04",
       Outcome::kClosed, closed + "9223372036854775809" + limit},
      {"gzip of 1 GiB of zeros", ws::MakeFrame(ws::kBinary, GzipOfZeros(uint64_t{1} << 30)),
       Outcome::kNothing,
       "Erro na conversão: The gzip message inflates to more than 16777216 bytes"},
      {"truncated gzip", ws::MakeFrame(ws::kBinary, gzip.substr(0, gzip.size() - 9)),
       Outcome::kNothing, "Erro na conversão: Incomplete gzip data"},
      // The gzip member ends the message; what follows it is not looked at.
      {"gzip with trailing garbage", ws::MakeFrame(ws::kBinary, gzip + "trailing garbage"),
       Outcome::kTaken, ""},
      {"gzip with a false size trailer", ws::MakeFrame(ws::kBinary, false_size), Outcome::kNothing,
       "Erro na conversão: Corrupt gzip data: incorrect length check"},
  };
}

// Replays one case on a fresh upgraded connection and checks how it ends.
void Replay(RunningService& service, const HostileCase& c) {
  const pid_t pid = service.Process().pid();
  const size_t log_before = service.ServiceLog().size();
  auto client = service.Connect();
  const long rss_before = ResidentKiB(pid);
  const auto started = Clock::now();
  try {
    client->SendRaw(c.bytes);
  } catch (const std::runtime_error&) {
    // The service may close the connection before the client has written everything.
    EXPECT_EQ(c.outcome, Outcome::kClosed) << "the send failed";
  }
  if (c.outcome == Outcome::kClosed) {
    EXPECT_EQ(client->ReadUntilClosed(), "");
  } else {
    if (c.outcome == Outcome::kNothing) client->SendText(kVersionRequest);
    EXPECT_TRUE(client->ReadText().starts_with(kVersionReplyStart));
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  const long rss_after = ResidentKiB(pid);
  std::cout << "  " << c.name << ": " << Describe(c.outcome) << " after " << elapsed.count()
            << " ms; " << c.bytes.size() << " bytes sent; service RSS " << rss_before
            << " KiB before, " << rss_after << " KiB after\n";

  const std::string log = service.ServiceLog().substr(log_before);
  if (c.log_line.empty()) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_NE(log.find("] " + c.log_line + "\r\n"), std::string::npos) << log;
  }
}

TEST(HostileFramesEndToEnd, EachEndsAsDecidedAndTheServiceStaysSound) {
  RunningService service;
  const pid_t pid = service.Process().pid();
  {  // the first connection and request set up what every later one reuses
    auto warm = service.Connect();
    warm->SendText(kVersionRequest);
    EXPECT_TRUE(warm->ReadText().starts_with(kVersionReplyStart));
  }
  const std::vector<HostileCase> cases = HostileCases();
  // The first round leaves the allocator holding freed blocks up to the largest message and
  // inflated text it met; the second shows that hostile input does not accumulate.
  std::vector<long> rss{ResidentKiB(pid)};
  for (int round = 1; round <= 2; ++round) {
    std::cout << "round " << round << ":\n";
    for (const HostileCase& c : cases) {
      SCOPED_TRACE(c.name + " (round " + std::to_string(round) + ")");
      Replay(service, c);
    }
    auto fresh = service.Connect();
    EXPECT_FALSE(OpenSession(*fresh, SessionToken()).empty());
    rss.push_back(ResidentKiB(pid));
    std::cout << "service RSS after round " << round << " and a fresh session: " << rss[round]
              << " KiB (" << (rss[round] - rss[round - 1]) << " KiB)\n";
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator holds freed blocks back (quarantine, shadow memory), so the figures
  // above say nothing about the service's own memory; they are checked in the plain build.
  GTEST_SKIP() << "memory figures are not checked under a sanitizer";
#else
  EXPECT_LT(rss[1] - rss[0], 16 * 1024) << "the first round held more than the inflate cap";
  EXPECT_LT(rss[2] - rss[1], 2 * 1024) << "the second round grew the service's memory";
#endif
}

}  // namespace
