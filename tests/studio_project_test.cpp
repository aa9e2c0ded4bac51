// The project beside the image in RXK Studio, through the presenter's fake
// window (studio_fake_ui.h): its views applied on open over the user's own
// settings, its names in the list, a project of another image and a file
// that is no project refused and said, File > Save project's text, Edit >
// Name entry, and the file shared with rxk-cli.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "digest/sha256_digest.h"
#include "extract/project/project_text.h"
#include "extract/rom/pointer_table.h"
#include "studio/studio_presenter.h"
#include "studio/studio_settings.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/studio_fake_ui.h"

namespace {

using namespace rxk;
using namespace rxk::studio;
using rxk::test::Bytes;
using rxk::test::FakeStudioUi;
using rxk::test::literalBlock;
using rxk::test::TempDir;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 29 + seed * 7 + (i >> 4)) & 0xFF);
  return bytes;
}

// Three entries of 2,048 decoded bytes each, 15-bit colours at 0x100 and
// 0x200, in an image of 0x34000 bytes; and its project's path.
struct ProjectImage {
  TempDir dir;
  std::string path = dir.file("game.rom");
  std::string project = dir.file("game.rom.rxkproj");
  std::string settings = dir.file("settings");
  Bytes bytes;

  ProjectImage() {
    test::RomBuilder rom;
    rom.addBlock(0, 0x30000, literalBlock(pattern(2048, 1)));
    rom.addBlock(1, 0x31000, literalBlock(pattern(2048, 2)));
    rom.addBlock(2, 0x32000, literalBlock(pattern(2048, 3)));
    Bytes colours;
    for (unsigned i = 0; i < 256; ++i) {
      const auto c = static_cast<std::uint16_t>((i * 0x0421 + 5) & 0x7FFF);
      colours.push_back(static_cast<std::uint8_t>(c));
      colours.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    rom.put(0x100, colours);
    rom.resize(0x34000);
    rom.writeTo(path);
    bytes = rom.bytes();
  }
  // The project's image line for this image.
  std::string imageLine() const {
    return "image " + std::to_string(bytes.size()) + " sha256 " + sha256Text(sha256Digest(bytes));
  }
  void writeProject(const std::string& text) const {
    test::writeFile(project, Bytes(text.begin(), text.end()));
  }
  std::string projectText() const {
    const Bytes b = test::readFile(project);
    return {b.begin(), b.end()};
  }
};

struct Studio {
  FakeStudioUi ui;
  std::unique_ptr<StudioPresenter> presenter;

