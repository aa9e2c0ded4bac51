// RXK Studio's Qt window with the real presenter, on Qt's offscreen
// platform: keys typed into the view, fields edited, the list clicked, a
// file dropped, Qt's own file dialog and message box answered as a user
// would; what the widgets show is checked against the presenter's drawing.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/studio/qt/qt_studio_window.h"
#include "extract/common/data_error.h"
#include "extract/edit/write_back.h"
#include "extract/rom/pointer_table.h"
#include "extract/tiles/palette.h"
#include "studio/edit/map_strip.h"
#include "studio/studio_clipboard.h"
#include "studio/studio_menus.h"
#include "studio/studio_presenter.h"
#include "studio/studio_settings.h"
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
  // A modal dialog runs its own event loop and holds up the test line that opened it, so the
  // answer has to come from a timer firing inside that loop. The object must therefore exist
  // before the dialog opens. The timer is a member, so it stops before the captured pointer can
  // dangle.
  explicit Modals(std::vector<Action> actions) : actions_(std::move(actions)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // The timer keeps firing while a dialog is up; each dialog gets one action only.
      if (!modal || modal == current_) return;
      // Noted before the action runs, since typing into the dialog can process events and bring
      // the next tick in early.
      current_ = modal;
      // Keyboard focus set by an action takes effect only in the active window.
      QApplication::setActiveWindow(modal);
      // The text is read before the action, which may close the box.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) texts.push_back(box->text().toStdString());
      // The index moves on before the action is called, so a second dialog opened by that action
      // gets the next one.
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
  // Becomes null when the dialog is destroyed, so a later dialog at the same address still counts
  // as new.
  QPointer<QWidget> current_;
};

// The path is captured by value because the action runs long after this call returns.
// "fileNameEdit" is the name field inside Qt's own file dialog; a native dialog has no such child.
// Ctrl+A makes the typed path replace any name already proposed.
Modals::Action typePath(const std::string& path) {
  return [path](QWidget& dialog) {
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::fromStdString(path));
    QTest::keyClick(field, Qt::Key_Return);
  };
}

// Return presses the dialog's default button.
Modals::Action accept() {
  return [](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Return); };
}

// The second term keeps the data from repeating every 256 bytes: byte 0 is 0, while byte 256 is 4.
// A view drawn from a wrong offset therefore differs from the expected one.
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

  // Writes an image of 0x32000 bytes with two blocks; the builder counts them from 0, the studio
  // shows them as entries 1 and 2. With `open` false the image is still written, but the studio
  // starts without one.
  explicit Window(bool open = true) {
    RomBuilder builder;
    builder.addBlock(0, 0x30000, literalBlock(entry1));
    builder.addBlock(1, 0x31000, literalBlock(pattern(300)));
    builder.resize(0x32000).writeTo(rom);
    StudioOptions options;
    // Keeps the tests away from the user's own settings and gives each window the defaults to
    // start from.
    options.settingsFolder = dir.file("config");
    if (open) options.openAtStart = rom;
    presenter = std::make_unique<StudioPresenter>(window, std::move(options));
    // The window and the presenter need each other, so the window gets its presenter only once
    // that is built.
    window.start(*presenter);
    QApplication::processEvents();
  }

  // Searches the whole widget tree by object name and type. A missing widget throws, which fails
  // the test with the name in the message instead of going on with a null reference.
  template <typename T>
  T& child(const char* name) {
    T* widget = window.findChild<T*>(name);
    if (!widget) throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
  }
  QWidget& view() { return child<QWidget>("view"); }
  // The temporary name lives until the end of the full expression, so its pointer is valid
  // throughout the search.
  QComboBox& combo(Field f) { return child<QComboBox>(fieldName(f).c_str()); }
  QSpinBox& spin(Field f) { return child<QSpinBox>(fieldName(f).c_str()); }
  QLineEdit& line(Field f) { return child<QLineEdit>(fieldName(f).c_str()); }
  // Field widgets are named by the number of their enum value, so the first is "field-0".
  static std::string fieldName(Field f) { return "field-" + std::to_string(static_cast<int>(f)); }
  std::string status() { return child<QLabel>("status").text().toStdString(); }

  // The widgets' geometry once Qt has laid them out: the events waiting,
  // then the layout requests that those events posted. processEvents alone
  // leaves the latter: an AdjustToContents combo box resizes itself to its
  // size hint from a timer of its own, 20 ms after its items came, and asks
  // its layout again, which only then sets it back where it belongs.
  void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }

  // The view as it is on the screen.
  QImage shown() {
    // Layout changes and other waiting events are handled first; otherwise the picture could be
    // taken at an old size.
    QApplication::processEvents();
    return view().grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

// The view the presenter must have drawn for `bytes` in `layout`.
void expectViewShows(Window& w, std::span<const std::uint8_t> bytes, const ViewLayout& layout,
                     const Palette& colours) {
  // The expected picture takes the real widget's size, so the empty area past the tiles is
  // compared too.
  const QImage image = w.shown();
  PixelBuffer expected;
  expected.resize(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()));
  drawTiles(bytes, layout, pixelsOf(colours), expected);
  // Every third pixel each way is enough: at the default zoom of 3 that is one sample for each
  // pixel of a tile. A mismatch ends only this helper, not the test that called it.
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
  // Column 2 holds the block's address in the image and column 5 its decoded size.
  EXPECT_EQ(list.topLevelItem(0)->text(2).toStdString(), "$030000");
  EXPECT_EQ(list.topLevelItem(0)->text(5).toStdString(), "2048");
  EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
  EXPECT_EQ(w.combo(Field::kFormat).currentText().toStdString(), "4bpp");
  // These are the defaults the other tests count from: 4bpp, 16 tiles a row, 8x8, zoom 3, no grid,
  // grey ramp.
  expectViewShows(w, w.entry1, {TileFormat::Planar4, 16, TileArrangement::k8x8, 3, false},
                  makeGreyRamp(16));
}

