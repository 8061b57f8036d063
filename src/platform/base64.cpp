#include "base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANE_BASE64_SSSE3 1
#endif

namespace platform {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> ReverseOf(const char* alphabet) {
  std::array<int8_t, 256> reverse{};
  for (auto& value : reverse) value = -1;
  for (int i = 0; i < 64; ++i)
    reverse[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return reverse;
}

constexpr auto kStandardReverse = ReverseOf(kStandard);
constexpr auto kUrlSafeReverse = ReverseOf(kUrlSafe);

// For each place in a group of four characters, each character's six bits already shifted to that
// place, or a bit no valid group sets: a group is then decoded and checked with four lookups.
constexpr uint32_t kNotBase64 = 1u << 24;
using GroupTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr GroupTables GroupTablesOf(const std::array<int8_t, 256>& reverse) {
  GroupTables tables{};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      tables[place][c] =
          reverse[c] < 0 ? kNotBase64 : static_cast<uint32_t>(reverse[c]) << (18 - 6 * place);
    }
  }
  return tables;
}
constexpr GroupTables kStandardGroups = GroupTablesOf(kStandardReverse);
constexpr GroupTables kUrlSafeGroups = GroupTablesOf(kUrlSafeReverse);

#if defined(CORVANE_BASE64_SSSE3)
// Blocks of sixteen characters of the standard alphabet into twelve bytes each, with SSSE3's byte
// shuffles: a printed document decodes several times faster. Each character's upper and lower four
// bits index two tables whose bits meet only for a character outside the alphabet; a third table
// gives what to add to the character for its six bits. Stops before the first block holding any
// other character (the scalar code then finds it), and while fewer than `room_after` characters
// would remain: each block stores sixteen bytes for its twelve. Returns the characters decoded.
__attribute__((target("ssse3"))) size_t DecodeStandardBlocks(const unsigned char* in, size_t size,
                                                             size_t room_after, char* out) {
  const __m128i invalid_by_low = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i class_by_high = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i shift_by_high =
      _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i zero = _mm_setzero_si128();
  size_t read = 0;
  for (; read + 16 + room_after <= size; read += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + read));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
    const __m128i low = _mm_and_si128(chars, nibble);
    const __m128i invalid =
        _mm_and_si128(_mm_shuffle_epi8(invalid_by_low, low), _mm_shuffle_epi8(class_by_high, high));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, zero)) != 0xFFFF) break;
    // '/' shares its upper four bits with '+': the table's entry before theirs is its own.
    const __m128i shift =
        _mm_shuffle_epi8(shift_by_high, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
    const __m128i values = _mm_add_epi8(chars, shift);
    // Six bits each: pairs into twelve, pairs of those into twenty-four, in the order written.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + read / 4 * 3), bytes);
  }
  return read;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

std::optional<std::string> Decode(std::string_view text, const std::array<int8_t, 256>& reverse,
                                  const GroupTables& groups, bool padding_allowed) {
  if (padding_allowed && text.size() % 4 == 0) {
    size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
    if (pads > 0 && text.size() % 4 == 0) return std::nullopt;  // "====" or a lone "=" group
  }
  if (text.size() % 4 == 1) return std::nullopt;
  const auto value_of = [&](char c) { return reverse[static_cast<unsigned char>(c)]; };
  // Whole groups of four characters, three bytes each, straight into place (a printed document
  // is megabytes of them); then the two or three characters of a last, short group.
  std::string out(text.size() / 4 * 3 + 2, '\0');
  size_t written = 0;
  size_t read = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
#if defined(CORVANE_BASE64_SSSE3)
  if (&reverse == &kStandardReverse && HasSsse3()) {
    // Eight characters left after a block keep its four extra bytes within `out`.
    read = DecodeStandardBlocks(in, text.size(), 8, out.data());
    written = read / 4 * 3;
  }
#endif
  // Two groups at a time, their six bytes stored with one eight-byte write: its last two bytes are
  // written again by the next one, or lie in the two spare bytes at the end.
  for (; read + 8 <= text.size(); read += 8, written += 6) {
    const uint32_t first = groups[0][in[read]] | groups[1][in[read + 1]] | groups[2][in[read + 2]] |
                           groups[3][in[read + 3]];
    const uint32_t second = groups[0][in[read + 4]] | groups[1][in[read + 5]] |
                            groups[2][in[read + 6]] | groups[3][in[read + 7]];
    if (((first | second) & kNotBase64) != 0) return std::nullopt;
    uint64_t bytes = (uint64_t{first} << 40) | (uint64_t{second} << 16);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    std::memcpy(out.data() + written, &bytes, sizeof bytes);
  }
  for (; read + 4 <= text.size(); read += 4, written += 3) {
    const uint32_t group = groups[0][in[read]] | groups[1][in[read + 1]] | groups[2][in[read + 2]] |
                           groups[3][in[read + 3]];
    if ((group & kNotBase64) != 0) return std::nullopt;
    out[written] = static_cast<char>(group >> 16);
    out[written + 1] = static_cast<char>(group >> 8 & 0xFF);
    out[written + 2] = static_cast<char>(group & 0xFF);
  }
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text.substr(read)) {
    const int8_t value = value_of(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[written++] = static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  out.resize(written);
  // The bits left over must be zero, or the text was not written by an encoder.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kUrlSafe[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kUrlSafe[(buffer << (6 - bits)) & 0x3F];
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  return Decode(text, kStandardReverse, kStandardGroups, true);
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  return Decode(text, kUrlSafeReverse, kUrlSafeGroups, false);
}

bool Base64DecodeInPieces(std::string_view text,
                          const std::function<void(std::string_view bytes)>& take) {
  // Whole groups of characters decode on their own; only the last piece may end in padding.
  constexpr std::size_t kCharacters = kBase64PieceSize / 3 * 4;
  while (!text.empty()) {
    const bool last = text.size() <= kCharacters;
    const auto bytes = Decode(text.substr(0, kCharacters), kStandardReverse, kStandardGroups, last);
    if (!bytes) return false;
    take(*bytes);
    text.remove_prefix(last ? text.size() : kCharacters);
  }
  return true;
}

}  // namespace platform
