// Shipping the work from the studio, through the presenter and a fake
// window: Save with each of the user's settings (the header's checksum
// kept, the image never grown, a backup kept), Save as patch against the
// image as opened and against an original (each patch applied by the
// library's applier gives exactly the image Save then writes), a patch that
// would change nothing refused, and Save and run: the command's words and
// the image's path reach the program exactly, and a program that cannot
// start is an error. The settings are the user's, kept across sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/rom/program_start.h"
#include "patch/patch_formats.h"
#include "studio/studio_presenter.h"
#include "studio/studio_run_command.h"
#include "studio/studio_settings.h"
#include "tests/argument_recorder.h"
#include "tests/rom_builder.h"
#include "tests/studio_fake_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rxk;
using namespace rxk::studio;
using rxk::test::Bytes;
using rxk::test::FakeStudioUi;
using rxk::test::readFile;
using rxk::test::TempDir;

constexpr std::size_t kImageSize = 512 * 1024;

std::uint16_t wordAt(const Bytes& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

// The checksum of an image whose size is a power of two: the sum of its
// bytes with the complement counted as 0x0000 and the checksum as 0xFFFF.
std::uint16_t checksumOf(Bytes image) {
  image[0xFFDC] = 0x00;
  image[0xFFDD] = 0x00;
  image[0xFFDE] = 0xFF;
  image[0xFFDF] = 0xFF;
  return static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF);
}

// A 512 KiB image with a valid header (checksum $1234, complement $EDCB, ROM
// size $09) and three entries packed one after another from 0x30000, the
// first 1024 bytes of zeros: drawn on, its block no longer fits its place,
// and with no free ranges the image grows.
struct Scene {
  TempDir dir;
  std::string path;
  Bytes image;
  Bytes copier;  // the copier header in front of it in the file, or none
  Bytes file;    // the file's bytes
  explicit Scene(const std::string& name = "game.rom", bool copierHeader = false)
      : path(dir.file(name)) {
    test::RomBuilder rom;
    std::int32_t at = 0x30000;
    const Bytes entries[] = {Bytes(1024, 0), test::noiseBytes(2, 512), test::tileLikeBytes(3, 512)};
    for (int k = 0; k < 3; ++k) {
      const Bytes block = packBlock(entries[k]).bytes;
      rom.addBlock(k, at, block);
      at += static_cast<std::int32_t>(block.size());
    }
    rom.resize(kImageSize);
    Bytes header(64);
    for (std::size_t i = 0; i < 21; ++i) header[i] = static_cast<std::uint8_t>('A' + i);
    header[0x15] = 0x21;
    header[0x17] = 0x09;
    header[0x1C] = 0xCB;
    header[0x1D] = 0xED;
    header[0x1E] = 0x34;
    header[0x1F] = 0x12;
    rom.put(0xFFC0, header);
    image = rom.bytes();
    if (copierHeader) copier = test::noiseBytes(7, 512);
    file = copier;
    file.insert(file.end(), image.begin(), image.end());
    test::writeFile(path, file);
  }
};

// Starts programs as the system does, keeping each one to be waited for.
struct KeptPrograms final : ProgramStarter {
  struct Waited final : StartedProgram {
    int wait() override { return 0; }
  };
  std::vector<std::vector<std::string>> arguments;
  std::vector<std::unique_ptr<StartedProgram>> started;
  std::unique_ptr<StartedProgram> start(std::span<const std::string> given) override {
    arguments.emplace_back(given.begin(), given.end());
    started.push_back(systemProgramStarter().start(given));
    return std::make_unique<Waited>();
  }
};

struct Studio {
  FakeStudioUi ui;
  KeptPrograms programs;
  std::unique_ptr<StudioPresenter> presenter;
  explicit Studio(const std::string& settingsFolder, const std::string& image) {
    StudioOptions options;
    options.settingsFolder = settingsFolder;
    options.openAtStart = image;
    options.programs = &programs;
    presenter = std::make_unique<StudioPresenter>(ui, std::move(options));
    presenter->onPaletteBarResized(320, 20);
    presenter->onViewResized(512, 256);
    presenter->onStarted();
  }
  StudioPresenter* operator->() { return presenter.get(); }
  // A pencil stroke over entry 1's first tiles (`dy` view pixels lower).
  void draw(int dy = 0) {
    presenter->onViewMouseDown(4, 4 + dy, 0, 0);
    presenter->onViewMouseMove(30, 10 + dy, 0);
    presenter->onViewMouseMove(60, 20 + dy, 0);
    presenter->onViewMouseUp(60, 20 + dy, 0, 0);
    ASSERT_NE(ui.title.find(" * - RXK Studio"), std::string::npos) << ui.title;
  }
};

