/*
 * Carries per-entry views, names and notes between a project file and the studio's settings.
 * Opening holds a project only once it has been checked against the image file; applyViews then
 * converts its stored views with studioViewOf, and save converts changed ones back with
 * projectViewOf. Texts set in between wait in texts_, which itemText consults before the project.
 * The status gates the rest: project() hands out the held project only under kApplied, a state
 * reached by a successful open or save.
 */
#include "studio/project_state.h"

#include <algorithm>
#include <utility>

#include "digest/sha256_digest.h"
#include "extract/common/error_codes.h"
#include "extract/entries/entry_files.h"
#include "extract/rom/pointer_table.h"
#include "studio/failure_guard.h"
#include "studio/tile_view.h"

namespace rxk::studio {
namespace {

ImageSha256 sha256Of(std::span<const std::uint8_t> bytes) {
  return sha256Digest(bytes);
}

// The row of a larger palette a view of `format` uses; 0 where it has none.
unsigned paletteRowOf(const PaletteChoice& palette, TileFormat format) {
  const unsigned bits = bitsPerPixel(format);
  // Grey and formats of 8 or more bits have no rows to choose from, so a row left over from
  // another format counts as 0.
  if (bits >= 8 || palette.source == PaletteSource::kGrey) return 0;
  return std::min(palette.row, paletteRows(bits) - 1);
}

// Whether two views draw alike (their offsets aside).
bool sameView(const ViewSettings& a, const ViewSettings& b) {
  // Rows are compared as they take effect, not as stored: two rows past the last one both clamp to
  // it and count as alike.
  if (a.format != b.format || a.tilesPerRow != b.tilesPerRow || a.arrangement != b.arrangement ||
      a.palette.source != b.palette.source ||
      paletteRowOf(a.palette, a.format) != paletteRowOf(b.palette, b.format))
    return false;
  // Only the field the source uses is compared, so an image offset left behind under a grey
  // palette makes no difference.
  switch (a.palette.source) {
    case PaletteSource::kGrey:
      return true;
    case PaletteSource::kImage:
      return a.palette.imageOffset == b.palette.imageOffset;
    case PaletteSource::kFile:
      return a.palette.file == b.palette.file;
  }
  return false;
}

// Blanks at either end of a typed text are dropped.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Blanks inside stay: in "  Title font " the first kept character is at 2 and the last at 11, so
  // 10 characters are taken.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ViewSettings studioViewOf(const Project& project, const ProjectView& view,
                          std::int64_t copierHeader, std::uint64_t imageSize) {
  ViewSettings v;
  v.format = view.format;
  v.tilesPerRow = std::clamp(view.tilesPerRow, 1u, kMaxViewTilesPerRow);
  v.arrangement = view.arrangement;
  ViewPalette base = view.palette;
  // The lookup is made for row 0, because the studio's view carries the row separately from the
  // palette's offset.
  base.row = 0;
  if (const std::optional<std::int64_t> at = paletteOffsetOf(project, base, view.format)) {
    v.palette.source = PaletteSource::kImage;
    // File offsets count the copier header, image offsets do not: with a header of 512, file
    // offset 768 becomes 256, and 100 would be negative and becomes 0. The upper clamp keeps the
    // offset inside the image, and the test for an empty image keeps imageSize - 1 from wrapping.
    const std::int64_t inImage = std::max<std::int64_t>(*at - copierHeader, 0);
    v.palette.imageOffset =
        imageSize == 0 ? 0 : std::min(static_cast<std::uint64_t>(inImage), imageSize - 1);
    v.palette.row = view.palette.row;
  }
  return v;
}

std::optional<ProjectView> projectViewOf(const ViewSettings& view, std::int64_t copierHeader) {
  ProjectView p;
  p.format = view.format;
  p.tilesPerRow = std::clamp(view.tilesPerRow, 1u, kMaxViewTilesPerRow);
  p.arrangement = view.arrangement;
  switch (view.palette.source) {
    case PaletteSource::kGrey:
      break;
    case PaletteSource::kImage:
      p.palette.source = ViewPaletteSource::kImage;
      // The cap keeps the cast in signed range and leaves room to add the header without overflow.
      p.palette.offset = static_cast<std::int64_t>(
                             std::min<std::uint64_t>(view.palette.imageOffset, INT64_MAX / 2)) +
                         copierHeader;
      p.palette.row = paletteRowOf(view.palette, view.format);
      break;
    case PaletteSource::kFile:
      // The caller must handle this case; save falls back to another palette.
      return std::nullopt;
  }
  return p;
}

std::string itemStatusText(const ItemText& text) {
  std::string words;
  if (!text.name.empty()) words = "name " + text.name;
  if (!text.note.empty()) words += (words.empty() ? "note " : ", note ") + text.note;
  return words;
}

std::string ProjectState::path() const {
  const StudioImage* image = document_.image();
  return image ? projectPathFor(image->path()) : std::string();
}

ProjectOpening ProjectState::open() {
  // Clearing first means that every early return below leaves no project or typed text of the
  // previous image behind.
  close();
  const StudioImage* image = document_.image();
  if (!image) return {};
  FileServices& files = document_.files();
  const std::string file = path();
  ProjectOpening opening;
  std::optional<Project> read;
  if (const std::optional<Failure> failure =
          attempt([&] { read = readProjectFile(files, file); })) {
    status_ = ProjectStatus::kUnreadable;
    opening.error = "Project: " + failure->text + "; nothing of it is applied";
    return opening;
  }
  // No project file is not a failure: the status stays kNone from close().
  if (!read) return opening;
  // The image is read from its file again for this check, so a failure to read it also ends as
  // kUnreadable.
  const std::optional<Failure> failure = attempt([&] {
    const std::vector<std::uint8_t> bytes =
        readWholeFile(files, image->path(), kMaxRewrittenImage, kImageTooLarge);
    requireProjectImage(*read, identifyImage(bytes, sha256Of), file, image->path());
  });
  if (!failure) {
    status_ = ProjectStatus::kApplied;
    // The project is stored only after the check has passed, since project() dereferences it
    // whenever the status is kApplied.
    project_ = std::move(read);
  } else if (failure->code == kProjectForAnotherImage) {
    status_ = ProjectStatus::kForAnotherImage;
    opening.notice = failure->text;
  } else {
    status_ = ProjectStatus::kUnreadable;
    opening.error = "Project: " + failure->text + "; nothing of it is applied";
  }
  return opening;
}

// Texts not yet saved are dropped without a question; a caller that wants to keep them asks
// hasUnsavedTexts() first.
void ProjectState::close() {
  status_ = ProjectStatus::kNone;
  project_.reset();
  texts_.clear();
}

void ProjectState::applyViews(ImageSettings& settings) const {
  const StudioImage* image = document_.image();
  const Project* p = project();
  if (!image || !p) return;
  for (const auto& [number, item] : p->entries()) {
    if (!item.view) continue;
    ViewSettings& v = settings.entries[number];
    // The whole view is replaced below, so the user's offset is set aside and put back.
    const std::uint64_t offset = v.offset;
    v = studioViewOf(*p, *item.view, image->copierHeader(), image->size());
    v.offset = offset;
  }
}

ItemText ProjectState::itemText(int number) const {
  // A text set to empty still hides the project's own, which is how a name or note is cleared
  // before saving.
  if (const auto it = texts_.find(number); it != texts_.end()) return it->second;
  if (const Project* p = project())
    if (const ProjectItem* item = p->entry(number)) return {item->name, item->note};
  return {};
}

std::optional<std::string> ProjectState::setItemText(int number, const ItemText& typed) {
  // Trimming comes before the length checks, so outer blanks do not count, and both checks pass
  // before texts_ is touched.
  const ItemText text{trimmed(typed.name), trimmed(typed.note)};
  if (std::optional<std::string> problem =
          projectTextProblem(text.name, "name", kMaxProjectNameBytes))
    return problem;
  if (std::optional<std::string> problem =
          projectTextProblem(text.note, "note", kMaxProjectNoteBytes))
    return problem;
  ItemText read;
  if (const Project* p = project())
    if (const ProjectItem* item = p->entry(number)) read = {item->name, item->note};
  // Typing the project's own text back removes the pending change: with "Title" in the project,
  // setting "Logo" and then " Title " leaves nothing unsaved for that entry.
  if (text == read)
    texts_.erase(number);
  else
    texts_[number] = text;
  return std::nullopt;
}

ProjectSaving ProjectState::save(const ImageSettings& settings, bool takeOver) {
  const StudioImage* image = document_.image();
  ProjectSaving saving;
  if (!image) return saving;
  ProjectWriteRequest request;
  request.image = image->path();
  request.project = path();
  request.takeOver = takeOver;
  saving.path = request.project;
  const std::int64_t header = image->copierHeader();
  const std::uint64_t size = image->size();
  // The views of a file that was not shown (made for another image, or
  // none when the image was opened) are kept: the user never saw them to
  // change them.
  const bool viewsShown = status_ == ProjectStatus::kApplied;
  const ProjectWriteResult result = updateProject(
      document_.files(), request, sha256Of, [&](Project& p, std::span<const std::uint8_t>) {
        for (const auto& [number, text] : texts_) {
          // Starting from a copy of the existing item keeps its other fields, such as its view.
          ProjectItem item = p.entry(number) ? *p.entry(number) : ProjectItem{};
          item.name = text.name;
          item.note = text.note;
          p.setEntry(number, std::move(item));
        }
        const ViewSettings plain;
        for (const auto& [number, v] : settings.entries) {
          if (number < 1 || number > kSlotCount) continue;
          const ProjectItem* had = p.entry(number);
          const bool hadView = had && had->view;
          // An entry the project says nothing of is written once the user
          // changed its view; one the project draws as it is shown keeps its
          // line (a found palette's number with it).
          if (!hadView && sameView(v, plain)) continue;
          if (hadView && (!viewsShown || sameView(studioViewOf(p, *had->view, header, size), v)))
            continue;
          // The texts were set in the loop above, so this copy already carries the new name and
          // note.
          ProjectItem item = had ? *had : ProjectItem{};
          std::optional<ProjectView> view = projectViewOf(v, header);
          if (!view) {
            saving.paletteFilesLeftOut.push_back(number);
            // A palette file cannot be stored, so the view is converted again with the default
            // palette choice. The project's earlier palette replaces that only at an unchanged
            // depth: a view going from 4 to 2 bits a pixel does not get it back.
            ViewSettings withoutFile = v;
            withoutFile.palette = PaletteChoice{};
            view = projectViewOf(withoutFile, header);
            if (hadView && bitsPerPixel(had->view->format) == bitsPerPixel(v.format))
              view->palette = had->view->palette;
          }
          item.view = view;
          p.setEntry(number, std::move(item));
        }
      });
  // Reached only when updateProject has not thrown, so a failed save leaves the typed texts
  // pending for another try. After a success they are part of the held project and can be cleared.
  project_ = result.project;
  status_ = ProjectStatus::kApplied;
  texts_.clear();
  saving.written = result.written;
  saving.created = result.created;
  saving.tookOver = result.tookOver;
  return saving;
}

}  // namespace rxk::studio
