// The compiled macro file, zaptor.bin: decoding it into a table, encoding entries, and printing a table.
#include "zaptor/compiled.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zaptor {

namespace {

// Offsets within one record: name at 0, format at 256, cb at 512, cParms at 516, and the order
// slots from 520, four bytes each.
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kFormatAt = kFieldSize;
constexpr std::size_t kCbAt = 2 * kFieldSize;
constexpr std::size_t kParmsAt = kCbAt + 4;
constexpr std::size_t kOrderAt = kParmsAt + 4;
// Fails to compile if the header's field size or slot count stops matching this layout.
static_assert(kOrderAt + 4 * kOrderSlots == kRecordSize);
static_assert(kRecordSize == 552);

// The caller must ensure at + 4 fits in bytes. Copying into unsigned chars keeps 0xFF from
// sign-extending. So bytes 04 03 02 01 give 0x01020304, and FF FF FF FF gives -1.
std::int32_t get_i32(std::string_view bytes, std::size_t at) {
  std::array<unsigned char, 4> b;
  std::memcpy(b.data(), bytes.data() + at, 4);
  const std::uint32_t v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                          std::uint32_t{b[3]} << 24;
  return static_cast<std::int32_t>(v);  // two's complement by definition since C++20
}

// Inverse of get_i32, lowest byte first; shifting the unsigned copy makes -1 write FF FF FF FF.
void put_i32(std::string& out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k) {
    out.push_back(static_cast<char>(v & 0xFFu));
    v >>= 8;
  }
}

// A field's text ends at its first NUL; without one it is the whole field.
std::optional<std::string> field_text(std::string_view field) {
  const std::string_view text = field.substr(0, field.find('\0'));
  // An empty text and no text decode alike, so an empty string does not survive a round trip.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Pads to exactly kFieldSize bytes. A text longer than that would make kFieldSize - used wrap,
// which encode_problem rules out before any call.
void put_field(std::string& out, const std::optional<std::string>& text) {
  const std::size_t used = text ? text->size() : 0;
  if (text) out.append(*text);
  out.append(kFieldSize - used, '\0');
}

// Shared by decoder and encoder, so the encoder accepts exactly the values that load back
// unchanged.
bool valid_order(std::int32_t v) { return v >= -1 && v < kOrderSlots; }

// fread need not set errno, so a failure with errno still 0 becomes EIO; callers clear errno
// before each fread so no stale value is picked up.
int error_of_failed_read() { return errno != 0 ? errno : EIO; }

// No text at all is always storable. Length is checked first, so an overlong text that also holds
// a NUL reports its length.
std::string text_problem(const std::optional<std::string>& text, std::string_view what) {
  if (!text) return {};
  if (text->size() > kMaxTextLength) {
    return std::string(what) + " is " + std::to_string(text->size()) + " bytes long, at most " +
           std::to_string(kMaxTextLength) + " fit its field";
  }
  if (text->find('\0') != std::string::npos) return std::string(what) + " holds a NUL byte";
  return {};
}

}  // namespace

_apitype decode_record(std::string_view record) {
  _apitype entry;
  entry.pchName = field_text(record.substr(kNameAt, kFieldSize));
  entry.pchformat = field_text(record.substr(kFormatAt, kFieldSize));
  entry.cb = get_i32(record, kCbAt);
  entry.cParms = get_i32(record, kParmsAt);
  for (std::size_t k = 0; k < entry.iOrder.size(); ++k) {
    const std::int32_t v = get_i32(record, kOrderAt + 4 * k);
    // The engine indexes its parameter slots with these; anything else would
    // reach past them, so it means "no parameter".
    entry.iOrder[k] = valid_order(v) ? v : -1;
  }
  return entry;
}

Decoded decode_compiled(std::string_view bytes) {
  Decoded d;
  if (bytes.size() < kCountSize) return d;
  d.status.announced = get_i32(bytes, 0);
  if (d.status.announced <= 0) return d;
  // Integer division drops a partial record. For example, 4 + 2*552 + 300 = 1408 bytes announcing
  // 3 give held = 1404 / 552 = 2, and damaged is set.
  const std::size_t held = (bytes.size() - kCountSize) / kRecordSize;
  const auto wanted = static_cast<std::size_t>(d.status.announced);
  // The min keeps a count such as INT_MAX from reserving room for records the bytes do not
  // contain.
  const std::size_t n = std::min(held, wanted);
  d.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    d.entries.push_back(decode_record(bytes.substr(kCountSize + i * kRecordSize, kRecordSize)));
  }
  d.status.loaded = static_cast<std::int32_t>(n);
  d.status.damaged = held < wanted;
  return d;
}

