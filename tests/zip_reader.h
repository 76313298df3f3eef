// A strict reader of ZIP archives for tests and fuzzers: checks the end
// record, the central directory against every local header, inflates every
// entry and checks its size and CRC.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvalet::testing {

struct ZipItem {
  std::string name;
  // These are the raw 16-bit fields of the directory entry; time and date are not decoded.
  uint16_t method = 0, time = 0, date = 0;
  std::string data;  // inflated
};

namespace zipdetail {
// Reads a little-endian number by starting at the highest byte and shifting down: the bytes 50 4b
// 05 06 give 0x06054b50. There is no bounds check here, so the caller must first make sure that at
// + bytes lies within s.
inline uint32_t get(std::string_view s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
inline bool inflateRaw(std::string_view in, size_t size, std::string* out) {
  z_stream z{};
  // Negative window bits select raw deflate, since ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  out->assign(size, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(size);
  const int rc = inflate(&z, Z_FINISH);
  // The stream must end, fill exactly size bytes and use up all input, so a wrong size or leftover
  // packed bytes fail.
  const bool ok = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}
}  // namespace zipdetail

// The entries in directory order, or nothing when anything is wrong.
inline std::optional<std::vector<ZipItem>> readZip(std::string_view zip) {
  using zipdetail::get;
  // The end record must be the last 22 bytes, so an archive with a trailing comment is rejected.
  if (zip.size() < 22 || get(zip, zip.size() - 22, 4) != 0x06054b50) return std::nullopt;
  const size_t eocd = zip.size() - 22;
  const uint32_t count = get(zip, eocd + 10, 2);
  const uint32_t dirSize = get(zip, eocd + 12, 4), dirAt = get(zip, eocd + 16, 4);
  // The directory must stop exactly where the end record starts. The sum is taken in 64 bits so
  // that it cannot wrap round to a matching value.
  if (get(zip, eocd + 8, 2) != count || uint64_t{dirAt} + dirSize != eocd) return std::nullopt;
  std::vector<ZipItem> items;
  size_t p = dirAt;
  for (uint32_t i = 0; i < count; ++i) {
    if (p + 46 > eocd || get(zip, p, 4) != 0x02014b50) return std::nullopt;
    ZipItem it;
    it.method = static_cast<uint16_t>(get(zip, p + 10, 2));
    it.time = static_cast<uint16_t>(get(zip, p + 12, 2));
    it.date = static_cast<uint16_t>(get(zip, p + 14, 2));
    const uint32_t crc = get(zip, p + 16, 4), packed = get(zip, p + 20, 4), size = get(zip, p + 24, 4);
    const uint32_t nameLen = get(zip, p + 28, 2), extra = get(zip, p + 30, 2), comment = get(zip, p + 32, 2);
    const uint32_t local = get(zip, p + 42, 4);
    // The fixed 46 bytes were checked above; the three variable lengths are known only now and
    // must also fit before the end record.
    if (p + 46 + nameLen + extra + comment > eocd) return std::nullopt;
    it.name = std::string(zip.substr(p + 46, nameLen));
    p += 46 + nameLen + extra + comment;
    if (uint64_t{local} + 30 > dirAt || get(zip, local, 4) != 0x04034b50) return std::nullopt;
    // The local header must repeat what the directory says.
    if (get(zip, local + 8, 2) != it.method || get(zip, local + 10, 2) != it.time ||
        get(zip, local + 12, 2) != it.date || get(zip, local + 14, 4) != crc ||
        get(zip, local + 18, 4) != packed || get(zip, local + 22, 4) != size ||
        get(zip, local + 26, 2) != nameLen)
      return std::nullopt;
    // The extra field's length comes from the local header, as it may differ from the directory's.
    // With local 0, a 5-byte name and no extra field, data starts at 35.
    const size_t dataAt = local + 30 + nameLen + get(zip, local + 28, 2);
    if (dataAt + packed > dirAt || zip.substr(local + 30, nameLen) != it.name) return std::nullopt;
    const std::string_view packedData = zip.substr(dataAt, packed);
    // Method 8 is deflate and 0 is stored, where both sizes must agree; other methods are refused.
    if (it.method == 8) {
      if (!zipdetail::inflateRaw(packedData, size, &it.data)) return std::nullopt;
    } else if (it.method == 0 && packed == size) {
      it.data = std::string(packedData);
    } else {
      return std::nullopt;
    }
    // The CRC covers the unpacked bytes; an empty entry must have CRC 0.
    if (crc32_z(0, reinterpret_cast<const Bytef*>(it.data.data()), it.data.size()) != crc) return std::nullopt;
    items.push_back(std::move(it));
  }
  return items;
}

}  // namespace mirvalet::testing