// The menu bar is the studio's table (studio_menus.h): its menus, items,
// separators and the recent files in order, each command's text, check and
// shortcuts; a key of the view's own is in the text only.
TEST(StudioWindow, TheMenusAreTheStudiosTable) {
  Window w(false);
  const QList<QAction*> bar = w.window.menuBar()->actions();
  const std::span<const Menu> menus = studioMenus();
  ASSERT_EQ(static_cast<std::size_t>(bar.size()), menus.size());
  for (std::size_t m = 0; m < menus.size(); ++m) {
    EXPECT_EQ(bar[static_cast<qsizetype>(m)]->text().toStdString(), menus[m].title);
    const QMenu* menu = bar[static_cast<qsizetype>(m)]->menu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(static_cast<std::size_t>(items.size()), menus[m].items.size()) << menus[m].title;
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      const MenuItem& expected = menus[m].items[i];
      const QAction* action = items[static_cast<qsizetype>(i)];
      SCOPED_TRACE(menus[m].title);
      SCOPED_TRACE(i);
      EXPECT_EQ(action->isSeparator(), expected.kind == MenuItem::Kind::kSeparator);
      if (expected.kind == MenuItem::Kind::kRecentFiles) {
        ASSERT_NE(action->menu(), nullptr);
        EXPECT_EQ(action->menu()->objectName().toStdString(), "recent");
        EXPECT_EQ(action->text().toStdString(), recentFilesLabel());
      }
      if (expected.kind != MenuItem::Kind::kCommand) continue;
      const Command command = expected.command;
      EXPECT_EQ(action, w.window.action(command));
      QList<QKeySequence> shortcuts;
      std::string text(commandLabel(command));
      for (const KeyChord& chord : commandChords(command)) {
        if (chord.taker != ChordTaker::kView)
          shortcuts << QKeySequence(
              QString::fromUtf8(chord.text.data(), static_cast<qsizetype>(chord.text.size())));
        else if (chord.text == commandShortcut(command))
          text += "\t" + std::string(chord.text);
      }
      EXPECT_EQ(action->text().toStdString(), text);
      EXPECT_EQ(action->shortcuts(), shortcuts);
      EXPECT_EQ(action->isCheckable(), commandCheck(command) != CommandCheck::kNone);
      // A radio item is one of an exclusive group (a bullet, not a tick).
      const bool radio = commandCheck(command) == CommandCheck::kRadio;
      EXPECT_EQ(action->actionGroup() != nullptr && action->actionGroup()->isExclusive(), radio);
      if (radio && i > 0 && menus[m].items[i - 1].kind == MenuItem::Kind::kCommand &&
          commandCheck(menus[m].items[i - 1].command) == CommandCheck::kRadio) {
        EXPECT_EQ(action->actionGroup(), items[static_cast<qsizetype>(i - 1)]->actionGroup());
      }
    }
  }
}

