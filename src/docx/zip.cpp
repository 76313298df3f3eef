/*
 * Packs named byte strings into one ZIP archive held in memory, deflating each through a single
 * zlib stream that is reset between entries. Each entry goes out as a local header and its packed
 * data, while its checksum, sizes and offset are kept aside. After the last entry those records
 * become the central directory, and the end record closes the archive. Sizes and offsets are
 * 32-bit fields without ZIP64, so anything larger is refused.
 */
#include "docx/zip.h"

#include <zlib.h>

#include <cstdint>
#include <memory>

namespace mirvalet {

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// ZIP numbers are little-endian; writing byte by byte gives that order on any host.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Fields shared by the local and the central header, from "version needed"
// to the name's length: version 2.0, no flags, deflate, time 00:00:00 and
// date 1980-01-01 (the first day DOS dates can hold: month and day count
// from 1, so zero fields are no date at all).
constexpr uint32_t kDosDate = 0 << 9 | 1 << 5 | 1;

// Writes 26 bytes; with the 4-byte signature that makes the 30 zipDeflated reserves for a local
// header.
void putCommon(std::string& out, uint32_t crc, uint32_t packed, uint32_t size, size_t nameLength) {
  put16(out, 20);
  put16(out, 0);
  put16(out, 8);
  put16(out, 0);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, packed);
  put32(out, size);
  put16(out, static_cast<uint32_t>(nameLength));
  put16(out, 0);  // no extra field
}

// Ends the stream on every return path, but only once `open` says that deflateInit2 succeeded.
struct Deflater {
  z_stream z{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

struct Written {
  uint32_t crc, packed, size, offset;
};

}  // namespace

// On failure `*error` is set and `*out` may hold part of an archive. No entries at all give just
// the end record.
bool zipDeflated(const std::vector<ZipEntry>& entries, std::string* out, std::string* error) {
  out->clear();
  if (entries.size() > 0xFFFF) {
    *error = "too many entries for a ZIP archive";
    return false;
  }
  Deflater d;
  // Negative window bits mean raw deflate without the zlib header and trailer, which is what ZIP
  // method 8 holds.
  if (deflateInit2(&d.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = "deflate could not start";
    return false;
  }
  d.open = true;

  uint64_t total = 0;
  // Only a guess to save reallocations; 128 covers the 30 and 46 fixed bytes of the two headers.
  for (const ZipEntry& e : entries) total += e.data.size() / 2 + 2 * e.name.size() + 128;
  out->reserve(total);

  std::vector<Written> written;
  written.reserve(entries.size());
  for (const ZipEntry& e : entries) {
    if (e.data.size() > kMax32 || e.name.size() > 0xFFFF) {
      *error = "entry too large for a ZIP archive";
      return false;
    }
    const uint64_t offset = out->size();
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
    // The reset comes first because changing the level in mid-stream can make zlib flush pending
    // output.
    if (deflateReset(&d.z) != Z_OK || deflateParams(&d.z, e.level, Z_DEFAULT_STRATEGY) != Z_OK) {
      *error = "deflate failed";
      return false;
    }
    const size_t header = 30 + e.name.size();
    // Asked after the level is set, as the bound depends on it. With that much room a single
    // Z_FINISH call can complete the stream.
    const size_t bound = deflateBound(&d.z, static_cast<uLong>(e.data.size()));
    out->resize(offset + header + bound);
    d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
    d.z.avail_in = static_cast<uInt>(e.data.size());
    d.z.next_out = reinterpret_cast<Bytef*>(out->data() + offset + header);
    d.z.avail_out = static_cast<uInt>(bound);
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) {
      *error = "deflate failed";
      return false;
    }
    const uint64_t packed = d.z.total_out;
    if (offset + header + packed > kMax32) {
      *error = "archive too large for ZIP";
      return false;
    }
    // The header goes in front of the data just written.
    std::string local;
    local.reserve(header);
    put32(local, 0x04034b50);
    putCommon(local, crc, static_cast<uint32_t>(packed), static_cast<uint32_t>(e.data.size()),
              e.name.size());
    local.append(e.name);
    // `local` is exactly `header` bytes long, so the packed data behind it stays in place; the
    // resize then cuts off the unused part of the bound.
    out->replace(offset, header, local);
    out->resize(offset + header + packed);
    written.push_back({crc, static_cast<uint32_t>(packed), static_cast<uint32_t>(e.data.size()),
                       static_cast<uint32_t>(offset)});
  }

  const uint64_t directory = out->size();
  for (size_t i = 0; i < entries.size(); ++i) {
    // `written` runs parallel to `entries`, one record per entry in the same order.
    const Written& w = written[i];
    put32(*out, 0x02014b50);
    put16(*out, 20);  // made by: version 2.0, MS-DOS attributes
    putCommon(*out, w.crc, w.packed, w.size, entries[i].name.size());
    put16(*out, 0);  // comment length
    put16(*out, 0);  // disk
    put16(*out, 0);  // internal attributes
    put32(*out, 0);  // external attributes
    put32(*out, w.offset);
    out->append(entries[i].name);
  }
  const uint64_t directorySize = out->size() - directory;
  // Covers the directory's offset and size too, as neither can exceed the whole.
  if (out->size() > kMax32) {
    *error = "archive too large for ZIP";
    return false;
  }
  put32(*out, 0x06054b50);
  put16(*out, 0);
  put16(*out, 0);
  // Entries on this disk, then in total: equal, as there is one disk.
  put16(*out, static_cast<uint32_t>(entries.size()));
  put16(*out, static_cast<uint32_t>(entries.size()));
  put32(*out, static_cast<uint32_t>(directorySize));
  put32(*out, static_cast<uint32_t>(directory));
  put16(*out, 0);
  return true;
}

}  // namespace mirvalet
