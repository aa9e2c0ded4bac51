#include "extract/entries/unpack_folder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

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

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(utf8Path(path), ec);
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

// File services for unpack() that go through `base`, with one more file for
// each it writes when `sheets` is given: its sheet beside it (".bin" becomes
// ".png"), whose digest `hasher` (if given) takes for the record (those of
// the files unpack() writes come with its events).
// - kCheck: nothing is created or written; a file that would be written
//   where the folder holds a regular file with other contents is kept in
//   differing(). (A folder, a device or a FIFO in its place is left for the
//   write to refuse.)
// - kWrite: a file that already holds exactly its bytes is left alone; a
//   symbolic link in place of a file is removed (its target untouched) and
//   the file written in its place.
// - kWriteNew: for a folder that held no entry file when the run began:
//   each file is written without a look at the folder first (whatever came
//   there meanwhile is met by the write, as FileServices::writeFile says).
class UnpackFolderFiles final : public FileServices {
 public:
  enum class Mode { kCheck, kWrite, kWriteNew };
  UnpackFolderFiles(FileServices& base, Mode mode, const EntrySheetCodec* sheets,
                    const ContentHasher* hasher)
      : base_(base), mode_(mode), sheets_(sheets), hasher_(hasher) {}

  std::unique_ptr<RomFile> openRom(const std::string& path) override { return base_.openRom(path); }
  void createDirectory(const std::string& path) override {
    if (mode_ != Mode::kCheck) base_.createDirectory(path);
  }
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions&) override {
    put(path, bytes);
    if (!sheets_) return;
    const std::optional<EntryName> name = parseEntryName(fileNameOf(path));
    const EntrySheetCodec& codec = name ? sheets_->forEntry(name->number) : *sheets_;
    std::vector<std::uint8_t> sheet;
    try {
      sheet = codec.encodeSheet(bytes);
    } catch (const DataError& error) {
      throw error.withFile(path);
    }
    const std::string sheetPath = sheetPathOf(path);
    put(sheetPath, sheet);
    if (hasher_) sheetDigests_[fileNameOf(sheetPath)] = hasher_->digest(sheet);
    if (std::string word = codec.recordOf(bytes); !word.empty())
      sheetWords_[fileNameOf(sheetPath)] = std::move(word);
  }

  // kCheck: the paths whose files hold something else, in the order met.
  const std::vector<std::string>& differing() const { return differing_; }
  // The sheets written, by name, with their digests (none without a hasher).
  std::map<std::string, RecordDigest>& sheetDigests() { return sheetDigests_; }
  // What the codec keeps of each sheet written, by name, for the record.
  std::map<std::string, std::string>& sheetWords() { return sheetWords_; }

 private:
  void put(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (mode_ == Mode::kWriteNew) {
      base_.writeFile(path, bytes);
      return;
    }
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

  FileServices& base_;
  Mode mode_;
  const EntrySheetCodec* sheets_;
  const ContentHasher* hasher_;
  std::vector<std::string> differing_;
  std::map<std::string, RecordDigest> sheetDigests_;
  std::map<std::string, std::string> sheetWords_;
};

void removeUnpackRecord(const std::string& folder) {
  const fs::path path = utf8Path(folder) / utf8Path(kUnpackRecordName);
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    throw IoError::output(ec.value(), utf8String(path), "cannot remove: " + ec.message());
}

std::vector<std::string> findOtherEntryFiles(const std::string& folder,
                                             const std::vector<std::string>& paths) {
  // Cuts at the last dot, so "12)$01A2B0.bin" and "12)$01A2B0.png" both give "12)$01A2B0" and a
  // sheet matches its entry's file.
  const auto stemOf = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(stemOf(fileNameOf(path)));
  // binary_search below needs the names in order.
  std::ranges::sort(names);
  std::vector<std::string> others;
  std::error_code ec;
  // A folder that can't be opened gives an empty list, and an error partway ends the loop with the
  // names found so far.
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

// The image's size and digest, for the record: read once more (unpack()
// reads only its blocks) on a thread of its own while the files are written,
// or afterwards where no thread is to be had. The file is opened at once.
class ImageDigest {
 public:
  ImageDigest(FileServices& files, const ImageFile& image, const ContentHasher& hasher)
      : image_(files.openRom(image.path)), base_(image.base), hasher_(hasher) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // get() reads it on the calling thread.
    }
  }
  ~ImageDigest() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ImageDigest(const ImageDigest&) = delete;
  ImageDigest& operator=(const ImageDigest&) = delete;

  // The image's size and digest; none when it is larger than repack
  // rewrites. Throws what reading it threw.
  std::optional<std::pair<std::uint64_t, ContentDigest>> get() {
    if (thread_.joinable())
      thread_.join();
    else
      run();
    if (exception_) std::rethrow_exception(exception_);
    return result_;
  }

 private:
  void run() noexcept {
    try {
      // An image too large to rewrite gets no record, without being read.
      if (const std::optional<std::uint64_t> known = image_->knownSize();
          known && *known > kMaxRewrittenImage + static_cast<std::uint64_t>(base_))
        return;
      const std::unique_ptr<ContentHasher::Stream> hash = hasher_.stream();
      std::vector<std::uint8_t> chunk(256 * 1024);
      std::uint64_t size = 0;
      while (!stop_) {
        const std::size_t got =
            image_->readAt(base_ + static_cast<std::int64_t>(size), chunk.data(), chunk.size());
        hash->update(std::span(chunk).first(got));
        size += got;
        if (size > kMaxRewrittenImage) return;
        if (got < chunk.size()) {
          result_.emplace(size, hash->digest());
          return;
        }
      }
    } catch (...) {
      exception_ = std::current_exception();
    }
  }

  const std::unique_ptr<RomFile> image_;
  const std::int64_t base_;  // where the image starts in the file
  const ContentHasher& hasher_;
  std::atomic<bool> stop_ = false;  // the run ended otherwise: no digest wanted
  // Written by run(), read by get() once it has ended:
  std::optional<std::pair<std::uint64_t, ContentDigest>> result_;
  std::exception_ptr exception_;
  std::thread thread_;  // last: it starts once everything above is there
};