// A long list of free ranges: the field shows a few of them, its button
// lists every one, one a line, and so does the field's tooltip.
TEST(StudioWindow, TheFreeRangesButtonListsEveryRange) {
  Window w;
  QLineEdit& free = w.line(Field::kFreeRanges);
  free.setFocus();
  QTest::keyClick(&free, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&free, "0x31200-0x31300, 0x31400-0x31500, 0x31600-0x31700, 0x31800-0x31900");
  QTest::keyClick(&free, Qt::Key_Return);
  QApplication::processEvents();
  auto& button = w.child<QToolButton>("free-ranges-list");
  QStringList listed;
  for (const QAction* action : button.menu()->actions()) listed << action->text();
  const QStringList every = {"$31200-$31300", "$31400-$31500", "$31600-$31700", "$31800-$31900"};
  EXPECT_EQ(listed, every);
  EXPECT_EQ(free.toolTip(), every.join("\n"));
}

// After a click in the entry list the list keeps Up and Down, and the
// view's keys (Tab, +, G) still reach the view.
TEST(StudioWindow, TheViewsKeysWorkAfterAClickInTheList) {
  Window w;
  auto& list = w.child<QTreeWidget>("entries");
  const QRect second = list.visualItemRect(list.topLevelItem(1));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  ASSERT_EQ(list.currentItem(), list.topLevelItem(1));
  ASSERT_TRUE(list.hasFocus());
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
  QTest::keyClick(&list, Qt::Key_Tab);
  EXPECT_EQ(w.combo(Field::kFormat).currentText().toStdString(), "8bpp");
  QTest::keyClick(&list, Qt::Key_Plus);
  EXPECT_EQ(w.line(Field::kOffset).text().toStdString(), "$000001");
  QTest::keyClick(&list, Qt::Key_G);
  EXPECT_TRUE(w.window.action(Command::kToggleGrid)->isChecked());
  EXPECT_TRUE(list.hasFocus());
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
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
  EXPECT_TRUE(w.status().starts_with(
      "Entry 1 (block $030000) · drawing with index 1 · decoded offset $000022 · tile 1"))
      << w.status();
}

TEST(StudioWindow, FieldsEditedByTheUserChangeTheView) {
  Window w;
  QLineEdit& offset = w.line(Field::kOffset);
  offset.setFocus();
  QTest::keyClick(&offset, Qt::Key_A, Qt::ControlModifier);
  // Any accepted notation works; the field then rewrites the value in its own form, "$" and six
  // digits.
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
  // Two steps down lead from 8x8 over 8x16 to 16x16. With 14 tiles a row that makes seven sprites
  // across, and 3bpp needs a ramp of eight greys.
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
  // A line edit also ends its editing when it loses the focus, as it does to the box, so a count
  // of one shows that the mistake is reported once.
  ASSERT_EQ(modals.texts.size(), 1u);
  EXPECT_EQ(modals.texts[0], "Offset: 'nowhere' is not an offset (decimal, 0x or $ hexadecimal)");
  EXPECT_EQ(offset.text().toStdString(), "$000040");
}

// The presenter sends every field with each redraw: the window changes a
// control only where it shows something else, so that a frame touches what
// changed and nothing more.
TEST(StudioWindow, ARedrawThatChangesNothingChangesNoControl) {
  Window w;
  auto& view = w.child<PixelWidget>("view");
  const std::size_t shown = w.window.controlUpdates();
  w.presenter->onViewResized(view.deviceWidth(), view.deviceHeight());
  w.presenter->onViewResized(view.deviceWidth(), view.deviceHeight());
  EXPECT_EQ(w.window.controlUpdates(), shown);
  // One byte on: the offset field's text and the status bar's, no more.
  w.view().setFocus();
  QTest::keyClick(&w.view(), Qt::Key_Plus);
  EXPECT_EQ(w.line(Field::kOffset).text().toStdString(), "$000001");
  EXPECT_EQ(w.window.controlUpdates(), shown + 2);
}

