#include "png/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "extract/common/data_error.h"

namespace rxk {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length, type and CRC around its data.
constexpr std::size_t kChunkOverhead = 12;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // PNG's own bound

std::uint32_t readBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Chunk {
  std::size_t at = 0;  // offset of its length field
  std::string_view type;
  std::span<const std::uint8_t> data;
  bool crcRight = false;
};

// The chunk at `at`, if it lies wholly inside `png`.
std::optional<Chunk> readChunk(std::span<const std::uint8_t> png, std::size_t at) {
  if (png.size() - at < kChunkOverhead) return std::nullopt;
  const std::uint32_t length = readBigEndian32(png.data() + at);
  if (length > kMaxChunkLength || png.size() - at - kChunkOverhead < length) return std::nullopt;
  Chunk chunk;
  chunk.at = at;
  chunk.type = std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4);
  chunk.data = png.subspan(at + 8, length);
  const std::uint32_t crc = readBigEndian32(png.data() + at + 8 + length);
  chunk.crcRight = computePngCrc(png.subspan(at + 4, 4 + std::size_t{length})) == crc;
  return chunk;
}

// A compressed text is read up to this many bytes; a longer one is not read
// (rxk's own texts are a few kilobytes).
constexpr std::size_t kMaxInflatedText = std::size_t{1} << 20;

// The bytes of the zlib stream `stream` (PNG's compression method 0);
// nothing when the stream is damaged, cut short, followed by other bytes or
// longer than kMaxInflatedText.
std::optional<std::string> inflateText(std::span<const std::uint8_t> stream) {
  if (stream.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string text;
  std::array<char, 16384> buffer{};
  int status = Z_OK;
  while (status == Z_OK && text.size() <= kMaxInflatedText) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    // Z_BUF_ERROR (no progress: the stream is cut short) ends the loop too.
    status = inflate(&z, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || z.avail_in != 0 || text.size() > kMaxInflatedText)
    return std::nullopt;
  return text;
}

// What a text chunk (tEXt, zTXt or iTXt) holds, as far as it can be read.
struct TextChunkContents {
  std::string keyword;               // empty when the chunk has no keyword of 1 to 79 bytes
  std::optional<std::string> value;  // none when it cannot be read
  bool inflateFailed = false;        // a compressed value that does not inflate
};

bool isTextChunk(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// A text chunk's keyword and value. tEXt: keyword, NUL, value. zTXt:
// keyword, NUL, method 0, a zlib stream. iTXt: keyword, NUL, a compression
// flag and method, a language tag, NUL, a translated keyword, NUL, the value
// (a zlib stream when the flag is 1). A value with a NUL is not read (PNG
// allows none).
TextChunkContents readTextChunk(const Chunk& chunk) {
  TextChunkContents contents;
  const std::string_view data(reinterpret_cast<const char*>(chunk.data.data()), chunk.data.size());
  const std::size_t nul = data.find('\0');
  if (nul == 0 || nul == std::string_view::npos || nul > 79) return contents;
  contents.keyword = std::string(data.substr(0, nul));
  std::string_view rest = data.substr(nul + 1);
  bool compressed = chunk.type == "zTXt";
  if (chunk.type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return contents;
    rest.remove_prefix(1);
  } else if (chunk.type == "iTXt") {
    if (rest.size() < 2 || rest[0] > 1 || rest[1] != 0) return contents;
    compressed = rest[0] == 1;
    rest.remove_prefix(2);
    for (int field = 0; field < 2; ++field) {  // the language tag, the translated keyword
      const std::size_t end = rest.find('\0');
      if (end == std::string_view::npos) return contents;
      rest.remove_prefix(end + 1);
    }
  }
  std::optional<std::string> value;
  if (compressed) {
    value = inflateText(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
    contents.inflateFailed = !value;
  } else {
    value = std::string(rest);
  }
  if (value && value->find('\0') == std::string::npos) contents.value = std::move(value);
  return contents;
}

bool startsWithSignature(std::span<const std::uint8_t> png) {
  if (png.size() < kSignature.size()) return false;
  for (std::size_t i = 0; i < kSignature.size(); ++i)
    if (png[i] != kSignature[i]) return false;
  return true;
}

}  // namespace

std::uint32_t computePngCrc(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0, nullptr, 0);
  while (!bytes.empty()) {
    const std::size_t now = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = crc32(crc, bytes.data(), static_cast<uInt>(now));
    bytes = bytes.subspan(now);
  }
  return static_cast<std::uint32_t>(crc);
}

std::vector<std::uint8_t> insertTextChunks(std::span<const std::uint8_t> png,
                                           std::span<const PngText> texts) {
  if (!startsWithSignature(png)) throw DataError("not a PNG file");
  std::size_t at = kSignature.size();
  for (;;) {
    const std::optional<Chunk> chunk = readChunk(png, at);
    if (!chunk) throw DataError("PNG chunk list without IEND");
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
  }
  std::vector<std::uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
  for (const PngText& text : texts) {
    if (text.keyword.empty() || text.keyword.size() > 79 ||
        text.keyword.find('\0') != std::string::npos)
      throw DataError("PNG text keyword must have 1 to 79 characters");
    const std::size_t length = text.keyword.size() + 1 + text.value.size();
    if (length > kMaxChunkLength) throw DataError("PNG text too long");
    appendBigEndian32(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    for (const char c : std::string_view("tEXt")) out.push_back(static_cast<std::uint8_t>(c));
    for (const char c : text.keyword) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
    for (const char c : text.value) out.push_back(static_cast<std::uint8_t>(c));
    appendBigEndian32(out, computePngCrc(std::span(out).subspan(typeAt)));
  }
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
  return out;
}

void checkCriticalChunks(std::span<const std::uint8_t> png) {
  if (!startsWithSignature(png)) throw DataError("not a PNG file");
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    const char first = chunk->type[0];
    if (first >= 'A' && first <= 'Z' && !chunk->crcRight)
      throw DataError("PNG chunk " + std::string(chunk->type) + ": CRC mismatch");
    if (chunk->type == "IEND") return;
    at += kChunkOverhead + chunk->data.size();
  }
  throw DataError(at == png.size() ? "PNG file without IEND chunk"
                                   : "PNG file cut short inside a chunk");
}

std::vector<PngText> findTextChunks(std::span<const std::uint8_t> png) {
  std::vector<PngText> texts;
  if (!startsWithSignature(png)) return texts;
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
    if (!isTextChunk(chunk->type) || !chunk->crcRight) continue;
    TextChunkContents contents = readTextChunk(*chunk);
    if (!contents.keyword.empty() && contents.value)
      texts.push_back(PngText{std::move(contents.keyword), std::move(*contents.value)});
  }
  return texts;
}

std::vector<DamagedText> findDamagedTexts(std::span<const std::uint8_t> png) {
  std::vector<DamagedText> damaged;
  if (!startsWithSignature(png)) return damaged;
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
    if (!isTextChunk(chunk->type)) continue;
    if (!chunk->crcRight) {
      const std::string_view data(reinterpret_cast<const char*>(chunk->data.data()),
                                  chunk->data.size());
      damaged.push_back(
          DamagedText{std::string(data.substr(0, std::min<std::size_t>(data.find('\0'), 79))),
                      "its CRC is wrong"});
      continue;
    }
    const TextChunkContents contents = readTextChunk(*chunk);
    if (contents.inflateFailed)
      damaged.push_back(DamagedText{contents.keyword, "its compressed text cannot be inflated"});
  }
  return damaged;
}

}  // namespace rxk