Decoded decode_compiled(std::FILE* file) {
  Decoded d;
  std::string count(kCountSize, '\0');
  errno = 0;
  // A stream of 0 to 3 bytes without ferror returns an all-zero status, which is ok().
  if (std::fread(count.data(), 1, kCountSize, file) < kCountSize) {
    if (std::ferror(file)) d.status.read_error = error_of_failed_read();
    return d;
  }
  d.status.announced = get_i32(count, 0);
  // Grows with what is read, not with what the count claims (room for a
  // table of ordinary size is made at once). Records are read many at a
  // time.
  constexpr std::int32_t kRoomAtOnce = 1 << 14;
  constexpr std::int32_t kRecordsAtOnce = 256;
  if (d.status.announced > 0) d.entries.reserve(static_cast<std::size_t>(std::min(d.status.announced, kRoomAtOnce)));
  std::string block;
  for (std::int32_t left = d.status.announced; left > 0;) {
    const std::int32_t want = std::min(left, kRecordsAtOnce);
    // At most 256 * 552 = 141312 bytes are requested per pass, and the last pass asks only for the
    // records left, so nothing past the N-th record is consumed.
    block.resize(static_cast<std::size_t>(want) * kRecordSize);
    errno = 0;
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    // Whole records of a short block still load. A count of 1000000 followed by 1103 bytes gives
    // one entry and drops the 551-byte tail.
    for (std::size_t at = 0; at + kRecordSize <= got; at += kRecordSize) {
      d.entries.push_back(decode_record(std::string_view(block).substr(at, kRecordSize)));
    }
    if (got < block.size()) {
      // ferror separates a failed read, reported in read_error, from an early end of stream,
      // reported as damaged.
      if (std::ferror(file)) {
        d.status.read_error = error_of_failed_read();
      } else {
        d.status.damaged = true;
      }
      break;
    }
    left -= want;
  }
  d.status.loaded = static_cast<std::int32_t>(d.entries.size());
  return d;
}

Loaded read_compiled(std::string_view bytes) {
  Decoded d = decode_compiled(bytes);
  return {make_table(std::move(d.entries)), d.status};
}

Loaded read_compiled(std::FILE* file) {
  Decoded d = decode_compiled(file);
  return {make_table(std::move(d.entries)), d.status};
}

// A missing name or format prints nothing. The name is followed by a space before the newline, and
// each order value gets a leading space.
void print_dat(const Table& table, Output& out) {
  for (std::size_t i = 0; i < table.entries_in_use(); ++i) {
    const _apitype& entry = table.apilist()[i];
    out.write("Api Macro ");
    if (entry.pchName) out.write(*entry.pchName);
    out.write(" \nMacro Format:");
    if (entry.pchformat) out.write(*entry.pchformat);
    out.write("\nParms:");
    for (const std::int32_t v : entry.iOrder) {
      out.put(' ');
      out.write(std::to_string(v));
    }
    out.put('\n');
  }
  out.write("First Letters: (");
  out.write(table.chFirstBuf());
  out.write(")\n");
}

// Reports only the first problem found: name, then format, then order values.
std::string encode_problem(const _apitype& entry) {
  std::string problem = text_problem(entry.pchName, "name");
  if (problem.empty()) problem = text_problem(entry.pchformat, "format");
  if (!problem.empty()) return problem;
  for (const std::int32_t v : entry.iOrder) {
    if (!valid_order(v)) return "order value " + std::to_string(v) + " is neither -1 nor 0 to 7";
  }
  return {};
}

void encode_record(const _apitype& entry, std::string& out) {
  // The check runs before anything is appended, so a throw leaves out unchanged.
  if (std::string problem = encode_problem(entry); !problem.empty()) {
    throw std::invalid_argument("cannot encode entry: " + problem);
  }
  put_field(out, entry.pchName);
  put_field(out, entry.pchformat);
  put_i32(out, entry.cb);
  put_i32(out, entry.cParms);
  for (const std::int32_t v : entry.iOrder) put_i32(out, v);
}

Encoded encode_compiled(const std::vector<_apitype>& entries) {
  Encoded result;
  if (entries.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result.error = "too many entries for the record count";
    return result;
  }
  // All entries are checked before writing, so a failure leaves bytes empty and records the first
  // bad index; encode_record's throw cannot happen on this path.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string problem = encode_problem(entries[i]);
    if (!problem.empty()) {
      result.error = std::move(problem);
      result.entry = i;
      return result;
    }
  }
  // The size is exactly 4 + 552 per entry, e.g. 1660 bytes for three entries.
  result.bytes.reserve(kCountSize + entries.size() * kRecordSize);
  put_i32(result.bytes, static_cast<std::int32_t>(entries.size()));
  for (const _apitype& entry : entries) encode_record(entry, result.bytes);
  return result;
}

}  // namespace zaptor
