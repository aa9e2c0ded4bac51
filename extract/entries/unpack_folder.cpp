#include "extract/entries/unpack_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "extract/codec/block_encoder.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/common/utf8_path.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;

std::string fileNameOf(const std::string& path) {
  return utf8String(utf8Path(path).filename());
}

std::string sheetPathOf(const std::string& path) {
  return path.ends_with(".bin") ? path.substr(0, path.size() - 4) + ".png" : path + ".png";
}

// Whether the regular file at `path` holds exactly `bytes`: one of another
// size is not read.
bool holds(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    const std::unique_ptr<RomFile> file = systemFileServices().openRom(path);
    if (file->knownSize() != std::optional<std::uint64_t>(bytes.size())) return false;
    const std::optional<std::vector<std::uint8_t>> contents = readFileUpTo(*file, bytes.size());
    return contents && std::ranges::equal(*contents, bytes);
  } catch (const IoError&) {
    return false;  // unreadable: it is written over, and the write says why if it fails
  }
}

}  // namespace

UnpackFolderFiles::UnpackFolderFiles(FileServices& base, Mode mode, const EntrySheetCodec* sheets)
    : base_(base), mode_(mode), sheets_(sheets) {}

std::unique_ptr<RomFile> UnpackFolderFiles::openRom(const std::string& path) {
  return base_.openRom(path);
}

void UnpackFolderFiles::createDirectory(const std::string& path) {
  if (mode_ == Mode::kWrite) base_.createDirectory(path);
}

void UnpackFolderFiles::writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                  const WriteOptions&) {
  put(path, bytes);
  if (!sheets_) return;
  std::vector<std::uint8_t> sheet;
  try {
    sheet = sheets_->encodeSheet(bytes);
  } catch (const DataError& error) {
    throw error.withFile(path);
  }
  put(sheetPathOf(path), sheet);
  if (std::string word = sheets_->recordOf(bytes); !word.empty())
    sheetWords_[fileNameOf(sheetPathOf(path))] = std::move(word);
}

void UnpackFolderFiles::put(const std::string& path, std::span<const std::uint8_t> bytes) {
  written_.push_back(path);
  digests_[fileNameOf(path)] = sha256(bytes);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(utf8Path(path), ec);
  const bool exists = !ec && status.type() != fs::file_type::not_found;
  const bool link = exists && fs::is_symlink(status);
  const bool regular = exists && fs::is_regular_file(status);
  const bool same = regular && holds(path, bytes);
  if (mode_ == Mode::kCheck) {
    if (regular && !same) differing_.push_back(path);
    return;
  }
  if (same) return;
  if (link && !fs::remove(utf8Path(path), ec) && ec)
    throw IoError::output(ec.value(), path, "cannot remove the link: " + ec.message());
  base_.writeFile(path, bytes);
}

std::vector<std::string> findOtherEntryFiles(const std::string& folder,
                                             const std::vector<std::string>& paths) {
  const auto stemOf = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(stemOf(fileNameOf(path)));
  std::ranges::sort(names);
  std::vector<std::string> others;
  std::error_code ec;
  for (fs::directory_iterator it(utf8Path(folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name;
    try {
      name = utf8String(it->path().filename());
    } catch (const std::exception&) {
      continue;
    }
    if (parseEntryName(name) && !std::ranges::binary_search(names, stemOf(name)))
      others.push_back(utf8String(utf8Path(folder) / utf8Path(name)));
  }
  std::ranges::sort(others);
  return others;
}

std::string listSome(const std::vector<std::string>& paths, std::size_t shown) {
  std::string text;
  const std::size_t count = std::min(shown, paths.size());
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + paths[i];
  if (paths.size() > count) text += " and " + std::to_string(paths.size() - count) + " more";
  return text;
}

void removeUnpackRecord(const std::string& folder) {
  const fs::path path = utf8Path(folder) / utf8Path(kUnpackRecordName);
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    throw IoError::output(ec.value(), utf8String(path), "cannot remove: " + ec.message());
}

void writeUnpackRecord(FileServices& files, const std::string& folder, const UnpackRecord& record) {
  const std::string text = formatUnpackRecord(record);
  files.writeFile(utf8String(utf8Path(folder) / utf8Path(kUnpackRecordName)),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<UnpackRecord> makeUnpackRecord(FileServices& files, const std::string& path,
                                             const std::map<std::string, Sha256Digest>& written) {
  const std::unique_ptr<RomFile> image = files.openRom(path);
  // An image too large to rewrite gets no record, without being read.
  if (const std::optional<std::uint64_t> known = image->knownSize();
      known && *known > kMaxRewrittenImage)
    return std::nullopt;
  Sha256 hash;
  std::vector<std::uint8_t> chunk(256 * 1024);
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t got =
        image->readAt(static_cast<std::int64_t>(size), chunk.data(), chunk.size());
    hash.update(std::span(chunk).first(got));
    size += got;
    if (size > kMaxRewrittenImage) return std::nullopt;
    if (got < chunk.size()) break;
  }
  UnpackRecord record;
  record.imageSize = size;
  record.imageDigest = hash.digest();
  record.files = written;
  return record;
}

}  // namespace rxk