  explicit Studio(const std::string& settingsFolder, const std::string& open) {
    StudioOptions options;
    options.settingsFolder = settingsFolder;
    options.openAtStart = open;
    presenter = std::make_unique<StudioPresenter>(ui, std::move(options));
    presenter->onPaletteBarResized(320, 20);
    presenter->onViewResized(512, 256);
    presenter->onStarted();
  }
  StudioPresenter* operator->() { return presenter.get(); }
  void edit(Field field, const std::string& text) {
    presenter->onFieldEdited(field, FieldEdit{0, text});
  }
  void choose(Field field, int value) { presenter->onFieldEdited(field, FieldEdit{value, {}}); }
  // The fields that make the view: format, tiles a row, arrangement,
  // palette source, palette offset, palette row.
  std::vector<std::string> viewFields() {
    return {std::to_string(ui.value(Field::kFormat)),
            std::to_string(ui.value(Field::kTilesPerRow)),
            std::to_string(ui.value(Field::kArrangement)),
            std::to_string(ui.value(Field::kPalette)),
            ui.text(Field::kPaletteOffset),
            std::to_string(ui.value(Field::kPaletteRow))};
  }
};

// The index of a format in the Format field.
std::string formatIndex(TileFormat format) {
  for (std::size_t i = 0; i < kTileFormats.size(); ++i)
    if (kTileFormats[i] == format) return std::to_string(i);
  return "?";
}

TEST(StudioProject, ItsViewsWinOverTheUsersSettingsWhichKeepTheZoomAndOffsets) {
  const ProjectImage image;
  // The user's own settings: entry 1 in 2bpp, 8 tiles a row, from offset
  // 0x40, entry 2 in 1bpp; zoom 5.
  ImageSettings own;
  own.zoom = 5;
  own.entry = 1;
  own.entries[1].format = TileFormat::Planar2;
  own.entries[1].tilesPerRow = 8;
  own.entries[1].offset = 0x40;
  own.entries[2].format = TileFormat::Planar1;
  ASSERT_TRUE(writeSettingsFile(systemFileServices(), imageSettingsPath(image.settings, image.path),
                                formatImageSettings(own, image.path)));
  image.writeProject("rxk project 1\n" + image.imageLine() +
                     "\npalette 1 0x000200 16\n\nentry 1\nname Title font\nnote drawn 2bpp, "
                     "second row\nview 8bpp width 4 tiles 16x16 palette image 0x000100\n\n"
                     "entry 3\nview 4bpp width 2 tiles 8x16 palette found 1 row 3\n");
  Studio studio(image.settings, image.path);
  EXPECT_TRUE(studio.ui.errors.empty());
  EXPECT_TRUE(studio.ui.information.empty());
  // Entry 1: the project's view, the user's offset and zoom.
  EXPECT_EQ(studio.viewFields(), (std::vector<std::string>{formatIndex(TileFormat::Planar8), "4",
                                                           "2", "1", "$000100", "0"}));
  EXPECT_EQ(studio.ui.text(Field::kOffset), "$000040");
  EXPECT_EQ(studio.ui.value(Field::kZoom), 5);
  EXPECT_NE(studio.ui.status.find(" · name Title font, note drawn 2bpp, second row"),
            std::string::npos)
      << studio.ui.status;
  // Entry 2: the project says nothing of it; the user's own view.
  studio->onEntrySelected(1);
  EXPECT_EQ(studio.ui.value(Field::kFormat), std::stoi(formatIndex(TileFormat::Planar1)));
  // Entry 3: a found palette's colours, its row kept.
  studio->onEntrySelected(2);
  EXPECT_EQ(studio.viewFields(), (std::vector<std::string>{formatIndex(TileFormat::Planar4), "2",
                                                           "1", "1", "$000200", "3"}));
  // The names, in the list's last column.
  ASSERT_EQ(studio.ui.rows.size(), 3u);
  EXPECT_EQ(studio.ui.rows[0].back(), "Title font");
  EXPECT_EQ(studio.ui.rows[1].back(), "");
  EXPECT_EQ(studio.ui.rows[2].back(), "");
}

TEST(StudioProject, AProjectOfAnotherImageIsNotAppliedAndSaysSo) {
  const ProjectImage image;
  const std::string other(64, 'a');
  image.writeProject("rxk project 1\nimage 262144 sha256 " + other +
                     "\n\nentry 1\nname Title font\nview 8bpp width 4 tiles 8x8 palette grey\n");
  Studio studio({}, image.path);
  EXPECT_TRUE(studio.ui.errors.empty());
  ASSERT_EQ(studio.ui.information.size(), 1u);
  EXPECT_EQ(studio.ui.information[0],
            image.project + ": made for another image (262144 bytes, SHA-256 " + other +
                "), not game.rom (212992 bytes, SHA-256 " + sha256Text(sha256Digest(image.bytes)) +
                "); its views are not applied");
  EXPECT_EQ(studio.ui.value(Field::kFormat), std::stoi(formatIndex(kDefaultTileFormat)));
  EXPECT_EQ(studio.ui.rows[0].back(), "");
  // Save project takes it over only when the user says so.
  studio->onCommand(Command::kSaveProject);
  ASSERT_EQ(studio.ui.yesNoQuestions.size(), 1u);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_EQ(studio.ui.errors[0].rfind("Save project: " + image.project + ": made for another", 0),
            0u)
      << studio.ui.errors[0];
  EXPECT_NE(image.projectText().find(other), std::string::npos);
  studio.ui.answerYes = true;
  studio->onCommand(Command::kSaveProject);
  EXPECT_EQ(studio.ui.status, "Took over and saved the project game.rom.rxkproj");
  // The file's views are kept (they were never shown to be changed), and
  // shown from now on.
  EXPECT_EQ(studio.ui.value(Field::kFormat), std::stoi(formatIndex(TileFormat::Planar8)));
  EXPECT_EQ(image.projectText(), "rxk project 1\n" + image.imageLine() +
                                     "\n\nentry 1\nname Title font\nview 8bpp width 4 tiles 8x8 "
                                     "palette grey\n");
}

// A file that is no project: an error naming its line, nothing of it applied.
TEST(StudioProject, AFileThatIsNoProjectIsShownAsAnErrorWithItsLine) {
  struct Case {
    std::string body;  // after the first two lines
    std::string error;
  };
  const std::vector<Case> cases{
      {"entry 1\nview 4bpp width 0 tiles 8x8 palette grey\n", "line 4: "},
      {"entry 249\nname Too far\n", "line 3: "},
      {"\nentry 1\nname One\nname Two\n", "line 6: "},
      {"hello\n", "line 3: unknown line 'hello'"},
  };
  for (const Case& c : cases) {
    const ProjectImage image;
    image.writeProject("rxk project 1\n" + image.imageLine() + "\n" + c.body);
    Studio studio({}, image.path);
    ASSERT_EQ(studio.ui.errors.size(), 1u) << c.body;
    const std::string prefix = "Project: " + image.project + ": " + c.error;
    EXPECT_EQ(studio.ui.errors[0].rfind(prefix, 0), 0u) << studio.ui.errors[0];
    EXPECT_TRUE(studio.ui.errors[0].ends_with("; nothing of it is applied")) << studio.ui.errors[0];
    EXPECT_EQ(studio.ui.rows.size(), 3u);  // the image is open all the same
    // Save project leaves the file as it is.
    const std::string before = image.projectText();
    studio->onCommand(Command::kSaveProject);
    EXPECT_EQ(studio.ui.errors.size(), 2u);
    EXPECT_EQ(image.projectText(), before);
  }
}

TEST(StudioProject, SaveProjectWritesTheViewsChosenAndKeepsWhatTheFileHolds) {
  const ProjectImage image;
  image.writeProject("rxk project 1\n" + image.imageLine() +
                     "\npalette 1 0x000200 16\nfree 0x033000-0x034000\n\nentry 2\nname Rings\n"
                     "view 4bpp width 2 tiles 8x8 palette found 1\n\ncandidate 0x033800\nname "
                     "Hidden\n");
  Studio studio({}, image.path);
  ASSERT_TRUE(studio.ui.errors.empty());
  // Entry 1: 2bpp, 8 tiles a row, colours at 0x100, row 2.
  studio.choose(Field::kFormat, std::stoi(formatIndex(TileFormat::Planar2)));
  studio.choose(Field::kTilesPerRow, 8);
  studio.edit(Field::kPaletteOffset, "0x100");
  studio.choose(Field::kPaletteRow, 2);
  // Entry 2: as the project draws it, so its line stays.
  studio->onEntrySelected(1);
  // Entry 3: shown for the first time, it starts with the last palette
  // chosen (its row too).
  studio->onEntrySelected(2);
  EXPECT_EQ(studio.ui.text(Field::kPaletteOffset), "$000100");
  studio.choose(Field::kArrangement, 2);
  studio->onCommand(Command::kSaveProject);
  EXPECT_TRUE(studio.ui.errors.empty());
  EXPECT_EQ(studio.ui.status, "Saved the project game.rom.rxkproj");
  EXPECT_EQ(image.projectText(), "rxk project 1\n" + image.imageLine() +
                                     "\npalette 1 0x000200 16\nfree 0x033000-0x034000\n\n"
                                     "entry 1\nview 2bpp width 8 tiles 8x8 palette image 0x000100 "
                                     "row 2\n\n"
                                     "entry 2\nname Rings\nview 4bpp width 2 tiles 8x8 palette "
                                     "found 1\n\n"
                                     "entry 3\nview 4bpp width 16 tiles 16x16 palette image "
                                     "0x000100 row 2\n\n"
                                     "candidate 0x033800\nname Hidden\n");
  // Saved again unchanged: nothing to write.
  studio->onCommand(Command::kSaveProject);
  EXPECT_EQ(studio.ui.status, "The project game.rom.rxkproj holds these views already");
  // Opened again, the views come back from the project.
  Studio again({}, image.path);
  EXPECT_EQ(again.viewFields(), (std::vector<std::string>{formatIndex(TileFormat::Planar2), "8",
                                                          "0", "1", "$000100", "2"}));
}

// A palette file is no part of a project: the entry's view is written with
// the colours the project gave it (or the grey ramp), and the status bar
// says whose palette file was left out.
TEST(StudioProject, APaletteFileStaysOutOfTheProjectAndTheStatusBarSaysSo) {
  const ProjectImage image;
  image.writeProject("rxk project 1\n" + image.imageLine() +
                     "\n\nentry 2\nview 4bpp width 16 tiles 8x8 palette image 0x000120\n");
  const std::string palette = image.dir.file("title.bin");
  test::writeFile(palette, Bytes(32, 0x1F));
  Studio studio({}, image.path);
  for (const std::size_t row : {0u, 1u}) {
    studio->onEntrySelected(row);
    studio.ui.answers = {palette};
    studio->onCommand(Command::kPaletteFile);
    studio.choose(Field::kTilesPerRow, 4);
  }
  ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
  studio->onCommand(Command::kSaveProject);
  EXPECT_EQ(studio.ui.status,
            "Saved the project game.rom.rxkproj · not in it: the palette file of entries 1, 2 (a "
            "project names no file of this computer)");
  EXPECT_EQ(image.projectText(), "rxk project 1\n" + image.imageLine() +
                                     "\n\nentry 1\nview 4bpp width 4 tiles 8x8 palette grey\n\n"
                                     "entry 2\nview 4bpp width 4 tiles 8x8 palette image "
                                     "0x000120\n");
}

TEST(StudioProject, NamesAndNotesAreSetSavedAndListedByTheCli) {
  const ProjectImage image;
  Studio studio({}, image.path);
  EXPECT_FALSE(studio.ui.enabled[Command::kNameEntry] == false);
  // A name with a tab is refused and asked again; blanks at the ends go.
  studio.ui.itemTextAnswers = {{"Title\tfont", ""}, {"  Title font ", "drawn 2bpp"}};
  studio->onCommand(Command::kNameEntry);
  ASSERT_EQ(studio.ui.itemTextQuestions.size(), 2u);
  EXPECT_EQ(studio.ui.itemTextQuestions[0].first,
            "Entry 1 of game.rom: its name and note, kept in the project beside the image (File "
            "> Save project writes it)");
  EXPECT_EQ(studio.ui.itemTextQuestions[1].second, (ItemText{"Title\tfont", ""}));
  EXPECT_EQ(studio.ui.errors,
            (std::vector<std::string>{"Name entry: a name holds no control characters (tabs "
                                      "and line breaks included)."}));
  EXPECT_EQ(studio.ui.rows[0].back(), "Title font");
  EXPECT_FALSE(std::filesystem::exists(image.project));  // not written before Save project
  // Closing asks about the names not saved; Cancel keeps the image open.
  studio->onCommand(Command::kClose);
  ASSERT_EQ(studio.ui.saveQuestions.size(), 1u);
  EXPECT_EQ(studio.ui.rows.size(), 3u);
  studio->onCommand(Command::kSaveProject);
  EXPECT_EQ(image.projectText(), "rxk project 1\n" + image.imageLine() +
                                     "\n\nentry 1\nname Title font\nnote drawn 2bpp\n");
  // The dialog starts from what the entry holds.
  studio->onCommand(Command::kNameEntry);
  EXPECT_EQ(studio.ui.itemTextQuestions.back().second, (ItemText{"Title font", "drawn 2bpp"}));
  studio->onCommand(Command::kClose);
  EXPECT_EQ(studio.ui.saveQuestions.size(), 1u);  // nothing left to ask about
  // rxk-cli reads the same file.
  const test::CliResult listed = test::runCliCommand({"list", image.path});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("  Title font (drawn 2bpp)\n"), std::string::npos) << listed.out;
}

