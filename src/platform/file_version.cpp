/*
 * Reads the four-part file version from the bytes of a PE or ELF file. ParseFileVersion picks the
 * parser by the leading magic; ParsePe maps the resource RVA through the section table and walks
 * the resource tree down to the version resource's fixed file information, while ParseElf scans
 * note sections for a named version note. All reads go through Bytes, which throws
 * std::out_of_range on any read past the end; ParseFileVersion turns that into no version.
 */
#include "file_version.h"

#include <algorithm>
#include <iterator>

#include "version_note.h"

namespace platform {
namespace {

// Bounds-checked little-endian reads: every offset comes from the file and may be hostile.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  // Compares `size` with what remains after `offset` rather than adding them, so a hostile offset
  // near 2^64 cannot wrap: offset 10 and size 5 in 12 bytes fail because 5 > 2.
  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  uint64_t Read(uint64_t offset, int size, bool big_endian = false) const {
    if (!Has(offset, static_cast<uint64_t>(size))) throw std::out_of_range("short file");
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      // Little-endian puts byte i at bit 8*i; big-endian reverses that, so bytes 01 02 read as
      // 0x0201 or 0x0102.
      const int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
      value |= static_cast<uint64_t>(static_cast<unsigned char>(data_[offset + i])) << shift;
    }
    return value;
  }
  bool Equals(uint64_t offset, std::string_view expected) const {
    return Has(offset, expected.size()) && data_.substr(offset, expected.size()) == expected;
  }
  uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Read(offset, 2)); }
  uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }

 private:
  std::string_view data_;
};

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kResourceTypeVersion = 16;

// Offset in the file of a relative virtual address, through the section table.
std::optional<uint64_t> RvaToOffset(const Bytes& b, uint64_t sections, int count, uint32_t rva) {
  for (int i = 0; i < count; ++i) {
    // Section headers are 40 bytes each; the larger of virtual and raw size bounds the section.
    // E.g. a section at RVA 0x2000 with raw data at 0x800 maps RVA 0x2345 to 0x800 + 0x345 =
    // 0xB45.
    const uint64_t s = sections + 40ULL * i;
    const uint32_t virtual_address = b.U32(s + 12);
    const uint32_t virtual_size = std::max(b.U32(s + 8), b.U32(s + 16));
    if (rva >= virtual_address && rva - virtual_address < virtual_size) {
      return uint64_t{b.U32(s + 20)} + (rva - virtual_address);
    }
  }
  return std::nullopt;
}

// The first entry of a resource directory (or the one with `id`), as its offset field.
std::optional<uint32_t> ResourceEntry(const Bytes& b, uint64_t directory,
                                      std::optional<uint32_t> id) {
  const int named = b.U16(directory + 12);
  const int numbered = b.U16(directory + 14);
  // Named entries come first, so an id is looked for only among the numbered ones; the 4096 cap
  // bounds the loop when a hostile count is huge.
  for (int i = 0; i < named + numbered && i < 4096; ++i) {
    const uint64_t entry = directory + 16 + 8ULL * i;
    if (!id || (i >= named && b.U32(entry) == *id)) return b.U32(entry + 4);
  }
  return std::nullopt;
}

std::optional<FileVersion> FromFixedFileInfo(const Bytes& b, uint64_t info) {
  if (b.U32(info) != kFixedFileInfoSignature) return std::nullopt;
  const uint32_t ms = b.U32(info + 8);
  const uint32_t ls = b.U32(info + 12);
  return FileVersion{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms),
                     static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls)};
}

