// TForm1 on real Qt widgets: the start state, Load ROM through Qt's file
// dialog, Unpack, and the error box, driven as a user would drive them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/platform/form_rules.h"
#include "app/platform/qt/qt_forms_impl.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using rxk::test::Bytes;
using rxk::test::readFile;
using rxk::test::RomBuilder;
using rxk::test::TempDir;

using Lines = std::vector<std::string>;

std::string quoted(const std::string& text) {
  return '"' + text + '"';
}

// What a modal window looked like when it came up.
struct SeenModal {
  std::string kind;  // "file dialog", "message box" or the class name
  std::string title;
  std::string text;  // a message box's text
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  std::string fileNameField;  // a file dialog's file name field, as it opened
};

// Answers the modal windows that the code under test opens, one scripted
// action per window, in order, from inside the window's own event loop.
// A window beyond the script is recorded and closed, so that no test hangs.
class ModalScript {
 public:
  using Action = std::function<void(QWidget&)>;

  explicit ModalScript(std::vector<Action> actions) : actions_(std::move(actions)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(5);
  }

  const std::vector<SeenModal>& seen() const { return seen_; }
  std::size_t unanswered() const { return actions_.size() - next_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == current_) return;
    current_ = modal;
    seen_.push_back(describe(*modal));
    // A person's keys go to the window in front: make it the active one, as
    // a window manager would.
    // (The offscreen platform has no window manager that would do it.)
    QApplication::setActiveWindow(modal);
    if (next_ < actions_.size()) {
      actions_[next_++](*modal);
    } else {
      modal->close();
    }
  }

  static SeenModal describe(QWidget& modal) {
    SeenModal seen;
    seen.title = modal.windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
      seen.kind = "message box";
      seen.text = box->text().toStdString();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      seen.kind = "file dialog";
      if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit"))
        seen.fileNameField = field->text().toStdString();
    } else {
      seen.kind = modal.metaObject()->className();
    }
    return seen;
  }

  QTimer timer_;
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  QPointer<QWidget> current_;
  std::vector<SeenModal> seen_;
};

QLineEdit& fileNameField(QWidget& dialog) {
  auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
  if (!field) throw std::runtime_error("the file dialog has no file name field");
  return *field;
}

// Types `path` over the file name field and presses Enter.
ModalScript::Action typePath(const std::string& path) {
  return [path](QWidget& dialog) {
    QLineEdit& field = fileNameField(dialog);
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, QString::fromStdString(path));
    QTest::keyClick(&field, Qt::Key_Return);
  };
}

// Presses Enter in the file dialog as it opened.
ModalScript::Action pressEnter() {
  return [](QWidget& dialog) { QTest::keyClick(&fileNameField(dialog), Qt::Key_Return); };
}

ModalScript::Action pressEscape() {
  return [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); };
}