TEST(StudioProject, ANewEntryStartsWithTheLastPaletteChosenUnlessTheProjectGivesItAView) {
  const ProjectImage image;
  image.writeProject("rxk project 1\n" + image.imageLine() +
                     "\n\nentry 3\nview 4bpp width 16 tiles 8x8 palette grey\n");
  Studio studio({}, image.path);
  EXPECT_EQ(studio.ui.value(Field::kPalette), 0);
  studio.edit(Field::kPaletteOffset, "0x120");
  studio->onEntrySelected(1);
  EXPECT_EQ(studio.ui.value(Field::kPalette), 1);
  EXPECT_EQ(studio.ui.text(Field::kPaletteOffset), "$000120");
  studio->onEntrySelected(2);
  EXPECT_EQ(studio.ui.value(Field::kPalette), 0);
  // Entry 1 keeps the palette it was given; after the grey ramp is chosen
  // on entry 2, a new entry starts grey.
  studio->onEntrySelected(0);
  EXPECT_EQ(studio.ui.text(Field::kPaletteOffset), "$000120");
  studio->onEntrySelected(1);
  studio->onCommand(Command::kPaletteGrey);
  studio->onCommand(Command::kRawMode);
  EXPECT_EQ(studio.ui.value(Field::kPalette), 0);
}

}  // namespace
