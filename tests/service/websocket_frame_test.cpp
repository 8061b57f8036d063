/*
 * Tests the frame layer on its own. DecodeWebSocketFrame reads one message per call from a
 * BufferedByteStream over a scripted source. EncodeTextFrame and SendClientMessage write text
 * frames, and ApplyWebSocketMask masks payload bytes. Reader keeps one buffered stream across
 * calls, so bytes read ahead for one message serve the next, and it collects the decoder's log
 * lines. The decoding cases cover fragmentation, gzip binary payloads, conversion failures,
 * stalls, peers that close mid-frame, and the limits on message size, inflated size and frame
 * count. Those limits end the read with a ConnectionError and one log line.
 */
#include "websocket_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_stream.h"
#include "websocket_test_client.h"

namespace {

using namespace std::chrono_literals;
using ws::MakeFrame;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The buffered stream is a member, so bytes left over after one Next are still there for the next
// call. When no limits are given, the decoder gets FrameReaderLimits{}.
struct Reader {
  explicit Reader(ScriptedStream& scripted, FrameReaderLimits reader_limits = {})
      : stream(scripted), limits(reader_limits) {}
  std::string Next() {
    return DecodeWebSocketFrame(
        stream, [this](const std::string& line) { log.push_back(line); }, limits);
  }
  BufferedByteStream stream;
  FrameReaderLimits limits;
  std::vector<std::string> log;
};

// Decodes a single message and then requires an empty buffer, so a decoder that stops before the
// end of the input fails the test.
std::string DecodeOne(const std::string& bytes, std::vector<std::string>* log = nullptr,
                      FrameReaderLimits limits = {}) {
  ScriptedStream scripted;
  scripted.Then(bytes);
  Reader reader(scripted, limits);
  std::string text = reader.Next();
  if (log != nullptr) *log = reader.log;
  EXPECT_EQ(reader.stream.Buffered(), 0u) << "bytes left after the message";
  return text;
}

// Changes only max_message_size and leaves the other limits at their defaults.
FrameReaderLimits MessageLimit(uint64_t size) {
  FrameReaderLimits limits;
  limits.max_message_size = size;
  return limits;
}

// The same JSON is sent plain and gzipped, to show that both binary paths give the same text.
const std::string kJson = R"({"route":"/version","type":"service"})";

TEST(FrameDecoder, DecodesMessages) {
  const std::string gzip = ws::Gzip(kJson);
  // Rules these cases pin down: a new text or binary frame replaces an unfinished message. Ping,
  // pong, reserved-opcode and lone continuation frames return their payload as text. Binary
  // payloads are inflated when they are gzip and otherwise taken as UTF-8. A close frame yields an
  // empty string, and reserved bits are ignored.
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"masked Hello of RFC 6455", "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", "Hello"},
      {"unmasked Hello", "\x81\x05Hello", "Hello"},
      {"text in two fragments", std::string("\x01\x03Hel\x80\x02lo"), "Hello"},
      {"unfinished message replaced by a new text frame",
       MakeFrame(ws::kText, "first", ws::NotFinal()) + MakeFrame(ws::kText, "second"), "second"},
      {"unfinished text replaced by a binary frame",
       MakeFrame(ws::kText, "first", ws::NotFinal()) + MakeFrame(ws::kBinary, gzip), kJson},
      {"continuation joins after a replacing frame",
       MakeFrame(ws::kText, "old", ws::NotFinal()) + MakeFrame(ws::kText, "ne", ws::NotFinal()) +
           MakeFrame(ws::kContinuation, "w"),
       "new"},
      {"ping payload as text", MakeFrame(ws::kPing, "Hello"), "Hello"},
      {"pong payload as text", MakeFrame(ws::kPong, "x"), "x"},
      {"reserved opcode as text", MakeFrame(3, "r"), "r"},
      {"continuation first", MakeFrame(ws::kContinuation, "c"), "c"},
      {"plain UTF-8 binary", MakeFrame(ws::kBinary, kJson), kJson},
      {"gzip binary", MakeFrame(ws::kBinary, gzip), kJson},
      {"gzip binary in fragments",
       MakeFrame(ws::kBinary, gzip.substr(0, 7), ws::NotFinal()) +
           MakeFrame(ws::kContinuation, gzip.substr(7)),
       kJson},
      {"one 0x1F byte is no gzip", MakeFrame(ws::kBinary, "\x1f"), "\x1f"},
      {"unmasked frame", MakeFrame(ws::kText, "plain", ws::Unmasked()), "plain"},
      {"reserved bits ignored", "\xF1\x02hi", "hi"},
      {"empty text", MakeFrame(ws::kText, ""), ""},
      {"close frame", MakeFrame(ws::kClose, "\x03\xe8"), ""},
      {"close frame in the middle of a message",
       MakeFrame(ws::kText, "abc", ws::NotFinal()) + MakeFrame(ws::kClose, ""), ""},
      {"non-ASCII text", MakeFrame(ws::kText, "ação ✓"), "ação ✓"},
      {"16-bit length (RFC 6455 example)", std::string("\x82\x7E\x01\x00", 4) + Repeat('a', 256),
       Repeat('a', 256)},
      {"64-bit length (RFC 6455 example)",
       std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10) + Repeat('b', 65536),
       Repeat('b', 65536)},
      {"masked 64-bit length", MakeFrame(ws::kText, Repeat('c', 100000)), Repeat('c', 100000)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    // No successful decode may log anything.
    EXPECT_EQ(DecodeOne(c.bytes, &log), c.text) << c.name;
    EXPECT_TRUE(log.empty()) << c.name;
  }
}