// What the user is typing in a text field stays there through any number
// of redraws, until Enter hands it over.
TEST(StudioWindow, ATextBeingTypedOutlastsRedraws) {
  Window w;
  auto& view = w.child<PixelWidget>("view");
  QLineEdit& offset = w.line(Field::kOffset);
  offset.setFocus();
  QTest::keyClick(&offset, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&offset, "0x4");
  for (int i = 0; i < 3; ++i) w.presenter->onViewResized(view.deviceWidth(), view.deviceHeight());
  EXPECT_EQ(offset.text().toStdString(), "0x4");
  QTest::keyClicks(&offset, "0");
  QTest::keyClick(&offset, Qt::Key_Return);
  EXPECT_EQ(offset.text().toStdString(), "$000040");
}

TEST(StudioWindow, TheListSelectsAnEntryAndRawModeShowsTheFile) {
  Window w;
  auto& list = w.child<QTreeWidget>("entries");
  // Choosing the row from code goes through the list's change signal, as a user's choice would.
  list.setCurrentItem(list.topLevelItem(1));
  QApplication::processEvents();
  EXPECT_TRUE(w.status().starts_with("Entry 2 (block $031000)")) << w.status();
  w.window.action(Command::kRawMode)->trigger();
  EXPECT_EQ(w.combo(Field::kMode).currentText().toStdString(), "Raw bytes");
  EXPECT_TRUE(w.window.action(Command::kRawMode)->isChecked());
  // Raw mode shows the file and no entry, so no row may stay current.
  EXPECT_EQ(list.currentItem(), nullptr);
  // The scroll bar moves the offset a row at a time.
  auto& scroll = w.child<QScrollBar>("scroll");
  // With a maximum of 0 the bar would clamp the value set below and the offset could not move.
  EXPECT_GT(scroll.maximum(), 0);
  scroll.setValue(10);
  EXPECT_EQ(w.line(Field::kOffset).text().toStdString(), "$001400");  // 10 rows of 512 bytes
  // The expected bytes come straight from the file, packed blocks and all, since raw mode decodes
  // nothing.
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
  // Gives the first column that covers a byte of the image, at the strip's real width. A column
  // stands for many bytes: at 1024 pixels it would be 204800 / 1024 = 200.
  const auto columnOf = [&](std::int64_t offset) {
    return static_cast<int>(stripColumns(0x32000, width, {offset, offset + 1})->first);
  };
  // Row 12 is the middle of the strip, clear of the selection marker looked for at row 0.
  EXPECT_EQ(shown.pixel(columnOf(kTableStart + 0x10), 12), stripColour(StripKind::kTable));
  EXPECT_EQ(shown.pixel(columnOf(0x30100), 12), stripColour(StripKind::kBlock));
  EXPECT_EQ(shown.pixel(columnOf(0x30100), 0), kStripMarker);  // entry 1 is selected
  // Entry 2's block has the other of the two block colours, which tells it from entry 1's.
  EXPECT_EQ(shown.pixel(columnOf(0x31010), 12), stripColour(StripKind::kBlock, true));
  EXPECT_EQ(shown.pixel(columnOf(0x20000), 12), stripColour(StripKind::kUnused));

  QTest::mouseMove(&strip, QPoint(columnOf(0x31010), 12));
  QApplication::processEvents();
  // Only the start of the offset is checked, because the exact byte named depends on the strip's
  // width.
  EXPECT_TRUE(w.status().starts_with("Image map: offset $03")) << w.status();
  EXPECT_NE(w.status().find("block of entry 2 $031000-"), std::string::npos) << w.status();
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(columnOf(0x31010), 12));
  QApplication::processEvents();
  auto& list = w.child<QTreeWidget>("entries");
  EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
  const QImage after = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The marker has to move: it appears over entry 2, and entry 1's block shows its plain colour at
  // the top again.
  EXPECT_EQ(after.pixel(columnOf(0x31010), 0), kStripMarker);
  EXPECT_EQ(after.pixel(columnOf(0x30100), 0), stripColour(StripKind::kBlock));
}