std::optional<FileVersion> ParsePe(const Bytes& b) {
  const uint64_t pe = b.U32(0x3C);
  if (b.U32(pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
  const uint64_t coff = pe + 4;
  const int section_count = b.U16(coff + 2);
  const uint64_t optional_header = coff + 20;
  const uint16_t optional_size = b.U16(coff + 16);
  const uint16_t magic = b.U16(optional_header);
  // PE32+ (0x20B) has a longer optional header than PE32 (0x10B), which moves the data
  // directories; the offset is only used after the magic check below.
  const uint64_t directories = optional_header + (magic == 0x20B ? 112 : 96);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  const uint32_t directory_count = b.U32(directories - 4);
  // The resource directory is data directory 2, so at least three must exist.
  if (directory_count <= 2) return std::nullopt;
  const uint32_t resource_rva = b.U32(directories + 2 * 8);
  if (resource_rva == 0) return std::nullopt;
  const uint64_t sections = optional_header + optional_size;
  const auto root = RvaToOffset(b, sections, section_count, resource_rva);
  if (!root) return std::nullopt;

  // type (RT_VERSION) -> name (the first) -> language (the first) -> data entry
  uint64_t directory = *root;
  std::optional<uint32_t> id = kResourceTypeVersion;
  for (int level = 0; level < 3; ++level) {
    const auto entry = ResourceEntry(b, directory, id);
    // Levels 0 and 1 must point to subdirectories (high bit set) and level 2 to a data entry (high
    // bit clear); any other shape is rejected. Offsets are relative to the resource root, not to
    // the current directory.
    if (!entry || ((*entry & 0x80000000u) == 0) != (level == 2)) return std::nullopt;
    directory = *root + (*entry & 0x7FFFFFFFu);
    id.reset();
  }
  const auto data = RvaToOffset(b, sections, section_count, b.U32(directory));
  if (!data) return std::nullopt;
  // VS_VERSIONINFO: length, value length, type, L"VS_VERSION_INFO\0", padding to 4 bytes, then
  // the fixed file information.
  const uint64_t key = *data + 6;
  const char16_t expected[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < std::size(expected); ++i) {
    if (b.U16(key + 2 * i) != expected[i]) return std::nullopt;
  }
  // Rounds up to a 4-byte boundary after the 16 UTF-16 units of the key, terminator included: data
  // at 0x1000 gives key 0x1006, plus 32 is 0x1026, aligned to 0x1028.
  const uint64_t info = (key + 2 * std::size(expected) + 3) & ~uint64_t{3};
  if (b.U16(*data + 2) == 0) return std::nullopt;  // no fixed file information
  return FromFixedFileInfo(b, info);
}

std::optional<FileVersion> ParseElf(const Bytes& b) {
  // ELF identification bytes 4 and 5 give the class (2 for 64-bit) and the byte order (2 for
  // big-endian); every later field is read in that order.
  const bool is64 = b.Read(4, 1) == 2;
  const bool big = b.Read(5, 1) == 2;
  const auto read = [&](uint64_t offset, int size) { return b.Read(offset, size, big); };
  const uint64_t section_offset = is64 ? read(0x28, 8) : read(0x20, 4);
  const uint64_t entry_size = read(is64 ? 0x3A : 0x2E, 2);
  const uint64_t count = read(is64 ? 0x3C : 0x30, 2);
  // The 65536 cap bounds the loop; a bad section offset throws out_of_range at the first read.
  for (uint64_t i = 0; i < count && i < 65536; ++i) {
    const uint64_t header = section_offset + i * entry_size;
    if (read(header + 4, 4) != 7) continue;  // SHT_NOTE
    const uint64_t offset = is64 ? read(header + 0x18, 8) : read(header + 0x10, 4);
    const uint64_t size = is64 ? read(header + 0x20, 8) : read(header + 0x14, 4);
    if (!b.Has(offset, size)) continue;
    for (uint64_t note = offset; note + 12 <= offset + size;) {
      const uint64_t name_size = read(note, 4);
      const uint64_t descriptor_size = read(note + 4, 4);
      const uint64_t type = read(note + 8, 4);
      const uint64_t name = note + 12;
      // Name and descriptor are each padded to 4 bytes, so an 8-byte name puts the descriptor 20
      // bytes after the note's start.
      const uint64_t descriptor = name + ((name_size + 3) & ~uint64_t{3});
      if (name_size == 8 && type == kVersionNoteType && descriptor_size == 8 &&
          b.Equals(name, std::string_view("Corvane\0", 8))) {
        return FileVersion{static_cast<uint16_t>(read(descriptor, 2)),
                           static_cast<uint16_t>(read(descriptor + 2, 2)),
                           static_cast<uint16_t>(read(descriptor + 4, 2)),
                           static_cast<uint16_t>(read(descriptor + 6, 2))};
      }
      note = descriptor + ((descriptor_size + 3) & ~uint64_t{3});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ParseFileVersion(std::string_view bytes) {
  const Bytes b(bytes);
  try {
    // The size minimums are the 64-byte DOS header, which holds the offset at 0x3C, and the
    // 52-byte 32-bit ELF header; anything shorter, or with neither magic, yields no version.
    if (bytes.size() >= 0x40 && bytes.substr(0, 2) == "MZ") return ParsePe(b);
    if (bytes.size() >= 0x34 && bytes.substr(0, 4) ==
                                    "\x7F"
                                    "ELF")
      return ParseElf(b);
  } catch (const std::out_of_range&) {
    // A truncated or corrupt file carries no version we can trust.
  }
  return std::nullopt;
}

std::string DottedVersion(const FileVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

}  // namespace platform
