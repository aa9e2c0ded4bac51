/*
 * Holds the open image in two forms: image_ is what is shown, and edits_ carries the changed bytes
 * when the image can be edited. Opening replaces both, and saving writes through edits_ and then
 * rebuilds image_ from the saved bytes. Whenever image_ is replaced or dropped for good,
 * generation_ goes up, so that readers can notice.
 */
#include "studio/studio_document.h"

#include <algorithm>

#include "studio/failure_guard.h"

namespace rxk::studio {

// Changes nothing here, so a failed read leaves the open image as it was. The result goes to
// open().
std::unique_ptr<StudioImage> StudioDocument::read(const std::string& path) const {
  return std::make_unique<StudioImage>(files_, path);
}

// `image` must not be null. The path is read from image_ because the parameter has been moved from
// by then.
void StudioDocument::open(std::unique_ptr<StudioImage> image) {
  edits_.reset();
  image_ = std::move(image);
  ++generation_;
  const std::string& path = image_->path();
  // An image too large to hold, or with no whole table, is viewed only.
  std::optional<EditDocument> edits;
  if (!attempt([&] { edits.emplace(EditDocument::open(files_, path)); }))
    edits_ = std::make_unique<EditDocument>(std::move(*edits));
}

void StudioDocument::close() {
  edits_.reset();
  image_.reset();
  ++generation_;
}

int StudioDocument::entryNumber(std::size_t index) const {
  return image_->entries().entries()[index].number;
}

// Edits are looked up by the entry's number, not its index. When they hold nothing for it, the
// bytes decoded from the image serve.
std::span<const std::uint8_t> StudioDocument::entryBytes(std::size_t index) const {
  if (edits_) {
    const auto edited = edits_->bytes(EditTarget::ofEntry(entryNumber(index)));
    if (edited) return *edited;
  }
  return image_->entries().view(index).bytes;
}

std::vector<std::uint8_t> StudioDocument::bytesAt(std::uint64_t offset, std::size_t count) const {
  if (!edits_) return image_ ? image_->readBytes(offset, count) : std::vector<std::uint8_t>{};
  const std::vector<std::uint8_t>& all = edits_->image();
  // Clamped in 64 bits before narrowing. With 100 bytes, offset 90 and count 20, `at` is 90 and
  // `end` is 100; an offset past the end gives an empty result.
  const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, all.size()));
  const std::size_t end = at + std::min(count, all.size() - at);
  return {all.begin() + static_cast<std::ptrdiff_t>(at),
          all.begin() + static_cast<std::ptrdiff_t>(end)};
}

void StudioDocument::save(const WriteBackPlan& plan, const std::optional<std::string>& path,
                          bool replaceReadOnly) {
  // Copied first, because image_ may be gone before the path and header size are needed again.
  const std::string imagePath = image_->path();
  const std::int64_t imageHeader = image_->copierHeader();
  try {
    if (path) {
      if (*path == imagePath) image_.reset();
      edits_->saveAs(plan, *path, replaceReadOnly);
    } else {
      image_.reset();
      edits_->save(plan, replaceReadOnly);
    }
  } catch (...) {
    // Nothing was written: the image as it was read, the edits as they are.
    if (!image_) {
      image_ = std::make_unique<StudioImage>(imagePath, edits_->savedImage(), imageHeader);
      ++generation_;
    }
    throw;
  }
  // The entries' blocks may have moved: the image shown is the one written.
  image_ = std::make_unique<StudioImage>(edits_->path(), edits_->savedImage(), imageHeader);
  ++generation_;
}

}  // namespace rxk::studio