TEST(StudioShipping, SaveWritesAsEachSettingSays) {
  const struct {
    const char* name;
    Command setting;  // turned on before Save; kCount_ for none
    bool saved;
    bool checksumKept;
    bool backup;
  } cases[] = {
      {"no setting", Command::kCount_, true, false, false},
      {"keep the checksum", Command::kKeepChecksum, true, true, false},
      {"never grow", Command::kNoGrow, false, false, false},
      {"keep a backup", Command::kBackup, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene;
    TempDir settings;
    Studio studio(settings.path().string(), scene.path);
    EXPECT_FALSE(studio.ui.checked[Command::kKeepChecksum]);
    EXPECT_FALSE(studio.ui.checked[Command::kNoGrow]);
    EXPECT_FALSE(studio.ui.checked[Command::kBackup]);
    if (c.setting != Command::kCount_) {
      studio->onCommand(c.setting);
      EXPECT_TRUE(studio.ui.checked[c.setting]);
    }
    studio.draw();
    studio->onCommand(Command::kSave);
    const Bytes written = readFile(scene.path);
    EXPECT_EQ(fs::exists(scene.path + ".bak"), c.backup);
    if (c.backup) {
      EXPECT_EQ(readFile(scene.path + ".bak"), scene.image);
    }
    if (!c.saved) {
      ASSERT_EQ(studio.ui.errors.size(), 1u);
      EXPECT_NE(studio.ui.errors[0].find("may not grow"), std::string::npos) << studio.ui.errors[0];
      EXPECT_EQ(written, scene.image);
      EXPECT_NE(studio.ui.title.find('*'), std::string::npos);  // the edits stay
      continue;
    }
    ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
    EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
    // Grown to the next cartridge size, its ROM-size byte with it.
    ASSERT_EQ(written.size(), 2 * kImageSize);
    EXPECT_EQ(written[0xFFD7], 0x0A);
    if (c.checksumKept) {
      EXPECT_EQ(wordAt(written, 0xFFDE), 0x1234);
      EXPECT_EQ(wordAt(written, 0xFFDC), 0xEDCB);
    } else {
      EXPECT_EQ(wordAt(written, 0xFFDE), checksumOf(written));
      EXPECT_EQ(wordAt(written, 0xFFDC), checksumOf(written) ^ 0xFFFF);
    }
  }
}

// The settings are the user's: kept in the settings folder and shown by the
// next session, whatever image it opens.
TEST(StudioShipping, TheSettingsAreKeptForTheUser) {
  const Scene scene;
  const Scene other("other.rom");
  TempDir settings;
  {
    Studio studio(settings.path().string(), scene.path);
    studio->onCommand(Command::kKeepChecksum);
    studio->onCommand(Command::kBackup);
    studio->onCommand(Command::kNoGrow);
    studio->onCommand(Command::kNoGrow);  // off again
    studio.ui.textAnswers.push_back("emu --rom=%f");
    studio->onCommand(Command::kRunCommand);
  }
  const Bytes kept = readFile(userSettingsPath(settings.path().string()));
  EXPECT_EQ(
      std::string(kept.begin(), kept.end()),
      "rxk-studio-settings 1\nkeep-checksum\t1\nno-grow\t0\nbackup\t1\nrun\temu%20--rom%3D%25f\n");
  Studio studio(settings.path().string(), other.path);
  EXPECT_TRUE(studio.ui.checked[Command::kKeepChecksum]);
  EXPECT_FALSE(studio.ui.checked[Command::kNoGrow]);
  EXPECT_TRUE(studio.ui.checked[Command::kBackup]);
  studio->onCommand(Command::kRunCommand);
  ASSERT_EQ(studio.ui.textQuestions.size(), 1u);
  EXPECT_EQ(studio.ui.textQuestions[0].second, "emu --rom=%f");
}

// Save as patch writes only the patch; the patch, applied to its source by
// the library's applier, is exactly the image the Save after it writes.
TEST(StudioShipping, APatchGivesExactlyTheImageSaveWrites) {
  const struct {
    const char* name;
    const char* patch;
    bool againstOriginal;
    bool copierHeaders;  // the image and the original behind copier headers
  } cases[] = {
      {"BPS from the image as opened", "game.bps", false, false},
      {"IPS from the image as opened", "game.ips", false, false},
      {"BPS from an original", "from-original.bps", true, false},
      {"IPS from an original", "from-original.ips", true, false},
      {"BPS from the image behind a copier header", "game.bps", false, true},
      {"IPS from an original, both behind copier headers", "from-original.ips", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene("game.rom", c.copierHeaders);
    // The clean original differs from the image opened (an earlier hack
    // changed bytes no entry uses).
    Bytes original = scene.image;
    for (std::size_t i = 0x20000; i < 0x20100; ++i) original[i] = static_cast<std::uint8_t>(i);
    const std::string originalPath = scene.dir.file("clean original.rom");
    Bytes originalFile = c.copierHeaders ? test::noiseBytes(8, 512) : Bytes{};
    originalFile.insert(originalFile.end(), original.begin(), original.end());
    test::writeFile(originalPath, originalFile);

    Studio studio({}, scene.path);
    studio.draw();
    const std::string patchPath = scene.dir.file(c.patch);
    if (c.againstOriginal) studio.ui.answers.push_back(originalPath);
    studio.ui.answers.push_back(patchPath);
    studio->onCommand(c.againstOriginal ? Command::kSavePatchOriginal : Command::kSavePatch);
    ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
    ASSERT_EQ(studio.ui.information.size(), 1u);
    const Bytes patch = readFile(patchPath);
    EXPECT_EQ(studio.ui.information[0],
              patchPath + ": written, " + std::to_string(patch.size()) + " bytes (" +
                  (c.patch[std::string(c.patch).size() - 3] == 'b' ? "BPS" : "IPS") +
                  " patch from " + (c.againstOriginal ? originalPath : scene.path) +
                  "). The image is left as it is; its edits are not saved.");
    EXPECT_EQ(studio.ui.suggested.back(), scene.dir.file("game.bps"));
    // The image is untouched and its edits unsaved.
    EXPECT_EQ(readFile(scene.path), scene.file);
    EXPECT_EQ(studio.ui.title, "game.rom * - RXK Studio");

    studio->onCommand(Command::kSave);
    ASSERT_TRUE(studio.ui.errors.empty()) << studio.ui.errors[0];
    const Bytes saved = readFile(scene.path);
    ASSERT_GT(saved.size(), scene.copier.size());
    const auto copierEnd = saved.begin() + static_cast<std::ptrdiff_t>(scene.copier.size());
    EXPECT_EQ(Bytes(saved.begin(), copierEnd), scene.copier);
    const Bytes savedImage(copierEnd, saved.end());
    ASSERT_NE(savedImage, scene.image);
    const PatchFormat format = *patchFormatOf(patchPath);
    EXPECT_EQ(applyPatch(format, patch, c.againstOriginal ? original : scene.image), savedImage);
  }
}

// A patch that would change nothing is refused, said plainly, and nothing
// is written; so is a patch's name of neither format or of the image itself.
TEST(StudioShipping, APatchOfNoChangeOrOverTheImageIsRefused) {
  {
    SCOPED_TRACE("no edits, from the image as opened");
    const Scene scene;
    Studio studio({}, scene.path);
    studio->onCommand(Command::kSavePatch);
    ASSERT_EQ(studio.ui.errors.size(), 1u);
    EXPECT_EQ(studio.ui.errors[0],
              "Save as patch: the image has no edits since it was opened or saved, so a patch of "
              "it would change nothing. Nothing was written.");
    EXPECT_TRUE(studio.ui.asked.empty());
  }
  {
    SCOPED_TRACE("no edits, from an original the same as the image");
    const Scene scene;
    const std::string originalPath = scene.dir.file("original.rom");
    test::writeFile(originalPath, scene.image);
    Studio studio({}, scene.path);
    const std::string patchPath = scene.dir.file("same.bps");
    studio.ui.answers = {originalPath, patchPath};
    studio->onCommand(Command::kSavePatchOriginal);
    ASSERT_EQ(studio.ui.errors.size(), 1u);
    EXPECT_EQ(studio.ui.errors[0], patchPath + ": the image does not change: no patch written");
    EXPECT_FALSE(fs::exists(patchPath));
  }
  const struct {
    const char* name;
    std::string patch;  // within the scene's folder
    std::string error;  // after the patch's path and ": "
  } refused[] = {
      {"another extension", "game.patch",
       "a patch's name ends in .bps (a BPS patch) or .ips (an IPS patch)"},
      {"no extension", "game", "a patch's name ends in .bps (a BPS patch) or .ips (an IPS patch)"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const Scene scene;
    Studio studio({}, scene.path);
    studio.draw();
    const std::string patchPath = scene.dir.file(r.patch);
    studio.ui.answers = {patchPath};
    studio->onCommand(Command::kSavePatch);
    ASSERT_EQ(studio.ui.errors.size(), 1u);
    EXPECT_EQ(studio.ui.errors[0], patchPath + ": " + r.error);
    EXPECT_FALSE(fs::exists(patchPath));
    EXPECT_EQ(readFile(scene.path), scene.file);
  }
  {
    SCOPED_TRACE("the image itself, by another name");
    const Scene scene("game.bps");
    Studio studio({}, scene.path);
    studio.draw();
    studio.ui.answers = {scene.dir.file(".") + "/game.bps"};
    studio->onCommand(Command::kSavePatch);
    ASSERT_EQ(studio.ui.errors.size(), 1u);
    EXPECT_NE(studio.ui.errors[0].find("over the image it is made from"), std::string::npos)
        << studio.ui.errors[0];
    EXPECT_EQ(readFile(scene.path), scene.image);
  }
}

// Save and run: the command asked for at the first use (a refused one
// asked again, as typed), then Save, then the program with exactly the
// command's words and the image's path, whatever the image's name holds.
TEST(StudioShipping, SaveAndRunGivesTheProgramExactlyItsArguments) {
#ifdef _WIN32
  const std::string name = "-my game; $(touch x) & 'it'.rom";  // no quote in a Windows name
#else
  const std::string name = "-my \"game\"; $(touch x) & 'it'.rom";
#endif
  const Scene scene(name);
  TempDir settings;
  Studio studio(settings.path().string(), scene.path);
  studio.draw();
  const std::string record = scene.dir.file("record of run");
  const std::string recorder = test::argumentRecorderPath();
  const std::string unclosed = "\"" + recorder + "\" \"" + record;
  const std::string command = unclosed + "\" --rom=%f %f \"%%f\" \"\"";
  studio.ui.textAnswers = {unclosed, command};
  studio->onCommand(Command::kSaveAndRun);
  ASSERT_EQ(studio.ui.textQuestions.size(), 2u);
  EXPECT_EQ(studio.ui.textQuestions[0].second, "");
  EXPECT_EQ(studio.ui.textQuestions[1].second, unclosed);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_EQ(studio.ui.errors[0], "Save and run command: a double quote is not closed.");
  // Saved, then run.
  EXPECT_EQ(studio.ui.title, name + " - RXK Studio");
  EXPECT_NE(readFile(scene.path), scene.image);
  ASSERT_EQ(studio.programs.started.size(), 1u);
  EXPECT_EQ(studio.programs.started[0]->wait(), 0);
  const std::string image = fs::absolute(scene.path).lexically_normal().string();
  const std::vector<std::string> expected = {recorder, record, "--rom=" + image, image, "%f", ""};
  EXPECT_EQ(studio.programs.arguments[0], expected);
  EXPECT_EQ(test::recordedArguments(record), expected);

  // The next Save and run asks nothing.
  studio.draw(24);
  studio->onCommand(Command::kSaveAndRun);
  EXPECT_EQ(studio.ui.textQuestions.size(), 2u);
  EXPECT_EQ(studio.programs.started.size(), 2u);
}

// A program that cannot be started is an error after the Save, which
// stands; with no command given, nothing is saved or run.
TEST(StudioShipping, SaveAndRunShowsAProgramThatCannotStartAsAnError) {
  const Scene scene;
  Studio studio({}, scene.path);
  studio.draw();
  studio->onCommand(Command::kSaveAndRun);  // the command's dialog cancelled
  EXPECT_EQ(studio.ui.textQuestions.size(), 1u);
  EXPECT_EQ(readFile(scene.path), scene.image);
  EXPECT_TRUE(studio.ui.errors.empty());

  const std::string missing = scene.dir.file("no such emulator");
  studio.ui.textAnswers = {"\"" + missing + "\" %f"};
  studio->onCommand(Command::kSaveAndRun);
  EXPECT_EQ(studio.ui.title, "game.rom - RXK Studio");
  EXPECT_NE(readFile(scene.path), scene.image);
  ASSERT_EQ(studio.ui.errors.size(), 1u);
  EXPECT_EQ(studio.ui.errors[0].rfind("The image was saved, but the run command failed: " +
                                          missing + ": could not be started: ",
                                      0),
            0u)
      << studio.ui.errors[0];
  EXPECT_TRUE(studio.programs.started.empty());
}

}  // namespace