TEST(FrameDecoder, ConversionFailureYieldsEmptyTextAndOneLogLine) {
  const std::string gzip = ws::Gzip(kJson);
  // Each conversion failure returns an empty string instead of throwing, and logs one line that
  // begins "Erro na conversão: ".
  const struct {
    const char* name;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"invalid UTF-8 text", MakeFrame(ws::kText, "\xC3\x28"),
       "Erro na conversão: The message is not valid UTF-8"},
      {"invalid UTF-8 binary", MakeFrame(ws::kBinary, "ok\xFF"),
       "Erro na conversão: The message is not valid UTF-8"},
      {"gzip of invalid UTF-8", MakeFrame(ws::kBinary, ws::Gzip("\xED\xA0\x80")),
       "Erro na conversão: The message is not valid UTF-8"},
      {"corrupt gzip", MakeFrame(ws::kBinary, std::string("\x1f\x8b\x07\x00garbage", 11)),
       "Erro na conversão: Corrupt gzip data: unknown compression method"},
      {"truncated gzip", MakeFrame(ws::kBinary, gzip.substr(0, gzip.size() - 4)),
       "Erro na conversão: Incomplete gzip data"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    EXPECT_EQ(DecodeOne(c.bytes, &log), "") << c.name;
    EXPECT_EQ(log, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(FrameDecoder, InflatedSizeIsCapped) {
  // 16 × 1024 × 1024 = 16777216, the byte count named in the log line below.
  const size_t cap = FrameReaderLimits{}.max_inflated_size;
  EXPECT_EQ(cap, 16u * 1024 * 1024);
  // The cap itself is accepted and one byte more is refused, so the bound is inclusive.
  for (const size_t size : {cap, cap + 1}) {
    std::vector<std::string> log;
    const std::string text = DecodeOne(MakeFrame(ws::kBinary, ws::Gzip(Repeat(' ', size))), &log);
    if (size == cap) {
      EXPECT_EQ(text.size(), cap);
      EXPECT_TRUE(log.empty());
    } else {
      EXPECT_EQ(text, "");
      EXPECT_EQ(log, std::vector<std::string>{"Erro na conversão: The gzip message inflates to "
                                              "more than 16777216 bytes"});
    }
  }
}

TEST(FrameDecoder, MessagesArrivingTogetherAreReadInTurn) {
  ScriptedStream scripted;
  scripted.Then(MakeFrame(ws::kText, "answer") + MakeFrame(ws::kText, "cancel", ws::NotFinal()) +
                MakeFrame(ws::kContinuation, "lation") + MakeFrame(ws::kClose, "bye") +
                MakeFrame(ws::kText, "after close"));
  Reader reader(scripted);
  EXPECT_EQ(reader.Next(), "answer");
  EXPECT_EQ(reader.Next(), "cancellation");
  // The close frame gives "" but does not end reading: the text frame after it comes back from the
  // next call.
  EXPECT_EQ(reader.Next(), "");
  EXPECT_EQ(reader.Next(), "after close");
  EXPECT_EQ(reader.stream.Buffered(), 0u);
}

TEST(FrameDecoder, PayloadArrivingInPiecesWithPausesIsReadWhole) {
  const std::string text = Repeat('p', 30000);
  const std::string frame = MakeFrame(ws::kText, text);
  ScriptedStream scripted;
  // The gaps add up to about 34.3 s, over the 30000 ms limit, yet each single gap stays under it.
  // The limit therefore measures silence between bytes, not the time for the whole frame.
  scripted.Then(frame.substr(0, 1))
      .Then(frame.substr(1, 5), 150ms)  // the rest of the header, then the key
      .Then(frame.substr(6, 9000), 29s)
      .Then(frame.substr(9006, 1), 150ms)
      .Then(frame.substr(9007), 5s);
  Reader reader(scripted);
  EXPECT_EQ(reader.Next(), text);
}

TEST(FrameDecoder, WaitForTheStartOfAFrameIsUnlimited) {
  ScriptedStream scripted;
  // Five hours pass before the first byte without failing, because the mid-frame limit applies
  // only once a frame has begun.
  scripted.Then(MakeFrame(ws::kText, "late"), std::chrono::hours(5));
  Reader reader(scripted);
  EXPECT_EQ(reader.Next(), "late");
}

TEST(FrameDecoder, StallInTheMiddleOfAFrameFailsTheConnection) {
  const std::string frame = MakeFrame(ws::kText, Repeat('s', 300));
  const struct {
    const char* name;
    size_t sent;  // bytes before the silence
  } cases[] = {{"before the extended length", 2},
               {"inside the extended length", 3},
               {"inside the masking key", 6},
               {"inside the payload", 100}};
  for (const auto& c : cases) {
    ScriptedStream scripted;
    // 30001 ms is one millisecond past the limit in the error text. The 300-byte payload needs the
    // 16-bit length form, so the cut points fall before, inside and after that length field.
    scripted.Then(frame.substr(0, c.sent)).Then(frame.substr(c.sent), 30001ms);
    Reader reader(scripted);
    try {
      reader.Next();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ConnectionError& error) {
      EXPECT_STREQ(error.what(), "No byte from the peer for 30000 ms in the middle of a frame")
          << c.name;
    }
  }
}

TEST(FrameDecoder, PeerClosingMidFrameFailsTheRead) {
  const std::string frame = MakeFrame(ws::kText, "cut short");
  // With zero bytes sent, the close comes before any frame starts and still throws, so a closed
  // peer is an error even between messages.
  for (const size_t sent : {size_t{0}, size_t{1}, size_t{7}}) {
    ScriptedStream scripted;
    if (sent > 0) scripted.Then(frame.substr(0, sent));
    scripted.ThenClose();
    Reader reader(scripted);
    EXPECT_THROW(reader.Next(), ConnectionError) << "after " << sent << " bytes";
  }
}

TEST(FrameDecoder, OverlongMessagesCloseTheConnectionWithALogLine) {
  // Only the header is sent. The logged size shows the check works from the announced length,
  // before any payload is read.
  const std::string length_2_31("\x81\xFF\x00\x00\x00\x00\x80\x00\x00\x00", 10);
  const std::string length_max("\x81\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10);
  const struct {
    const char* name;
    std::string bytes;
    uint64_t limit;
    std::string line;
  } cases[] = {
      {"2^31 bytes", length_2_31, kMaxMessageSize,
       "Conexão encerrada: mensagem WebSocket de 2147483648 bytes, acima do limite de "
       "2147483647 bytes."},
      {"2^64-1 bytes", length_max, kMaxMessageSize,
       "Conexão encerrada: mensagem WebSocket de 18446744073709551615 bytes, acima do limite de "
       "2147483647 bytes."},
      {"close frame over the limit", MakeFrame(ws::kClose, Repeat('x', 101)), 100,
       "Conexão encerrada: mensagem WebSocket de 101 bytes, acima do limite de 100 bytes."},
      {"fragments over the limit together",
       MakeFrame(ws::kText, Repeat('x', 60), ws::NotFinal()) +
           MakeFrame(ws::kContinuation, Repeat('x', 60)),
       100, "Conexão encerrada: mensagem WebSocket de 120 bytes, acima do limite de 100 bytes."},
  };
  for (const auto& c : cases) {
    ScriptedStream scripted;
    scripted.Then(c.bytes);
    Reader reader(scripted, MessageLimit(c.limit));
    EXPECT_THROW(reader.Next(), ConnectionError) << c.name;
    EXPECT_EQ(reader.log, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(FrameDecoder, ReplacedFragmentsDoNotCountTowardsTheLimit) {
  std::vector<std::string> log;
  const std::string bytes =
      MakeFrame(ws::kText, Repeat('x', 60), ws::NotFinal()) + MakeFrame(ws::kText, Repeat('y', 60));
  // The 60 replaced bytes plus 60 new ones would make 120, over 100. Only the 60 bytes of the
  // replacing message count toward the limit.
  EXPECT_EQ(DecodeOne(bytes, &log, MessageLimit(100)), Repeat('y', 60));
  EXPECT_TRUE(log.empty());
}

// The default size limit of 67108864 bytes (64 MiB) applies here, not the larger kMaxMessageSize.
// The default cap of 16384 frames stops a message that never grows in size.
TEST(FrameDecoder, BoundsTheWholeMessageByDefault) {
  // Each of the 100000 frames is empty and unfinished, so no byte counts toward the size; only the
  // frame count can end the message.
  const std::string empty_continuations = [] {
    std::string bytes = MakeFrame(ws::kText, "", ws::NotFinal());
    for (int i = 0; i < 100000; ++i) bytes += MakeFrame(ws::kContinuation, "", ws::NotFinal());
    return bytes;
  }();
  const struct {
    const char* name;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"2^62 bytes announced", std::string("\x82\xFF\x40\x00\x00\x00\x00\x00\x00\x00", 10),
       "Conexão encerrada: mensagem WebSocket de 4611686018427387904 bytes, acima do limite de "
       "67108864 bytes."},
      {"one byte over 64 MiB", std::string("\x81\xFF\x00\x00\x00\x00\x04\x00\x00\x01", 10),
       "Conexão encerrada: mensagem WebSocket de 67108865 bytes, acima do limite de 67108864 "
       "bytes."},
      {"100000 empty continuation frames", empty_continuations,
       "Conexão encerrada: mensagem WebSocket em mais de 16384 quadros."},
  };
  for (const auto& c : cases) {
    ScriptedStream scripted;
    scripted.Then(c.bytes);
    Reader reader(scripted);
    EXPECT_THROW(reader.Next(), ConnectionError) << c.name;
    EXPECT_EQ(reader.log, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(FrameDecoder, BoundsTheFramesOfOneMessage) {
  FrameReaderLimits limits;
  limits.max_fragments = 4;
  // Builds count frames of "a". Only the last is final, and only when last_final is true.
  const auto fragments = [](int count, bool last_final) {
    std::string bytes = MakeFrame(ws::kText, "a", ws::NotFinal());
    for (int i = 1; i < count; ++i) {
      const bool final = last_final && i == count - 1;
      bytes += MakeFrame(ws::kContinuation, "a", final ? ws::FrameOptions{} : ws::NotFinal());
    }
    return bytes;
  };
  // Exactly four frames, the limit, are accepted.
  EXPECT_EQ(DecodeOne(fragments(4, true), nullptr, limits), "aaaa");

  const std::string line = "Conexão encerrada: mensagem WebSocket em mais de 4 quadros.";
  // Unlike the size limit, the frame limit counts frames of a message that was later replaced:
  // five frames in all exceed four.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a fifth fragment", fragments(5, true)},
      // The connection ends without waiting for a fifth frame that never comes.
      {"four unfinished fragments", fragments(4, false)},
      {"replaced fragments count too",
       MakeFrame(ws::kText, "a", ws::NotFinal()) + MakeFrame(ws::kText, "b", ws::NotFinal()) +
           MakeFrame(ws::kText, "c", ws::NotFinal()) + MakeFrame(ws::kText, "d", ws::NotFinal()) +
           MakeFrame(ws::kText, "e")},
  };
  for (const auto& c : cases) {
    ScriptedStream scripted;
    scripted.Then(c.bytes);
    Reader reader(scripted, limits);
    EXPECT_THROW(reader.Next(), ConnectionError) << c.name;
    EXPECT_EQ(reader.log, std::vector<std::string>{line}) << c.name;
  }
}

TEST(FrameDecoder, MessageOneByteOverTheLimitInOneByteFragments) {
  FrameReaderLimits limits = MessageLimit(100);
  std::string bytes = MakeFrame(ws::kText, "x", ws::NotFinal());
  // Builds 101 one-byte frames, with only the last one final, so the size reaches 101 while the
  // frame count stays far below the default 16384.
  for (int i = 1; i < 101; ++i) {
    bytes += MakeFrame(ws::kContinuation, "x", i == 100 ? ws::FrameOptions{} : ws::NotFinal());
  }
  ScriptedStream scripted;
  scripted.Then(bytes);
  Reader reader(scripted, limits);
  EXPECT_THROW(reader.Next(), ConnectionError);
  EXPECT_EQ(reader.log, std::vector<std::string>{"Conexão encerrada: mensagem WebSocket de 101 "
                                                 "bytes, acima do limite de 100 bytes."});
}

// 125/126 and 65535/65536 are the points where the length moves from the short form to 16 bits and
// then to 64 bits. The headers carry no masking key, because frames the server sends are unmasked.
TEST(FrameEncoder, UsesTheShortestLengthForm) {
  const struct {
    size_t size;
    std::string header;
  } cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    const std::string payload = Repeat('a', c.size);
    EXPECT_EQ(EncodeTextFrame(payload), c.header + payload) << c.size;
  }
}

// Four characters take six bytes in UTF-8, and the length field counts bytes.
TEST(FrameEncoder, CountsBytesNotCharacters) {
  EXPECT_EQ(EncodeTextFrame("ação"),
            "\x81\x06"
            "ação");
}

TEST(FrameEncoder, SendsOneFrameInOneWrite) {
  ScriptedStream scripted;
  BufferedByteStream stream(scripted);
  SendClientMessage(stream, R"({"type":"error","message":"x"})");
  EXPECT_EQ(scripted.written(),
            "\x81\x1E"
            R"({"type":"error","message":"x"})");
  // writes() counts the calls, so the header and payload must leave together in a single write.
  EXPECT_EQ(scripted.writes(), 1);
}

TEST(FrameCodec, DecodesWhatItEncodes) {
  // The sizes sit on each side of every length-form boundary, plus one size well past 65536.
  for (const size_t size : {0, 1, 125, 126, 65535, 65536, 300000}) {
    ScriptedStream scripted;
    scripted.Then(EncodeTextFrame(Repeat('z', size)));
    Reader reader(scripted);
    EXPECT_EQ(reader.Next(), Repeat('z', size)) << size;
  }
}

// offset is the position of data[0] within the payload, so byte i is XORed with key[(offset + i) %
// 4]. For example, offset 6 starts with key[2]. Every size up to 40 is tried at each of the
// offsets 0 to 7.
TEST(FrameMask, MatchesBytewiseMaskingAtEveryOffset) {
  const std::array<unsigned char, 4> key{0x01, 0x80, 0xFE, 0x37};
  for (size_t size = 0; size <= 40; ++size) {
    for (uint64_t offset = 0; offset < 8; ++offset) {
      std::string data;
      for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i * 7 + 3));
      std::string expected = data;
      for (size_t i = 0; i < size; ++i) expected[i] ^= static_cast<char>(key[(offset + i) % 4]);
      ApplyWebSocketMask(data.data(), data.size(), key, offset);
      EXPECT_EQ(data, expected) << "size " << size << " offset " << offset;
    }
  }
}

}  // namespace
