// The image open in the studio and its edits: the image shown (StudioImage),
// the document its edits are made in (EditDocument; none when the image is
// too large to hold or has no whole table), opening, closing and saving.
// It reads no other part of the studio; the view, the palettes, the editing
// and the write-back read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/rom/file_services.h"
#include "studio/edit/edit_document.h"
#include "studio/studio_image.h"

namespace rxk::studio {

class StudioDocument {
 public:
  explicit StudioDocument(FileServices& files) : files_(files) {}

  FileServices& files() const { return files_; }
  // The image shown; null while none is open.
  StudioImage* image() const { return image_.get(); }
  // The image's edits; null while none is open or it cannot be edited.
  EditDocument* edits() const { return edits_.get(); }
  // Counts up whenever another image, or the image just saved, is shown.
  std::uint64_t generation() const { return generation_; }
  // The edits' revision (0 without edits).
  std::uint64_t revision() const { return edits_ ? edits_->revision() : 0; }
  bool hasUnsavedEdits() const { return edits_ && edits_->hasUnsavedEdits(); }

  // The image at `path`, read (throws IoError when it cannot be).
  std::unique_ptr<StudioImage> read(const std::string& path) const;
  // Shows `image` in place of the image shown; its edits open with it when
  // the image can be held.
  void open(std::unique_ptr<StudioImage> image);
  void close();

  // Entry `index` of the table (from 0): its number, and its bytes as edited
  // (as decoded without edits).
  int entryNumber(std::size_t index) const;
  std::span<const std::uint8_t> entryBytes(std::size_t index) const;
  // Up to `count` of the image's bytes from `offset`, as edited.
  std::vector<std::uint8_t> bytesAt(std::uint64_t offset, std::size_t count) const;

  // Writes the edits as `plan` says, over the image or into `path`. The
  // image shown is let go while its file is written over (Windows refuses
  // to replace a file a handle is open on) and comes back as it was read
  // when nothing was written (the failure is thrown on); after a save the
  // image shown is the one written.
  void save(const WriteBackPlan& plan, const std::optional<std::string>& path,
            bool replaceReadOnly);

 private:
  FileServices& files_;
  std::unique_ptr<StudioImage> image_;
  std::unique_ptr<EditDocument> edits_;
  std::uint64_t generation_ = 0;
};

}  // namespace rxk::studio