void writeUnpackRecord(FileServices& files, const std::string& folder, const UnpackRecord& record) {
  const std::string text = formatUnpackRecord(record);
  files.writeFile(utf8String(utf8Path(folder) / utf8Path(kUnpackRecordName)),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

bool holdsEntryFiles(const std::string& folder) {
  if (!isFolder(folder)) return false;
  std::error_code ec;
  fs::directory_iterator it(utf8Path(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    try {
      if (parseEntryName(utf8String(it->path().filename()))) return true;
    } catch (const std::exception&) {
      // a name the system cannot show in this program's characters: no entry's
    }
  }
  return static_cast<bool>(ec);  // unlisted: looked at file by file, as a folder that holds some
}

UnpackFolderSurvey surveyUnpackFolder(FileServices& files, const ImageFile& rom,
                                      const std::string& folder,
                                      std::span<const std::int32_t> blockOffsets,
                                      const EntrySheetCodec* sheets) {
  UnpackFolderSurvey survey;
  survey.fresh = !holdsEntryFiles(folder);
  if (survey.fresh) return survey;
  UnpackFolderFiles check(files, UnpackFolderFiles::Mode::kCheck, sheets, nullptr);
  bool completes = true;
  try {
    unpack(check, rom, folder, blockOffsets, [](const UnpackEvent&) {});
  } catch (const IoError&) {
    // The run itself stops there, and says why; the files before it are looked at.
    completes = false;
  }
  survey.differing = check.differing();
  if (completes) {
    std::vector<std::string> names;
    for (std::size_t k = 1; k <= blockOffsets.size(); ++k)
      names.push_back(folder + "/" + outputFileName(k, blockOffsets[k - 1]));
    survey.others = findOtherEntryFiles(folder, names);
  }
  return survey;
}

void unpackIntoFolder(FileServices& files, const ImageFile& rom, const std::string& folder,
                      std::span<const std::int32_t> blockOffsets, const EntrySheetCodec* sheets,
                      const ContentHasher& hasher, const UnpackListener& listener,
                      const IdleCallback& onIdle) {
  const bool fresh = !holdsEntryFiles(folder);
  // A run that stops halfway leaves no record of an earlier one.
  if (isFolder(folder)) removeUnpackRecord(folder);
  ImageDigest image(files, rom, hasher);
  UnpackFolderFiles writer(
      files, fresh ? UnpackFolderFiles::Mode::kWriteNew : UnpackFolderFiles::Mode::kWrite, sheets,
      &hasher);
  std::map<std::string, RecordDigest> digests;
  unpack(
      writer, rom, folder, blockOffsets,
      [&](const UnpackEvent& event) {
        if (event.kind == UnpackEvent::Kind::kFileWritten)
          digests.emplace(outputFileName(event.number, event.blockOffset), *event.digest);
        if (listener) listener(event);
      },
      onIdle, &hasher);
  const std::optional<std::pair<std::uint64_t, ContentDigest>> imageDigest = image.get();
  if (!imageDigest) return;  // no repack could use a record
  UnpackRecord record;
  record.version = kUnpackRecordVersion;
  record.imageSize = imageDigest->first;
  record.imageDigest = imageDigest->second;
  record.files = std::move(digests);
  record.files.merge(writer.sheetDigests());
  record.sheets = std::move(writer.sheetWords());
  writeUnpackRecord(files, folder, record);
}

std::string listSome(const std::vector<std::string>& paths, std::size_t shown) {
  std::string text;
  const std::size_t count = std::min(shown, paths.size());
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + paths[i];
  if (paths.size() > count) text += " and " + std::to_string(paths.size() - count) + " more";
  return text;
}

}  // namespace rxk