ModalScript::Action clickOk() {
  return [](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
}

// A ROM image with three blocks; two more slots hold pointers that are
// skipped.
struct TestRom {
  static constexpr std::int32_t kFirst = 0x100;
  static constexpr std::int32_t kSecond = 0x200;
  static constexpr std::int32_t kThird = 0x300;

  static RomBuilder build() {
    RomBuilder rom;
    rom.addBlock(0, kFirst, {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20});
    rom.setSlot(2, 0xEACBBC);
    rom.addBlock(3, kSecond, rxk::test::literalBlock({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    rom.setSlot(4, 0xE9E5B8);
    rom.addBlock(5, kThird, {0x82, 0x22, 0x00, 0x01, 0x5A, 0x00, 0xF0, 0x10});
    return rom;
  }
  static Bytes first() { return {'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B'}; }
  static Bytes second() { return {1, 2, 3, 4, 5, 6, 7, 8, 9}; }
  static Bytes third() { return Bytes(34, 'Z'); }
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    BlockOffsets.fill(0);
    BlockCount = 0;
    form_ = std::make_unique<TForm1>();
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    rom_ = dir_.file("game.rom");
    TestRom::build().writeTo(rom_);
  }

  TForm1& form() { return *form_; }
  QWidget& window() { return form_->impl().window; }
  QPlainTextEdit& memo() { return *form_->Memo1.impl().edit; }
  QPushButton& button(rxk::platform::TButton& b) { return *b.impl().button; }

  // Clicks the button with the mouse; its command runs to its end, `answers`
  // taking the windows it opens in turn. Returns the windows that came up.
  std::vector<SeenModal> click(rxk::platform::TButton& b,
                               std::vector<ModalScript::Action> answers = {}) {
    ModalScript script(std::move(answers));
    QTest::mouseClick(&button(b), Qt::LeftButton);
    QTest::qWait(20);  // no further window comes up afterwards
    EXPECT_EQ(script.unanswered(), 0u) << "a window the test expected did not come up";
    return script.seen();
  }

  void loadRom(const std::string& path) {
    ASSERT_EQ(click(form().Button1, {typePath(path)}).size(), 1u);
  }

  std::vector<std::int32_t> entries() const {
    const std::size_t count = BlockCount > 0 ? BlockCount - 1u : 0u;
    return {BlockOffsets.begin() + 1,
            BlockOffsets.begin() + 1 + static_cast<std::ptrdiff_t>(count)};
  }

  TempDir dir_;
  std::string rom_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(WindowTest, StartsWithAnEmptyLogAndUnpackDisabled) {
  EXPECT_EQ(form().Caption(), "RXK");
  EXPECT_TRUE(form().Memo1.Lines().empty());
  EXPECT_TRUE(memo().toPlainText().isEmpty());
  EXPECT_EQ(form().Button1.Caption(), "Load ROM");
  EXPECT_TRUE(form().Button1.Enabled());
  EXPECT_EQ(form().Button2.Caption(), "Unpack");
  EXPECT_FALSE(form().Button2.Enabled());
  EXPECT_EQ(form().OpenDialog1.FileName(), "");
}

TEST_F(WindowTest, PlacesItsControlsAsDesigned) {
  EXPECT_EQ(window().objectName(), "Form1");
  EXPECT_EQ(window().pos(), QPoint(277, 215));
  // Auto-size: the client area just holds the memo and the buttons.
  EXPECT_EQ(window().size(), QSize(257, 201));
  EXPECT_EQ(form().ClientWidth(), 257);
  EXPECT_EQ(form().ClientHeight(), 201);
  EXPECT_EQ(memo().objectName(), "Memo1");
  EXPECT_EQ(memo().geometry(), QRect(0, 0, 153, 201));
  EXPECT_EQ(button(form().Button1).geometry(), QRect(160, 8, 97, 25));
  EXPECT_EQ(button(form().Button2).geometry(), QRect(160, 48, 97, 25));
  EXPECT_EQ(button(form().Button1).objectName(), "Button1");
  EXPECT_EQ(button(form().Button2).objectName(), "Button2");
  EXPECT_EQ(window().backgroundRole(), QPalette::Button);
  EXPECT_TRUE(window().autoFillBackground());
  EXPECT_FALSE(window().windowIcon().isNull());
  // The designed font, 8 points at 96 pixels per inch: 11 pixels.
  EXPECT_EQ(window().font().pixelSize(), 11);
  EXPECT_EQ(memo().font().pixelSize(), 11);
}

TEST_F(WindowTest, TheMemoScrollsVerticallyWrapsAndTakesTyping) {
  EXPECT_EQ(memo().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo().lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_FALSE(memo().isReadOnly());
  memo().setFocus();
  QTest::keyClicks(&memo(), "typed");
  EXPECT_EQ(form().Memo1.Lines(), Lines{"typed"});
  // The program's lines go below whatever is there.
  form().Memo1.AppendLine("\"ROM Loaded\"");
  EXPECT_EQ(form().Memo1.Lines(), (Lines{"typed", "\"ROM Loaded\""}));
}

TEST_F(WindowTest, TabMovesFromTheMemoToLoadRomToUnpack) {
  form().Button2.SetEnabled(true);  // a disabled button takes no focus
  memo().setFocus();
  ASSERT_TRUE(memo().hasFocus());
  QTest::keyClick(&memo(), Qt::Key_Tab);
  EXPECT_TRUE(button(form().Button1).hasFocus());
  QTest::keyClick(&button(form().Button1), Qt::Key_Tab);
  EXPECT_TRUE(button(form().Button2).hasFocus());
  QTest::keyClick(&button(form().Button2), Qt::Key_Tab);
  EXPECT_TRUE(memo().hasFocus());
}

TEST_F(WindowTest, LoadRomThroughTheDialogFillsTheTableAndEnablesUnpack) {
  const std::vector<SeenModal> seen = click(form().Button1, {typePath(rom_)});

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "file dialog");
  EXPECT_EQ(seen[0].title, "Open");
  EXPECT_EQ(seen[0].fileNameField, "");
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_EQ(form().Memo1.Lines()[0].size(), 12u);
  EXPECT_TRUE(form().Button2.Enabled());
  EXPECT_EQ(BlockCount, 4);
  EXPECT_EQ(entries(),
            (std::vector<std::int32_t>{TestRom::kFirst, TestRom::kSecond, TestRom::kThird}));
  EXPECT_EQ(form().OpenDialog1.FileName(), rom_);
}

TEST_F(WindowTest, LoadingTwiceLogsTwiceAndKeepsTheSameTable) {
  loadRom(rom_);
  // The dialog starts with the last file: Enter takes it again.
  const std::vector<SeenModal> seen = click(form().Button1, {pressEnter()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].fileNameField, "game.rom");
  EXPECT_EQ(form().OpenDialog1.FileName(), rom_);
  EXPECT_EQ(form().Memo1.Lines(), (Lines{quoted("ROM Loaded"), quoted("ROM Loaded")}));
  EXPECT_EQ(BlockCount, 4);
}

TEST_F(WindowTest, ACancelledDialogChangesNothing) {
  EXPECT_EQ(click(form().Button1, {pressEscape()}).size(), 1u);
  EXPECT_TRUE(form().Memo1.Lines().empty());
  EXPECT_FALSE(form().Button2.Enabled());
  EXPECT_EQ(form().OpenDialog1.FileName(), "");
  EXPECT_EQ(BlockCount, 0);

  loadRom(rom_);
  const auto typeThenCancel = [](QWidget& dialog) {
    QTest::keyClicks(&fileNameField(dialog), "-other");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  };
  EXPECT_EQ(click(form().Button1, {typeThenCancel}).size(), 1u);
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_TRUE(form().Button2.Enabled());
  EXPECT_EQ(form().OpenDialog1.FileName(), rom_);
  EXPECT_EQ(BlockCount, 4);
}

TEST_F(WindowTest, AFailingLoadShowsOneErrorBoxAndTheWindowCarriesOn) {
  loadRom(rom_);
  const std::string missing = dir_.file("missing.rom");

  const std::vector<SeenModal> load = click(form().Button1, {typePath(missing), clickOk()});
  ASSERT_EQ(load.size(), 2u);  // the dialog, then one box
  const SeenModal& box = load[1];
  EXPECT_EQ(box.kind, "message box");
  EXPECT_EQ(box.text, "File not found.");
  EXPECT_EQ(box.title, "rxk_window_tests");  // this executable's name, by the same rule
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // The table, the log and the buttons are as before; the path is the new one.
  EXPECT_EQ(form().OpenDialog1.FileName(), missing);
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_TRUE(form().Button1.Enabled());
  EXPECT_TRUE(form().Button2.Enabled());
  EXPECT_EQ(BlockCount, 4);

  // Unpack reads the same path again, and fails at its open.
  const std::vector<SeenModal> unpack = click(form().Button2, {clickOk()});
  ASSERT_EQ(unpack.size(), 1u);
  EXPECT_EQ(unpack[0].text, "File not found.");
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_FALSE(fs::exists(dir_.path() / "GFX"));

  // The dialog starts with the missing name; taken again, it fails again.
  const std::vector<SeenModal> again = click(form().Button1, {pressEnter(), clickOk()});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].fileNameField, "missing.rom");
  EXPECT_EQ(again[1].text, "File not found.");
  EXPECT_EQ(form().OpenDialog1.FileName(), missing);

  // Either button works again.
  loadRom(rom_);
  EXPECT_EQ(form().Memo1.Lines(), (Lines{quoted("ROM Loaded"), quoted("ROM Loaded")}));
}

TEST_F(WindowTest, AMissingFolderFailsWithInvalidFilename) {
  const std::string missing = (dir_.path() / "no-such-folder" / "game.rom").string();
  const std::vector<SeenModal> seen = click(form().Button1, {typePath(missing), clickOk()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "Invalid filename.");
  EXPECT_EQ(form().OpenDialog1.FileName(), missing);
  EXPECT_FALSE(form().Button2.Enabled());
  EXPECT_EQ(BlockCount, 0);

  // Shown again, the dialog starts with the same name, folder and all.
  const std::vector<SeenModal> again = click(form().Button1, {pressEnter(), clickOk()});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].text, "Invalid filename.");
  EXPECT_EQ(form().OpenDialog1.FileName(), missing);
}

TEST_F(WindowTest, AShortImageLogsEnablesUnpackAndFailsAtTheFirstSlot) {
  RomBuilder().resize(static_cast<std::size_t>(rxk::kTableStart + 2)).writeTo(rom_);
  const std::vector<SeenModal> seen = click(form().Button1, {typePath(rom_), clickOk()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "Read beyond end of file.");
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_TRUE(form().Button2.Enabled());
  EXPECT_EQ(BlockCount, 1);
}

TEST_F(WindowTest, AnImageEndingInsideTheTableReplacesTheTableUpToTheCut) {
  loadRom(rom_);
  ASSERT_EQ(BlockCount, 4);
  // Slot 3 is the last whole one: the first two blocks stay named.
  TestRom::build().resize(static_cast<std::size_t>(rxk::kTableStart + 4 * 3 + 3)).writeTo(rom_);
  const std::vector<SeenModal> seen = click(form().Button1, {pressEnter(), clickOk()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, "Read beyond end of file.");
  EXPECT_EQ(form().Memo1.Lines(), (Lines{quoted("ROM Loaded"), quoted("ROM Loaded")}));
  EXPECT_EQ(BlockCount, 3);
  EXPECT_EQ(entries(), (std::vector<std::int32_t>{TestRom::kFirst, TestRom::kSecond}));
}

TEST_F(WindowTest, UnpackWritesEveryBlockBesideTheImageAndLogsItsLines) {
  loadRom(rom_);
  EXPECT_TRUE(click(form().Button2).empty());

  const fs::path gfx = dir_.path() / "GFX";
  EXPECT_EQ(readFile(gfx / "1)$000100.bin"), TestRom::first());
  EXPECT_EQ(readFile(gfx / "2)$000200.bin"), TestRom::second());
  EXPECT_EQ(readFile(gfx / "3)$000300.bin"), TestRom::third());
  EXPECT_EQ(std::distance(fs::directory_iterator(gfx), fs::directory_iterator()), 3);
  EXPECT_EQ(form().Memo1.Lines(),
            (Lines{quoted("ROM Loaded"), quoted("[1/3] $000100.bin"), quoted("[2/3] $000200.bin"),
                   quoted("[3/3] $000300.bin"), quoted("Done!"), quoted("Unpacked by rxk")}));

  // Again: the same files, the lines once more.
  EXPECT_TRUE(click(form().Button2).empty());
  EXPECT_EQ(readFile(gfx / "3)$000300.bin"), TestRom::third());
  EXPECT_EQ(form().Memo1.Lines().size(), 11u);
  EXPECT_EQ(BlockCount, 4);
}

TEST_F(WindowTest, UnpackOfAnEmptyTableLogsOnlyDone) {
  RomBuilder().writeTo(rom_);
  loadRom(rom_);
  EXPECT_TRUE(click(form().Button2).empty());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "GFX"));
  EXPECT_EQ(form().Memo1.Lines(),
            (Lines{quoted("ROM Loaded"), quoted("Done!"), quoted("Unpacked by rxk")}));
}

TEST_F(WindowTest, AFailingUnpackStopsAtTheFailingEntry) {
  RomBuilder rom = TestRom::build();
  rom.setSlot(3, 0xFF0000);  // the second entry lies past the end of the image
  rom.writeTo(rom_);
  loadRom(rom_);
  ASSERT_EQ(BlockCount, 4);

  const std::vector<SeenModal> seen = click(form().Button2, {clickOk()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Read beyond end of file.");
  const fs::path gfx = dir_.path() / "GFX";
  EXPECT_EQ(readFile(gfx / "1)$000100.bin"), TestRom::first());
  EXPECT_EQ(std::distance(fs::directory_iterator(gfx), fs::directory_iterator()), 1);
  EXPECT_EQ(form().Memo1.Lines(), (Lines{quoted("ROM Loaded"), quoted("[1/3] $000100.bin")}));

  // The window carries on: Load ROM works again.
  loadRom(rom_);
  EXPECT_EQ(form().Memo1.Lines().size(), 3u);
}

TEST_F(WindowTest, LoadRomFileLoadsAsTheDialogWouldAndBecomesTheCurrentPath) {
  // What `rxk FILE` runs at start: no dialog, the same log line and table.
  {
    ModalScript script({});
    form().LoadRomFile(rom_);
    QTest::qWait(20);
    EXPECT_TRUE(script.seen().empty());
  }
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_TRUE(form().Button2.Enabled());
  EXPECT_EQ(entries(),
            (std::vector<std::int32_t>{TestRom::kFirst, TestRom::kSecond, TestRom::kThird}));
  EXPECT_EQ(form().OpenDialog1.FileName(), rom_);

  // Unpack reads that path; the dialog starts with it.
  EXPECT_TRUE(click(form().Button2).empty());
  EXPECT_EQ(readFile(dir_.path() / "GFX" / "3)$000300.bin"), TestRom::third());
  const std::vector<SeenModal> seen = click(form().Button1, {pressEnter()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].fileNameField, "game.rom");
  EXPECT_EQ(form().Memo1.Lines().back(), quoted("ROM Loaded"));
}

TEST_F(WindowTest, LoadRomFileFailsAsLoadRomDoesWithTheErrorBox) {
  loadRom(rom_);
  const std::string missing = dir_.file("missing.rom");
  ModalScript script({clickOk()});
  rxk::platform::Application->RunHandler([&] { form().LoadRomFile(missing); });
  QTest::qWait(20);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].kind, "message box");
  EXPECT_EQ(script.seen()[0].text, "File not found.");
  // As after a typed missing name: the path is the new one, the rest as before.
  EXPECT_EQ(form().OpenDialog1.FileName(), missing);
  EXPECT_EQ(form().Memo1.Lines(), Lines{quoted("ROM Loaded")});
  EXPECT_EQ(BlockCount, 4);
}

TEST_F(WindowTest, ALongUnpackKeepsTheWindowResponsiveAndStartsNoSecondCommand) {
  // 248 blocks of 65,535 bytes: tens of milliseconds of writing.
  RomBuilder rom;
  for (int slot = 0; slot < rxk::kSlotCount; ++slot)
    rom.addBlock(slot, 0x30000 + 0x1000 * slot,
                 rxk::test::runBlock(static_cast<std::uint8_t>(slot), 65535));
  rom.writeTo(rom_);
  loadRom(rom_);
  ASSERT_EQ(BlockCount, 249);

  // A timer that fires while the command runs proves that the window handles
  // its messages; the clicks it makes then must start nothing, and a close
  // must wait for the command.
  window().setAttribute(Qt::WA_QuitOnClose, false);
  bool firedDuringUnpack = false;
  bool visibleAfterClose = false;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    const Lines lines = form().Memo1.Lines();
    if (firedDuringUnpack || lines.size() < 3 || lines.back() == quoted("Unpacked by rxk")) return;
    firedDuringUnpack = true;
    QTest::mouseClick(&button(form().Button1), Qt::LeftButton);
    QTest::mouseClick(&button(form().Button2), Qt::LeftButton);
    window().close();
    visibleAfterClose = window().isVisible();
  });
  during.start(1);
  const std::vector<SeenModal> seen = click(form().Button2);
  during.stop();

  EXPECT_TRUE(firedDuringUnpack);
  EXPECT_TRUE(seen.empty()) << "a click during Unpack opened " << seen[0].kind;
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(window().isVisible()) << "the close is carried out after the command";
  Lines expected{quoted("ROM Loaded")};
  for (int k = 1; k <= 248; ++k)
    expected.push_back(quoted("[" + std::to_string(k) + "/248] $" +
                              rxk::formatOffsetHex(0x30000 + 0x1000 * (k - 1)) + ".bin"));
  expected.push_back(quoted("Done!"));
  expected.push_back(quoted("Unpacked by rxk"));
  EXPECT_EQ(form().Memo1.Lines(), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "GFX"), fs::directory_iterator()),
            248);
}

TEST_F(WindowTest, EnterOnAFocusedButtonClicksIt) {
  ModalScript script({pressEscape()});
  button(form().Button1).setFocus();
  QTest::keyClick(&button(form().Button1), Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_EQ(script.seen().size(), 1u);
  EXPECT_TRUE(form().Memo1.Lines().empty());
}

// Start-up as the program runs it: the first form created is the main form,
// Run shows it and returns once it is closed.
TEST(StartUp, RunShowsTheMainFormUntilItIsClosed) {
  using rxk::platform::Application;
  Application->Initialize();  // the tests' QApplication is there already: no second one
  Application->CreateForm(Form1);
  ASSERT_NE(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), Form1);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = Form1->Visible();
    Form1->Close();
  });
  Application->Run();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

}  // namespace