// The window's clipboard forms: the copy's PNG as "image/png" byte for byte
// beside a QImage of it; an image another Qt program put there comes back as
// its pixels, and one larger than a paste takes as its size alone.
TEST(StudioWindow, TheClipboardCarriesThePngAndAnImage) {
  // The clipboard works without an open image.
  Window w(false);
  const IndexClip clip{3, 2, {0, 1, 2, 3, 2, 1}};
  const Palette colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}};
  const ClipboardImage copy = clipboardImageOf(clip, colours);
  ASSERT_TRUE(w.window.setClipboardImage(copy));
  const QMimeData* held = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(held, nullptr);
  const QByteArray png = held->data("image/png");
  EXPECT_EQ(Bytes(png.begin(), png.end()), copy.png);
  const QImage image = qvariant_cast<QImage>(held->imageData());
  ASSERT_EQ(image.size(), QSize(3, 2));
  // Pixel (2, 0) has index 2, the third colour.
  EXPECT_EQ(image.pixel(2, 0), qRgb(70, 80, 90));
  std::optional<ClipboardImage> back = w.window.clipboardImage();
  ASSERT_TRUE(back);
  // The same colours turn the copied image back into the same indices, so a copy followed by a
  // paste loses nothing.
  EXPECT_EQ(clipFromClipboardImage(*back, colours, 3).indices, clip.indices);

  QImage other(2, 1, QImage::Format_ARGB32);
  other.setPixel(0, 0, qRgba(40, 50, 60, 255));
  other.setPixel(1, 0, qRgba(0, 0, 0, 0));
  QGuiApplication::clipboard()->setImage(other);
  back = w.window.clipboardImage();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->png.empty());
  EXPECT_EQ(back->pixels, (std::vector<Rgba>{{40, 50, 60, 255}, {0, 0, 0, 0}}));
  // The opaque pixel matches colour 1, and the fully transparent one becomes index 0.
  EXPECT_EQ(clipFromClipboardImage(*back, colours, 3).indices, (Bytes{1, 0}));

  QGuiApplication::clipboard()->setImage(QImage(4096, 2048, QImage::Format_RGB32));
  back = w.window.clipboardImage();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 4096u);
  EXPECT_TRUE(back->pixels.empty());
  // The size is still reported although no pixels were taken, and turning such an image into
  // indices is refused with an error.
  EXPECT_THROW(clipFromClipboardImage(*back, colours, 3), DataError);

  QGuiApplication::clipboard()->setText("text");
  back = w.window.clipboardImage();
  // A clipboard holding something else gives an empty image, not a missing one.
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
}

