// RXK Studio's Qt window with the real presenter, on Qt's offscreen
// platform: keys typed into the view, fields edited, the list clicked, a
// file dropped, Qt's own file dialog and message box answered as a user
// would; what the widgets show is checked against the presenter's drawing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/studio/qt/qt_studio_window.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"
#include "studio/edit/map_strip.h"
#include "studio/studio_presenter.h"
#include "studio/tile_view.h"
#include "studio/view_palette.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace rxk;
using namespace rxk::studio;
using rxk::test::Bytes;
using rxk::test::literalBlock;
using rxk::test::RomBuilder;
using rxk::test::TempDir;

// Answers the modal windows that come up, one action each, in order; one
// beyond the actions is recorded and closed.
class Modals {
 public:
  using Action = std::function<void(QWidget&)>;
  explicit Modals(std::vector<Action> actions) : actions_(std::move(actions)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == current_) return;
      current_ = modal;
      QApplication::setActiveWindow(modal);
      if (auto* box = qobject_cast<QMessageBox*>(modal)) texts.push_back(box->text().toStdString());
      if (next_ < actions_.size())
        actions_[next_++](*modal);
      else
        modal->close();
    });
    timer_.start(5);
  }
  std::vector<std::string> texts;  // the message boxes' texts

 private:
  QTimer timer_;
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  QPointer<QWidget> current_;
};

Modals::Action typePath(const std::string& path) {
  return [path](QWidget& dialog) {
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::fromStdString(path));
    QTest::keyClick(field, Qt::Key_Return);
  };
}

Modals::Action accept() {
  return [](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Return); };
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 6));
  return bytes;
}

struct Window {
  TempDir dir;
  std::string rom = dir.file("game.rom");
  Bytes entry1 = pattern(2048);
  QtStudioWindow window;
  std::unique_ptr<StudioPresenter> presenter;

  explicit Window(bool open = true) {
    RomBuilder builder;
    builder.addBlock(0, 0x30000, literalBlock(entry1));
    builder.addBlock(1, 0x31000, literalBlock(pattern(300)));
    builder.resize(0x32000).writeTo(rom);
    StudioOptions options;
    options.settingsFolder = dir.file("config");
    if (open) options.openAtStart = rom;
    presenter = std::make_unique<StudioPresenter>(window, std::move(options));
    window.start(*presenter);
    QApplication::processEvents();
  }

  template <typename T>
  T& child(const char* name) {
    T* widget = window.findChild<T*>(name);
    if (!widget) throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
  }
  QWidget& view() { return child<QWidget>("view"); }
  QComboBox& combo(Field f) { return child<QComboBox>(fieldName(f).c_str()); }
  QSpinBox& spin(Field f) { return child<QSpinBox>(fieldName(f).c_str()); }
  QLineEdit& line(Field f) { return child<QLineEdit>(fieldName(f).c_str()); }
  static std::string fieldName(Field f) { return "field-" + std::to_string(static_cast<int>(f)); }
  std::string status() { return child<QLabel>("status").text().toStdString(); }

