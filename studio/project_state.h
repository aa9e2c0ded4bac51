// The project beside the open image (IMAGE.rxkproj, extract/project/): read
// when the image is opened, its views laid over the image's settings, the
// names and notes it gives the entries, the ones the user sets, and the
// project written back by File > Save project. It reads the document (the
// image's path and copier header) and changes nothing else; the views it
// writes are the ones it is given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extract/project/project.h"
#include "extract/project/project_file.h"
#include "studio/studio_document.h"
#include "studio/studio_settings.h"
#include "studio/studio_ui.h"

namespace rxk::studio {

// What became of the project when the image was opened.
enum class ProjectStatus {
  kNone,             // no project file beside the image
  kApplied,          // read, made for this image: its views and names are shown
  kForAnotherImage,  // made for another image: nothing of it is applied
  kUnreadable,       // not a project (or not readable): nothing of it is applied
};

// What opening found, for the window: an error (a file that is no project,
// with its line) or a notice (a project made for another image).
struct ProjectOpening {
  std::optional<std::string> error;
  std::optional<std::string> notice;
};

// What Save project did, for the status bar.
struct ProjectSaving {
  std::string path;
  bool written = false;  // false: the file held exactly this already
  bool created = false;
  bool tookOver = false;
  // Entries whose palette file the project cannot hold (it names no file of
  // a machine): their views are written with the project's own colours.
  std::vector<int> paletteFilesLeftOut;
};

class ProjectState {
 public:
  explicit ProjectState(const StudioDocument& document) : document_(document) {}

  // Reads the project beside the image just opened (none: nothing to say);
  // a project for another image or a file that is no project is kept out.
  ProjectOpening open();
  void close();

  ProjectStatus status() const { return status_; }
  // The project's file: IMAGE.rxkproj beside the open image.
  std::string path() const;
  // The project shown (kApplied), or null.
  const Project* project() const {
    return status_ == ProjectStatus::kApplied ? &*project_ : nullptr;
  }

  // Lays the project's views over `settings` (each entry's format, tiles a
  // row, arrangement and palette; the offset and the rest stay the user's).
  void applyViews(ImageSettings& settings) const;

  // Entry `number`'s name and note: the ones set since the project was read,
  // or the project's; empty for none.
  ItemText itemText(int number) const;
  // Sets entry `number`'s name and note (kept until Save project writes
  // them). What is wrong with them, when the project cannot hold them;
  // nothing changed then.
  std::optional<std::string> setItemText(int number, const ItemText& text);
  // Names or notes set and not written yet.
  bool hasUnsavedTexts() const { return !texts_.empty(); }

  // Writes the project under the image's lock (updateProject): the file's
  // names, notes, candidates, palettes and free ranges kept, the names and
  // notes set here, and the view of each of `settings`' entries that the
  // project holds or that the user changed from the default (the file's own
  // view kept where the project was not shown). `takeOver`: a
  // project made for another image is taken over. Throws the library's
  // failures; nothing is written then.
  ProjectSaving save(const ImageSettings& settings, bool takeOver);

 private:
  const StudioDocument& document_;
  ProjectStatus status_ = ProjectStatus::kNone;
  std::optional<Project> project_;
  std::map<int, ItemText> texts_;  // set since the project was read
};

// A project's view as the studio shows it (`copierHeader`: the bytes of the
// file before the image, as the project's offsets are the file's), and back;
// a palette file has no view in a project: nothing then.
ViewSettings studioViewOf(const Project& project, const ProjectView& view,
                          std::int64_t copierHeader, std::uint64_t imageSize);
std::optional<ProjectView> projectViewOf(const ViewSettings& view, std::int64_t copierHeader);

// The entry list's column of names, and the status bar's words about an entry
// ("name Title font, note drawn 2bpp"); empty when it has neither.
std::string itemStatusText(const ItemText& text);

}  // namespace rxk::studio