TEST(StudioWindow, FilesComeInByDialogAndByDropAndMistakesGetAMessage) {
  Window w(false);
  EXPECT_EQ(w.window.windowTitle().toStdString(), "RXK Studio");
  // Without an image there is nothing to export.
  EXPECT_FALSE(w.window.action(Command::kExportSheet)->isEnabled());
  {
    // The braces end this helper before the next one starts. Left alive with its actions used up,
    // its timer would close the later dialogs before they were answered.
    Modals modals({typePath(w.rom)});
    w.window.action(Command::kOpen)->trigger();
  }
  EXPECT_EQ(w.window.windowTitle().toStdString(), "game.rom - RXK Studio");
  EXPECT_TRUE(w.window.action(Command::kExportSheet)->isEnabled());
  {
    // A missing file dropped on the window: rxk-cli's message.
    Modals modals({accept()});
    // The events only borrow this data, so the test deletes it itself, after both have been
    // delivered.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(w.dir.file("missing.rom")))});
    // As a drag ends over the window: its entry, then the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and returns when the window has handled the event, so the
    // accepted flag can be read right after. For the drop that includes the message box.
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
  // One action only: the missing file that was dropped has not been added.
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_TRUE(recent->actions()[0]->text().endsWith("game.rom"));
}

TEST(StudioWindow, FitsAScreen1280PixelsWideWithEveryFieldInSight) {
  Window w;
  EXPECT_LE(w.window.minimumSizeHint().width(), 1280);
  w.window.resize(1280, 800);
  w.settle();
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

// Offer free space in the Qt dialog with tick boxes: the runs offered, none
// ticked (this image's runs are zeros, often live data); the one the user
// ticks becomes the free ranges, and a cancelled dialog changes nothing.
TEST(StudioWindow, FreeSpaceIsOfferedWithTickBoxesAndTakenOnlyWhenTicked) {
  Window w;
  std::string first;
  {
    Modals modals({[&](QWidget& dialog) {
      auto* list = dialog.findChild<QListWidget*>("checkList");
      ASSERT_NE(list, nullptr);
      ASSERT_GE(list->count(), 1);
      for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
        EXPECT_TRUE(list->item(i)->text().contains("zeros")) << i;
      }
      first = list->item(0)->text().toStdString();
      list->item(0)->setCheckState(Qt::Checked);
      QTest::keyClick(&dialog, Qt::Key_Return);
    }});
    w.window.action(Command::kOfferFreeSpace)->trigger();
  }
  const std::optional<ByteRange> offered = parseFreeRange(first.substr(0, first.find(' ')));
  ASSERT_TRUE(offered) << first;
  EXPECT_EQ(parseFreeRanges(w.line(Field::kFreeRanges).text().toStdString()),
            std::vector<ByteRange>{*offered});
  {
    Modals modals({[&](QWidget& dialog) {
      dialog.findChild<QListWidget*>("checkList")->item(0)->setCheckState(Qt::Unchecked);
      QTest::keyClick(&dialog, Qt::Key_Escape);
    }});
    w.window.action(Command::kOfferFreeSpace)->trigger();
  }
  EXPECT_EQ(parseFreeRanges(w.line(Field::kFreeRanges).text().toStdString()),
            std::vector<ByteRange>{*offered});
}

// Long texts at 1280 x 800: the offsets of a 4 MB image, an entry whose
// block eleven others share, a palette file's long name and several free
// ranges. Every column of the list is as wide as its widest text and the
// list shows them all, Size too; the offsets and the first free ranges
// show whole; the palette's list opens as wide as the file's name; every
// field stays inside the window.
TEST(StudioWindow, FieldsAndColumnsShowTheirWholeTextAt1280x800) {
  Window w(false);
  const std::string rom = w.dir.file("a translation in progress with a long name, version 12.rom");
  RomBuilder builder;
  builder.addBlock(0, 0x3E0000, literalBlock(pattern(60000)));
  builder.addBlock(1, 0x300000, literalBlock(pattern(4096)));
  for (int slot = 2; slot < 12; ++slot) builder.setSlot(slot, rxk::kBankBase + 0x300000);
  builder.resize(0x400000).writeTo(rom);
  const std::string palette =
      w.dir.file("the palette of the title screen taken from the second level, edited.pal");
  std::string jasc = "JASC-PAL\r\n0100\r\n16\r\n";
  for (int i = 0; i < 16; ++i) jasc += std::to_string(i * 16) + " 0 0\r\n";
  rxk::test::writeFile(palette, Bytes(jasc.begin(), jasc.end()));
  w.window.resize(1280, 800);
  w.presenter->onFilesDropped({rom});
  {
    Modals modals({typePath(palette)});
    w.window.action(Command::kPaletteFile)->trigger();
  }
  QLineEdit& free = w.line(Field::kFreeRanges);
  free.setFocus();
  QTest::keyClick(&free, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&free, "0x3F0000-0x3F1000 0x3F2000-0x3F2800 0x3F3000-0x3F3400");
  QTest::keyClick(&free, Qt::Key_Return);
  w.settle();
  ASSERT_EQ(w.window.width(), 1280);

  auto& list = w.child<QTreeWidget>("entries");
  ASSERT_EQ(list.topLevelItemCount(), 12);
  EXPECT_EQ(list.topLevelItem(2)->text(3).toStdString(), "2, 4, 5, 6, 7, 8, 9, 10, 11, 12");
  EXPECT_EQ(list.topLevelItem(0)->text(5).toStdString(), "60000");
  const QFontMetrics metrics(list.font());
  int columns = 0;
  for (int c = 0; c < list.columnCount(); ++c) {
    int widest = metrics.horizontalAdvance(list.headerItem()->text(c));
    for (int r = 0; r < list.topLevelItemCount(); ++r)
      widest = std::max(widest, metrics.horizontalAdvance(list.topLevelItem(r)->text(c)));
    EXPECT_GE(list.columnWidth(c), widest) << "column " << c;
    columns += list.columnWidth(c);
  }
  EXPECT_LE(columns, list.viewport()->width()) << "the last columns are out of sight";

  for (const Field f : {Field::kOffset, Field::kPaletteOffset, Field::kFreeRanges}) {
    QLineEdit& edit = w.line(f);
    edit.setCursorPosition(0);
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(edit.text()) + 8, edit.width())
        << static_cast<int>(f) << ": " << edit.text().toStdString();
  }
  EXPECT_EQ(free.text().toStdString(), "$3F0000-$3F1000, $3F2000-$3F2800, $3F3000-$3F3400");
  QComboBox& choice = w.combo(Field::kPalette);
  ASSERT_TRUE(choice.currentText().startsWith("File: the palette of the title screen"));
  EXPECT_GE(choice.view()->minimumWidth(),
            choice.fontMetrics().horizontalAdvance(choice.currentText()));
  EXPECT_EQ(choice.toolTip(), choice.currentText());
  std::vector<QWidget*> shown;
  for (int i = 0; i < static_cast<int>(Field::kCount_); ++i)
    shown.push_back(&w.child<QWidget>(Window::fieldName(static_cast<Field>(i)).c_str()));
  shown.push_back(&w.child<QWidget>("free-ranges-list"));
  for (QWidget* widget : shown) {
    const QRect at(widget->mapTo(&w.window, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(w.window.rect().contains(at))
        << widget->objectName().toStdString() << " at " << at.x() << "+" << at.width();
  }
}

// The colour picker and the plan's report, Qt dialogs answered as a user
// would: a right-click on a swatch opens the picker, the channels and the
// word follow each other, OK makes the edit; the plan comes in a fixed-width
// font; Save writes the colour's two bytes.
TEST(StudioWindow, APaletteColourIsEditedInThePickerAndThePlanShownInAFixedFont) {
  Window w;
  QLineEdit& palette = w.line(Field::kPaletteOffset);
  palette.setFocus();
  QTest::keyClick(&palette, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&palette, "0x100");
  QTest::keyClick(&palette, Qt::Key_Return);
  // Colours can be edited once the palette comes from the image, here from offset 0x100.
  ASSERT_TRUE(w.window.action(Command::kEditColour)->isEnabled());
  auto& bar = w.child<QWidget>("paletteBar");
  QPoint cell;
  // Walks along the middle of the bar to the first pixel of colour 3, then goes three pixels
  // further to be inside the cell. The search uses the bar's real width, so it does not depend on
  // the layout.
  for (int x = 0; x < bar.width() && cell.isNull(); ++x)
    if (paletteIndexAt(16, static_cast<unsigned>(bar.width()), static_cast<unsigned>(bar.height()),
                       x, bar.height() / 2) == 3u)
      cell = QPoint(x + 3, bar.height() / 2);
  ASSERT_FALSE(cell.isNull());
  std::vector<std::string> shown;  // the word and the bytes after each step
  {
    Modals modals({[&](QWidget& dialog) {
      auto* red = dialog.findChild<QSpinBox*>("colour-red");
      auto* green = dialog.findChild<QSpinBox*>("colour-green");
      auto* word = dialog.findChild<QLineEdit*>("colour-word");
      auto* bytes = dialog.findChild<QLabel*>("colour-bytes");
      ASSERT_TRUE(red && green && word && bytes);
      // Notes word, stored bytes, red and green together, so a part that fails to follow the
      // others shows up.
      const auto record = [&] {
        shown.push_back(word->text().toStdString() + " " + bytes->text().toStdString() + " " +
                        std::to_string(red->value()) + "," + std::to_string(green->value()));
      };
      record();
      red->setFocus();
      QTest::keyClick(red, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(red, "31");
      record();
      word->setFocus();
      QTest::keyClick(word, Qt::Key_A, Qt::ControlModifier);
      // 83E0 is the top bit plus green 31 (31 * 32 = 0x3E0). The top bit can be set only by typing
      // the word.
      QTest::keyClicks(word, "83E0");
      record();
      if (const char* folder = std::getenv("RXK_STUDIO_DIALOG_SHOTS"))
        dialog.grab().save(QString::fromStdString(std::string(folder) + "/qt-colour.png"));
      QTest::keyClick(word, Qt::Key_Return);
    }});
    // The click returns only when the picker has closed, so the edit is made by the next line.
    QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier, cell);
  }
  // The bytes are shown low byte first. The last word has no "$" because the field being typed in
  // is left as typed.
  EXPECT_EQ(shown,
            (std::vector<std::string>{"$0000 00 00 0,0", "$001F 1F 00 31,0", "83E0 E0 83 0,31"}));
  EXPECT_EQ(w.window.windowTitle().toStdString(), "game.rom * - RXK Studio");

  std::string report;
  bool fixedPitch = false;
  {
    Modals modals({[&](QWidget& dialog) {
      auto* text = dialog.findChild<QPlainTextEdit*>("reportText");
      ASSERT_NE(text, nullptr);
      report = text->toPlainText().toStdString();
      // QFontInfo describes the font really in use, which may differ from the one asked for.
      fixedPitch = QFontInfo(text->font()).fixedPitch();
      EXPECT_TRUE(text->isReadOnly());
      if (const char* folder = std::getenv("RXK_STUDIO_DIALOG_SHOTS"))
        dialog.grab().save(QString::fromStdString(std::string(folder) + "/qt-plan.png"));
      QTest::keyClick(&dialog, Qt::Key_Return);
    }});
    w.window.action(Command::kWriteBackPlan)->trigger();
  }
  // Colour 3 at two bytes a colour lies 6 bytes into the palette: 0x100 + 6 = 0x106. The end,
  // 0x108, is not included.
  EXPECT_EQ(report, "bytes 0x000106-0x000108: written in place\nthe image: 204800 bytes");
  EXPECT_TRUE(fixedPitch);
  const Bytes before = test::readFile(w.rom);
  w.window.action(Command::kSave)->trigger();
  // The expected file is the old one with two bytes changed, so a save that touches anything else
  // fails.
  Bytes expected = before;
  expected[0x106] = 0xE0;
  expected[0x107] = 0x83;
  EXPECT_EQ(test::readFile(w.rom), expected);
  EXPECT_EQ(w.window.windowTitle().toStdString(), "game.rom - RXK Studio");
}

// The user's settings through the window: a Save check item ticks, and the
// run command's dialog keeps what is typed, for every image.
TEST(StudioWindow, TheSaveSettingsTickAndTheRunCommandIsTyped) {
  Window w;
  QAction* backup = w.window.action(Command::kBackup);
  ASSERT_TRUE(backup->isCheckable());
  EXPECT_FALSE(backup->isChecked());
  backup->trigger();
  EXPECT_TRUE(backup->isChecked());
  {
    Modals modals({[](QWidget& dialog) {
      auto* field = dialog.findChild<QLineEdit*>("text-field");
      ASSERT_NE(field, nullptr);
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(field, "emu --rom=%f");
      QTest::keyClick(field, Qt::Key_Return);
    }});
    w.window.action(Command::kRunCommand)->trigger();
  }
  const Bytes kept = test::readFile(userSettingsPath(w.dir.file("config")));
  EXPECT_EQ(
      std::string(kept.begin(), kept.end()),
      "rxk-studio-settings 1\nkeep-checksum\t0\nno-grow\t0\nbackup\t1\nrun\temu%20--rom%3D%25f\n");
  EXPECT_EQ(w.window.action(Command::kSaveAndRun)->shortcut().toString().toStdString(), "Ctrl+R");
}

// Edit > Name entry in the Qt dialog, typed as a user types; File > Save
// project writes the name and the note beside the image, and the list shows
// the name in its last column.
TEST(StudioWindow, AnEntryIsNamedInTheDialogAndTheProjectSaved) {
  Window w;
  ASSERT_TRUE(w.window.action(Command::kNameEntry)->isEnabled());
  {
    Modals modals({[&](QWidget& dialog) {
      auto* name = dialog.findChild<QLineEdit*>("itemName");
      auto* note = dialog.findChild<QLineEdit*>("itemNote");
      ASSERT_TRUE(name && note);
      EXPECT_TRUE(name->text().isEmpty());
      QTest::keyClicks(name, "Title font");
      note->setFocus();
      QTest::keyClicks(note, "drawn 2bpp");
      QTest::keyClick(note, Qt::Key_Return);
    }});
    w.window.action(Command::kNameEntry)->trigger();
  }
  auto& list = w.child<QTreeWidget>("entries");
  ASSERT_EQ(list.columnCount(), 7);
  EXPECT_EQ(list.topLevelItem(0)->text(6).toStdString(), "Title font");
  w.window.action(Command::kSaveProject)->trigger();
  const Bytes written = test::readFile(w.rom + ".rxkproj");
  const std::string text(written.begin(), written.end());
  EXPECT_TRUE(text.ends_with("\n\nentry 1\nname Title font\nnote drawn 2bpp\n")) << text;
  EXPECT_EQ(w.status(), "Saved the project game.rom.rxkproj");
}

}  // namespace

// The tests need a main of their own, because a QApplication must exist before any widget is made
// and outlive them all. The platform is read when it is constructed, so the variable is set first;
// the tests then run without a screen.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