  // The view as it is on the screen.
  QImage shown() {
    QApplication::processEvents();
    return view().grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

// The view the presenter must have drawn for `bytes` in `layout`.
void expectViewShows(Window& w, std::span<const std::uint8_t> bytes, const ViewLayout& layout,
                     const Palette& colours) {
  const QImage image = w.shown();
  PixelBuffer expected;
  expected.resize(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()));
  drawTiles(bytes, layout, pixelsOf(colours), expected);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      ASSERT_EQ(image.pixel(x, y) | 0xFF000000u,
                expected.at(static_cast<unsigned>(x), static_cast<unsigned>(y)))
          << "pixel (" << x << ", " << y << ")";
}

TEST(StudioWindow, OpensTheImageWithItsEntriesAndTheFirstShown) {
  Window w;
  EXPECT_EQ(w.window.windowTitle().toStdString(), "game.rom - RXK Studio");
  auto& list = w.child<QTreeWidget>("entries");
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(list.topLevelItem(0)->text(2).toStdString(), "$030000");
  EXPECT_EQ(list.topLevelItem(0)->text(5).toStdString(), "2048");
  EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
  EXPECT_EQ(w.combo(Field::kFormat).currentText().toStdString(), "4bpp");
  expectViewShows(w, w.entry1, {TileFormat::Planar4, 16, TileArrangement::k8x8, 3, false},
                  makeGreyRamp(16));
}

TEST(StudioWindow, KeysInTheViewStepAndCycleAndTheFieldsFollow) {
  Window w;
  w.view().setFocus();
  QTest::keyClick(&w.view(), Qt::Key_Tab);
  EXPECT_EQ(w.combo(Field::kFormat).currentText().toStdString(), "8bpp");
  QTest::keyClick(&w.view(), Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(&w.view(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(w.combo(Field::kFormat).currentText().toStdString(), "3bpp");
  EXPECT_TRUE(w.view().hasFocus());  // Tab stayed in the view
  QTest::keyClick(&w.view(), Qt::Key_Tab);
  QTest::keyClick(&w.view(), Qt::Key_Plus);
  QTest::keyClick(&w.view(), Qt::Key_Plus);
  QTest::keyClick(&w.view(), Qt::Key_Right);
  EXPECT_EQ(w.line(Field::kOffset).text().toStdString(), "$000022");
  QTest::keyClick(&w.view(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&w.view(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(w.spin(Field::kTilesPerRow).value(), 18);
  QTest::keyClick(&w.view(), Qt::Key_G);
  EXPECT_TRUE(w.window.action(Command::kToggleGrid)->isChecked());
  QTest::keyClick(&w.view(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(w.spin(Field::kZoom).value(), static_cast<int>(w.view().width() / (18 * 8)));
  expectViewShows(w, std::span(w.entry1).subspan(0x22),
                  {TileFormat::Planar4, 18, TileArrangement::k8x8,
                   static_cast<unsigned>(w.spin(Field::kZoom).value()), true},
                  makeGreyRamp(16));
  // The status bar under the mouse.
  QTest::mouseMove(&w.view(), QPoint(2, 2));
  QApplication::processEvents();
  EXPECT_TRUE(w.status().starts_with("Entry 1 (block $030000) · decoded offset $000022 · tile 1"))
      << w.status();
}

TEST(StudioWindow, FieldsEditedByTheUserChangeTheView) {
  Window w;
  QLineEdit& offset = w.line(Field::kOffset);
  offset.setFocus();
  QTest::keyClick(&offset, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&offset, "0x40");
  QTest::keyClick(&offset, Qt::Key_Return);
  EXPECT_EQ(offset.text().toStdString(), "$000040");
  QComboBox& format = w.combo(Field::kFormat);
  format.setFocus();
  QTest::keyClick(&format, Qt::Key_Up);  // 3bpp
  QSpinBox& width = w.spin(Field::kTilesPerRow);
  width.setFocus();
  QTest::keyClick(&width, Qt::Key_Down);
  QTest::keyClick(&width, Qt::Key_Down);
  EXPECT_EQ(width.value(), 14);
  QComboBox& arrangement = w.combo(Field::kArrangement);
  arrangement.setFocus();
  QTest::keyClick(&arrangement, Qt::Key_Down);
  QTest::keyClick(&arrangement, Qt::Key_Down);
  EXPECT_EQ(arrangement.currentText().toStdString(), "16x16");
  expectViewShows(w, std::span(w.entry1).subspan(0x40),
                  {TileFormat::Planar3, 14, TileArrangement::k16x16, 3, false}, makeGreyRamp(8));
  // A wrong offset: the message box, and the field shows the offset again.
  Modals modals({accept()});
  offset.setFocus();
  QTest::keyClick(&offset, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&offset, "nowhere");
  QTest::keyClick(&offset, Qt::Key_Return);
  ASSERT_EQ(modals.texts.size(), 1u);
  EXPECT_EQ(modals.texts[0], "Offset: 'nowhere' is not an offset (decimal, 0x or $ hexadecimal)");
  EXPECT_EQ(offset.text().toStdString(), "$000040");
}

TEST(StudioWindow, TheListSelectsAnEntryAndRawModeShowsTheFile) {
  Window w;
  auto& list = w.child<QTreeWidget>("entries");
  list.setCurrentItem(list.topLevelItem(1));
  QApplication::processEvents();
  EXPECT_TRUE(w.status().starts_with("Entry 2 (block $031000)")) << w.status();
  w.window.action(Command::kRawMode)->trigger();
  EXPECT_EQ(w.combo(Field::kMode).currentText().toStdString(), "Raw bytes");
  EXPECT_TRUE(w.window.action(Command::kRawMode)->isChecked());
  EXPECT_EQ(list.currentItem(), nullptr);
  // The scroll bar moves the offset a row at a time.
  auto& scroll = w.child<QScrollBar>("scroll");
  EXPECT_GT(scroll.maximum(), 0);
  scroll.setValue(10);
  EXPECT_EQ(w.line(Field::kOffset).text().toStdString(), "$001400");  // 10 rows of 512 bytes
  const Bytes file = rxk::test::readFile(w.rom);
  expectViewShows(w, std::span(file).subspan(0x1400),
                  {TileFormat::Planar4, 16, TileArrangement::k8x8, 3, false}, makeGreyRamp(16));
}

// The image map's strip under the view: it shows the presenter's drawing,
// a click on it selects the entry there, the mouse over it names what lies
// there in the status bar.
TEST(StudioWindow, TheImageMapShowsTheFileAndAClickSelectsTheEntryThere) {
  Window w;
  auto& strip = w.child<QWidget>("imageMap");
  QApplication::processEvents();
  const QImage shown = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_GT(shown.width(), 100);
  EXPECT_EQ(shown.height(), 24);
  const auto width = static_cast<unsigned>(shown.width());
  const auto columnOf = [&](std::int64_t offset) {
    return static_cast<int>(stripColumns(0x32000, width, {offset, offset + 1})->first);
  };
  EXPECT_EQ(shown.pixel(columnOf(kTableStart + 0x10), 12), stripColour(StripKind::kTable));
  EXPECT_EQ(shown.pixel(columnOf(0x30100), 12), stripColour(StripKind::kBlock));
  EXPECT_EQ(shown.pixel(columnOf(0x30100), 0), kStripMarker);  // entry 1 is selected
  EXPECT_EQ(shown.pixel(columnOf(0x31010), 12), stripColour(StripKind::kBlock, true));
  EXPECT_EQ(shown.pixel(columnOf(0x20000), 12), stripColour(StripKind::kUnused));

  QTest::mouseMove(&strip, QPoint(columnOf(0x31010), 12));
  QApplication::processEvents();
  EXPECT_TRUE(w.status().starts_with("Image map: offset $03")) << w.status();
  EXPECT_NE(w.status().find("block of entry 2 $031000-"), std::string::npos) << w.status();
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(columnOf(0x31010), 12));
  QApplication::processEvents();
  auto& list = w.child<QTreeWidget>("entries");
  EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
  const QImage after = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(after.pixel(columnOf(0x31010), 0), kStripMarker);
  EXPECT_EQ(after.pixel(columnOf(0x30100), 0), stripColour(StripKind::kBlock));
}

TEST(StudioWindow, FilesComeInByDialogAndByDropAndMistakesGetAMessage) {
  Window w(false);
  EXPECT_EQ(w.window.windowTitle().toStdString(), "RXK Studio");
  EXPECT_FALSE(w.window.action(Command::kExportSheet)->isEnabled());
  {
    Modals modals({typePath(w.rom)});
    w.window.action(Command::kOpen)->trigger();
  }
  EXPECT_EQ(w.window.windowTitle().toStdString(), "game.rom - RXK Studio");
  EXPECT_TRUE(w.window.action(Command::kExportSheet)->isEnabled());
  {
    // A missing file dropped on the window: rxk-cli's message.
    Modals modals({accept()});
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(w.dir.file("missing.rom")))});
    // As a drag ends over the window: its entry, then the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(modals.texts.size(), 1u) << w.status();
    EXPECT_EQ(modals.texts[0], w.dir.file("missing.rom") + ": File not found");
    delete data;
  }
  // Exported through Qt's save dialog.
  const std::string sheet = w.dir.file("sheet.png");
  Modals save({typePath(sheet)});
  w.window.action(Command::kExportSheet)->trigger();
  EXPECT_TRUE(fs::exists(sheet));
  EXPECT_TRUE(w.status().starts_with("Exported " + sheet)) << w.status();
  // The recent files' menu has the image.
  auto* recent = w.window.findChild<QMenu*>("recent");
  ASSERT_NE(recent, nullptr);
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_TRUE(recent->actions()[0]->text().endsWith("game.rom"));
}

TEST(StudioWindow, FitsAScreen1280PixelsWideWithEveryFieldInSight) {
  Window w;
  EXPECT_LE(w.window.minimumSizeHint().width(), 1280);
  w.window.resize(1280, 800);
  QApplication::processEvents();
  EXPECT_EQ(w.window.width(), 1280);
  for (int i = 0; i < static_cast<int>(Field::kCount_); ++i) {
    const auto& field = w.child<QWidget>(Window::fieldName(static_cast<Field>(i)).c_str());
    EXPECT_TRUE(field.isVisible()) << i;
    const QRect shown(field.mapTo(&w.window, QPoint(0, 0)), field.size());
    EXPECT_TRUE(w.window.rect().contains(shown))
        << "field " << i << " at " << shown.x() << "+" << shown.width();
    EXPECT_GE(field.width(), field.minimumSizeHint().width()) << "field " << i << " squeezed";
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
