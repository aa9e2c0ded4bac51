// The studio's window on Qt 6 Widgets.
#include "app/studio/qt/qt_studio_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "studio/colour_word.h"
#include "studio/studio_menus.h"

namespace rxk::studio {
namespace {

// Takes the bytes as UTF-8 with an explicit length, so a zero byte inside the text is kept.
QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Other Qt flags, such as the keypad's, are dropped, so an arrow on the keypad compares equal to a
// plain one.
unsigned modifiersOf(Qt::KeyboardModifiers m) {
  unsigned out = kNoModifier;
  if (m & Qt::ShiftModifier) out |= kShift;
  if (m & Qt::ControlModifier) out |= kCtrl;
  if (m & Qt::AltModifier) out |= kAlt;
  return out;
}

// The result is the studio's number, not Qt's flag value. Side buttons share 0 with the left
// button.
int buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    default:
      return 0;
  }
}

// Qt's key to the studio's; nothing for a key the studio has no name for.
std::optional<KeyEvent> keyOf(const QKeyEvent& e) {
  // Named keys are settled first and return at once, with the modifiers as Qt gave them. What is
  // left is treated as a typed character.
  KeyEvent key;
  key.modifiers = modifiersOf(e.modifiers());
  switch (e.key()) {
    case Qt::Key_Left:
      key.key = Key::kLeft;
      return key;
    case Qt::Key_Right:
      key.key = Key::kRight;
      return key;
    case Qt::Key_Up:
      key.key = Key::kUp;
      return key;
    case Qt::Key_Down:
      key.key = Key::kDown;
      return key;
    case Qt::Key_PageUp:
      key.key = Key::kPageUp;
      return key;
    case Qt::Key_PageDown:
      key.key = Key::kPageDown;
      return key;
    case Qt::Key_Home:
      key.key = Key::kHome;
      return key;
    case Qt::Key_End:
      key.key = Key::kEnd;
      return key;
    case Qt::Key_Tab:
      key.key = Key::kTab;
      return key;
    // Shift+Tab comes from Qt as Backtab. Setting kShift here makes the result the same whether or
    // not the platform also reported the modifier.
    case Qt::Key_Backtab:
      key.key = Key::kTab;
      key.modifiers |= kShift;
      return key;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key.key = Key::kEnter;
      return key;
    case Qt::Key_Escape:
      key.key = Key::kEscape;
      return key;
    case Qt::Key_Delete:
      key.key = Key::kDelete;
      return key;
    case Qt::Key_Backspace:
      key.key = Key::kBackspace;
      return key;
    default:
      break;
  }
  key.key = Key::kCharacter;
  // With Ctrl the text is a control character: the key's own code then
  // (Qt names the ASCII keys by their upper-case character).
  if ((key.modifiers & kCtrl) != 0 && e.key() >= 0x20 && e.key() < 0x7F) {
    // Ctrl+Shift+Z gives 'z' with both kCtrl and kShift: the early return leaves Shift in place,
    // since the lowered letter no longer shows it.
    key.character = static_cast<char32_t>(QChar(e.key()).toLower().unicode());
    return key;
  }
  // UCS-4 keeps a character outside the basic plane in one piece; as UTF-16 its front would be
  // half a surrogate pair.
  const QList<uint> text = e.text().toUcs4();
  // Keys that type nothing, such as a modifier pressed alone, and control characters end here with
  // no event.
  if (text.isEmpty() || text.front() < 0x20 || text.front() == 0x7F) return std::nullopt;
  key.character = static_cast<char32_t>(text.front());
  // '?' is reported as '?' alone, whether or not the keyboard layout needs Shift for it.
  key.modifiers &= ~kShift;  // the shift is in the character already
  return key;
}

QString filterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& f : filters) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << qs(p);
    parts << qs(f.name) + " (" + patterns.join(' ') + ")";
  }
  return parts.join(";;");
}

}  // namespace

// --- PixelWidget -------------------------------------------------------------

PixelWidget::PixelWidget(QWidget* parent) : QWidget(parent) {
  // Moves are wanted with no button down as well, for what follows the pointer.
  setMouseTracking(true);
  // Promises Qt that paintEvent covers the whole widget, which is why it fills the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps its own copy, so the caller's buffer may change afterwards. The repaint is only scheduled:
// several calls before the next paint cost one drawing, of the last buffer.
void PixelWidget::show(const PixelBuffer& pixels) {
  pixels_ = pixels;
  update();
}

// The presenter works in screen pixels while Qt gives logical units. At a ratio of 1.25 a width of
// 101 is 126.25 and is reported as 126.
unsigned PixelWidget::deviceWidth() const {
  return static_cast<unsigned>(std::lround(width() * devicePixelRatioF()));
}
unsigned PixelWidget::deviceHeight() const {
  return static_cast<unsigned>(std::lround(height() * devicePixelRatioF()));
}

void PixelWidget::sendSize() {
  // Resizes before start() has set the events are dropped; start() sends the sizes afterwards.
  if (!events_) return;
  if (isView_)
    events_->onViewResized(deviceWidth(), deviceHeight());
  else
    events_->onPaletteBarResized(deviceWidth(), deviceHeight());
}

// Gives the buffer pixel under the pointer, as one buffer pixel covers one screen pixel. At a
// ratio of 1.5, x = 10.5 is 15.75 and so pixel 15. Floor keeps positions left of or above the
// widget negative during a drag.
QPoint PixelWidget::devicePoint(const QPointF& point) const {
  const double ratio = devicePixelRatioF();
  return {static_cast<int>(std::floor(point.x() * ratio)),
          static_cast<int>(std::floor(point.y() * ratio))};
}

bool PixelWidget::event(QEvent* event) {
  // Tab and Shift+Tab are the view's keys (the tile format), not focus moves.
  if (isView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // Called directly, because QWidget::event would treat these keys as focus moves. Returning
      // true then ends Qt's own handling.
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void PixelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Everything is filled, then the pixels go over it; a buffer smaller than the widget leaves the
  // background showing right of it and below it.
  painter.fillRect(rect(), QColor(0x2B, 0x2B, 0x2B));
  if (pixels_.width == 0 || pixels_.height == 0) return;
  // A view onto pixels_, not a copy: the buffer must outlive drawImage, and its rows must lie 4
  // bytes a pixel with no padding. Format_RGB32 ignores each pixel's top byte, so the drawing is
  // opaque.
  QImage image(reinterpret_cast<const uchar*>(pixels_.pixels.data()),
               static_cast<int>(pixels_.width), static_cast<int>(pixels_.height),
               static_cast<qsizetype>(pixels_.width) * 4, QImage::Format_RGB32);
  image.setDevicePixelRatio(devicePixelRatioF());  // one buffer pixel on one screen pixel
  painter.drawImage(QPointF(0, 0), image);
}

void PixelWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sendSize();
}

void PixelWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!events_ || !isView_) return;
  const QPoint p = devicePoint(event->position());
  events_->onViewMouseMove(p.x(), p.y(), modifiersOf(event->modifiers()));
}

void PixelWidget::mousePressEvent(QMouseEvent* event) {
  // Done before the events are tested and only for the view; a click on the palette bar leaves the
  // focus where it was.
  if (isView_) setFocus(Qt::MouseFocusReason);
  if (!events_) return;
  const QPoint p = devicePoint(event->position());
  if (isView_)
    events_->onViewMouseDown(p.x(), p.y(), buttonOf(event->button()),
                             modifiersOf(event->modifiers()));
  else
    events_->onPaletteBarClick(p.x(), p.y(), buttonOf(event->button()),
                               modifiersOf(event->modifiers()));
}

void PixelWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!events_ || !isView_) return;
  const QPoint p = devicePoint(event->position());
  events_->onViewMouseUp(p.x(), p.y(), buttonOf(event->button()), modifiersOf(event->modifiers()));
}

void PixelWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // On the palette bar a double click therefore arrives as a click followed by
  // onPaletteBarDoubleClick, in that order. In the view it is just another mouse down.
  mousePressEvent(event);  // a click first, as the other back end sends it
  if (!events_ || isView_ || event->button() != Qt::LeftButton) return;
  const QPoint p = devicePoint(event->position());
  events_->onPaletteBarDoubleClick(p.x(), p.y());
}

void PixelWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (events_ && isView_) events_->onViewMouseLeave();
}

void PixelWidget::wheelEvent(QWheelEvent* event) {
  if (!events_ || !isView_) return;
  // Collects fractions of a notch, 120 units each, until they make whole steps. With 100 kept and
  // 50 arriving, one step is sent and 30 kept. Going the other way the kept part is negative,
  // since the division truncates toward zero.
  wheelRemainder_ += event->angleDelta().y();
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps != 0) {
    const QPoint p = devicePoint(event->position());
    events_->onViewWheel(p.x(), p.y(), steps, modifiersOf(event->modifiers()));
  }
  // Taken even while only a fraction has been gathered; otherwise the parent would get those
  // events.
  event->accept();
}

void PixelWidget::keyPressEvent(QKeyEvent* event) {
  const std::optional<KeyEvent> key = keyOf(*event);
  // The key counts as used only when onKey says so. All other cases fall through to QWidget, which
  // leaves the event to the parent.
  if (events_ && isView_ && key && events_->onKey(*key)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- ImageMapWidget ----------------------------------------------------------

void ImageMapWidget::sendMapSize() {
  // Uses mapEvents_, which is set apart from the base class's events_, so the map's reports do not
  // mix with those of the view or the bar.
  if (mapEvents_) mapEvents_->onImageMapResized(deviceWidth(), deviceHeight());
}

void ImageMapWidget::resizeEvent(QResizeEvent* event) {
  // Skips PixelWidget::resizeEvent, which would send the size through sendSize as well.
  QWidget::resizeEvent(event);
  sendMapSize();
}

void ImageMapWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = devicePoint(event->position());
  if (mapEvents_) mapEvents_->onImageMapMouseMove(p.x(), p.y());
}

void ImageMapWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = devicePoint(event->position());
  if (mapEvents_)
    mapEvents_->onImageMapClick(p.x(), p.y(), buttonOf(event->button()),
                                modifiersOf(event->modifiers()));
}

// Overridden to do nothing: the map acts on the press, and the base class's release belongs to the
// view.
void ImageMapWidget::mouseReleaseEvent(QMouseEvent*) {}
void ImageMapWidget::wheelEvent(QWheelEvent* event) {
  // Leaves the wheel to the parent; the map has no scrolling of its own.
  event->ignore();
}

void ImageMapWidget::leaveEvent(QEvent* event) {
  // QWidget's version and not PixelWidget's, so onViewMouseLeave is not sent for the map.
  QWidget::leaveEvent(event);
  if (mapEvents_) mapEvents_->onImageMapMouseLeave();
}

// --- QtStudioWindow ----------------------------------------------------------

QtStudioWindow::QtStudioWindow() {
  setWindowTitle("RXK Studio");
  setAcceptDrops(true);
  // The width equals the sum of the splitter sizes set below, 360 for the list and 740 for the
  // view.
  resize(1100, 720);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  auto* fieldBar = new QWidget(central);
  buildFields(fieldBar);
  layout->addWidget(fieldBar);
  paletteBar_ = new PixelWidget(central);
  paletteBar_->setObjectName("paletteBar");
  paletteBar_->setFixedHeight(28);
  layout->addWidget(paletteBar_);

  auto* splitter = new QSplitter(Qt::Horizontal, central);
  splitter_ = splitter;
  list_ = new QTreeWidget(splitter);
  list_->setObjectName("entries");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* viewBox = new QWidget(splitter);
  auto* viewLayout = new QHBoxLayout(viewBox);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->setSpacing(0);
  view_ = new PixelWidget(viewBox);
  view_->setObjectName("view");
  // Lets the view take the focus by Tab as well as by click; without it the keys would not reach
  // keyPressEvent.
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->setMinimumSize(64, 64);
  scroll_ = new QScrollBar(Qt::Vertical, viewBox);
  scroll_->setObjectName("scroll");
  viewLayout->addWidget(view_, 1);
  viewLayout->addWidget(scroll_);
  // The list is added before the view's box, and this order is relied on: setListRows reads the
  // splitter's first size as the list's.
  splitter->addWidget(list_);
  splitter->addWidget(viewBox);
  // Extra width goes to the view when the window grows; the list keeps its own.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({360, 740});
  layout->addWidget(splitter, 1);
  imageMap_ = new ImageMapWidget(central);
  imageMap_->setObjectName("imageMap");
  imageMap_->setFixedHeight(24);
  layout->addWidget(imageMap_);
  setCentralWidget(central);

  status_ = new QLabel(this);
  status_->setObjectName("status");
  statusBar()->addWidget(status_, 1);

  buildMenus();

  // The list would consume key presses while it has the focus. The filter lets eventFilter see
  // them first and hand the studio's keys to onKey.
  list_->installEventFilter(this);
  // The signal also comes when code changes the current item, which updating_ holds back, and with
  // a null item when the list empties. The index sent is the row's place in the last setListRows,
  // as the rows are added in that order.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (updating_ || !events_ || !item) return;
    events_->onEntrySelected(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });
  // setScroll moves the bar too; updating_ keeps those moves from coming back as the user's.
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!updating_ && events_) events_->onScrolled(value);
  });
}

// Defined where QProgressDialog is a complete type, which progress_ needs in order to delete it.
QtStudioWindow::~QtStudioWindow() = default;

// Turns the studio's menu table into Qt menus, one QAction a command, and files each action in
// actions_ so that setCommandEnabled and setCommandChecked can reach it later.
void QtStudioWindow::buildMenus() {
  for (const Menu& table : studioMenus()) {
    QMenu* menu = menuBar()->addMenu(qs(table.title));
    // Radio items one after another are a group: shown with a bullet, one
    // chosen or none (the presenter says which).
    QActionGroup* group = nullptr;
    for (const MenuItem& item : table.items) {
      const bool radio = item.kind == MenuItem::Kind::kCommand &&
                         commandCheck(item.command) == CommandCheck::kRadio;
      // Any other item ends the run, a separator included, so two runs of radio items in one menu
      // exclude each other only within themselves.
      if (!radio) group = nullptr;
      if (item.kind == MenuItem::Kind::kSeparator) {
        menu->addSeparator();
        continue;
      }
      if (item.kind == MenuItem::Kind::kRecentFiles) {
        // One submenu is kept for the window's life. It starts out disabled, and setRecentFiles
        // refills it.
        recentMenu_ = menu->addMenu(qs(recentFilesLabel()));
        recentMenu_->setObjectName("recent");
        recentMenu_->setEnabled(false);
        continue;
      }
      const Command command = item.command;
      const std::span<const KeyChord> chords = commandChords(command);
      // Text after a tab is drawn in the shortcut column without being registered as a shortcut.
      // The first chord alone decides whether the label needs it.
      QString label = qs(commandLabel(command));
      if (!chords.empty() && chords.front().taker == ChordTaker::kView)
        label += "\t" + qs(chords.front().text);  // the view's key: shown, no QAction shortcut
      // Chords that the view takes are left out, as a registered one would fire from the list or a
      // field too. A command with several other chords answers to each.
      QList<QKeySequence> shortcuts;
      for (const KeyChord& chord : chords)
        if (chord.taker != ChordTaker::kView) shortcuts << QKeySequence(qs(chord.text));
      auto* action = new QAction(label, this);
      if (!shortcuts.isEmpty()) {
        action->setShortcuts(shortcuts);
        action->setShortcutContext(Qt::WindowShortcut);
      }
      action->setCheckable(commandCheck(command) != CommandCheck::kNone);
      if (radio) {
        if (!group) {
          group = new QActionGroup(this);
          // A plainly exclusive group would not let its checked action be cleared, so "none
          // chosen" could not be shown.
          group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        group->addAction(action);
      }
      // The command is captured by value, because the lambda runs long after the loop has ended.
      // triggered comes from the user's choice and not from setChecked.
      connect(action, &QAction::triggered, this, [this, command] {
        if (events_) events_->onCommand(command);
      });
      menu->addAction(action);
      // One slot a command: were a command listed twice, only its last action would be enabled and
      // checked later.
      actions_[static_cast<std::size_t>(command)] = action;
    }
  }
}

// Builds a label and an input for each Field in enum order and stores the input under the same
// number. The widget's class follows fieldKind, on which setField relies when it casts back.
void QtStudioWindow::buildFields(QWidget* bar) {
  // Two rows, the view's fields above the palette's and the write-back's, so
  // that the window fits a screen 1280 pixels wide.
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* layout = new QHBoxLayout;
  rows->addLayout(layout);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto field = static_cast<Field>(i);
    // This field opens the second row. The stretch closes the first, so its fields stay packed to
    // the left.
    if (field == Field::kPalette) {
      layout->addStretch(1);
      layout = new QHBoxLayout;
      rows->addLayout(layout);
    }
    auto* label = new QLabel(qs(fieldLabel(field)), bar);
    layout->addWidget(label);
    QWidget* widget = nullptr;
    switch (fieldKind(field)) {
      case FieldKind::kCombo: {
        auto* combo = new QComboBox(bar);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // A palette file's long name: the field keeps the row inside the
        // window, its list (and its tooltip) show the whole name.
        if (field == Field::kPalette) combo->setMaximumWidth(340);
        // activated is sent for a user's choice only, also when the same entry is chosen again;
        // setCurrentIndex does not send it.
        connect(combo, &QComboBox::activated, this, [this, field](int index) {
          if (!updating_ && events_) events_->onFieldEdited(field, FieldEdit{index, {}});
        });
        widget = combo;
        break;
      }
      case FieldKind::kNumber: {
        auto* spin = new QSpinBox(bar);
        // Typing 123 reports one value, when the entry is finished, and not 1, 12 and 123 on the
        // way.
        spin->setKeyboardTracking(false);
        // Unlike activated, this signal follows setValue and range changes too, so the updating_
        // test matters here.
        connect(spin, &QSpinBox::valueChanged, this, [this, field](int value) {
          if (!updating_ && events_) events_->onFieldEdited(field, FieldEdit{value, {}});
        });
        widget = spin;
        break;
      }
      case FieldKind::kText: {
        auto* edit = new QLineEdit(bar);
        edit->setMinimumWidth(field == Field::kFreeRanges ? 160 : 90);
        // The offsets are a few digits; the free ranges take the rest of
        // their row.
        if (field != Field::kFreeRanges) edit->setMaximumWidth(130);
        connect(edit, &QLineEdit::editingFinished, this, [this, field, edit] {
          // Only what the user typed: not the focus leaving an unchanged field.
          if (updating_ || !events_ || !edit->isModified()) return;
          // Cleared before the event goes out. The edit can finish twice, by Enter and by the
          // focus leaving, and the second time must find nothing to send.
          edit->setModified(false);
          // The number is unused for a text field, just as the text is left empty for the other
          // two kinds.
          events_->onFieldEdited(field, FieldEdit{0, utf8(edit->text())});
        });
        // Enter hands the keyboard back to the view, so its keys work again without a click.
        connect(edit, &QLineEdit::returnPressed, this, [this] { view_->setFocus(); });
        widget = edit;
        break;
      }
    }
    widget->setObjectName(QString("field-%1").arg(i));
    // Ties a mnemonic in the label to this input.
    label->setBuddy(widget);
    layout->addWidget(widget, field == Field::kFreeRanges ? 1 : 0);
    // The slot must hold the class made for this field's kind: setField uses static_cast, which
    // checks nothing.
    fields_[i] = widget;
    if (field == Field::kFreeRanges) {
      // The field shows a few ranges; its button lists every one.
      auto* all = new QToolButton(bar);
      all->setObjectName("free-ranges-list");
      all->setText("\u25BE");
      all->setToolTip("Every free range");
      all->setPopupMode(QToolButton::InstantPopup);
      // The menu is empty until setField fills it with the ranges. The button owns it.
      all->setMenu(new QMenu(all));
      layout->addWidget(all);
      freeRangesList_ = all;
    }
  }
}

// Runs before the list handles a key. Returning true uses the key up, false lets the list have it;
// other objects and events go to the base class.
bool QtStudioWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress || !events_)
    return QMainWindow::eventFilter(watched, event);
  const auto* press = static_cast<const QKeyEvent*>(event);
  const std::optional<KeyEvent> key = keyOf(*press);
  // A key with no studio meaning is left to the list.
  if (!key) return false;
  // Up, Down, Page Up, Page Down, Home and End move through the entries.
  const bool listKey =
      key->modifiers == kNoModifier &&
      (key->key == Key::kUp || key->key == Key::kDown || key->key == Key::kPageUp ||
       key->key == Key::kPageDown || key->key == Key::kHome || key->key == Key::kEnd);
  // Plain Down goes to the list, which moves and reports the new entry through currentItemChanged.
  // Shift+Down is not a list key, so onKey is asked, and the list gets it only if onKey declines.
  return !listKey && events_->onKey(*key);
}

// Attaches the events, shows the window and reports its sizes before onStarted. The order counts:
// an event sent earlier would have no receiver, and the sizes are final only once the window is
// laid out.
void QtStudioWindow::start(StudioEvents& events) {
  events_ = &events;
  view_->setEvents(&events, true);
  // The flag separates the two PixelWidgets: true for the view, false for the palette bar, which
  // decides the callbacks each one uses.
  paletteBar_->setEvents(&events, false);
  imageMap_->setMapEvents(&events);
  show();
  // Lets Qt carry out the pending show and layout work, so the sizes read next are the real ones.
  QApplication::processEvents();
  paletteBar_->sendSize();
  imageMap_->sendMapSize();
  view_->sendSize();
  view_->setFocus();
  // Last, so the presenter already knows the size of all three drawn parts when it begins.
  events.onStarted();
}

// Blocks in Qt's event loop until the application quits, then returns its exit code. The events
// object must live at least that long, since only its address is kept.
int QtStudioWindow::run(StudioEvents& events) {
  start(events);
  return QApplication::exec();
}

void QtStudioWindow::setTitle(const std::string& title) {
  setWindowTitle(qs(title));
}

// Call this before setListRows: the cells take their alignment from alignRight_, and rows already
// in the list are not aligned anew.
void QtStudioWindow::setListColumns(const std::vector<ListColumn>& columns) {
  QStringList titles;
  for (const ListColumn& c : columns) titles << qs(c.title);
  list_->setColumnCount(static_cast<int>(columns.size()));
  list_->setHeaderLabels(titles);
  for (std::size_t i = 0; i < columns.size(); ++i)
    list_->headerItem()->setTextAlignment(static_cast<int>(i),
                                          columns[i].alignRight ? Qt::AlignRight : Qt::AlignLeft);
  alignRight_.clear();
  for (const ListColumn& c : columns) alignRight_.push_back(c.alignRight);
}

// Replaces all rows and then widens the list if its columns need it. Clearing changes the current
// item, so both the blocker and updating_ keep that from being reported as a user's selection.
void QtStudioWindow::setListRows(const std::vector<std::vector<std::string>>& rows) {
  const QSignalBlocker blocker(list_);
  updating_ = true;
  list_->clear();
  // The items are gathered and added in one call, which spares the list an update for each. From
  // then on the list owns them.
  QList<QTreeWidgetItem*> items;
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cells are set by position. The length tested for the tooltip is in UTF-8 bytes, so
      // accented text reaches 24 sooner than its letters suggest.
      item->setText(static_cast<int>(c), qs(row[c]));
      // A cell wider than the list may show (an entry's failure in Size):
      // its tooltip holds it whole.
      if (row[c].size() > 24) item->setToolTip(static_cast<int>(c), qs(row[c]));
      // The size test comes first, so a row longer than the column list keeps the default
      // alignment in its extra cells.
      if (c < alignRight_.size() && alignRight_[c])
        item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
    }
    items << item;
  }
  list_->addTopLevelItems(items);
  int columns = 0;
  for (int c = 0; c < list_->columnCount(); ++c) {
    list_->resizeColumnToContents(c);
    columns += list_->columnWidth(c);
  }
  // The list as wide as its columns, up to half the window beside the view:
  // every column whole, Size too, without scrolling sideways.
  const QList<int> sizes = splitter_->sizes();
  // The sizes are the list's and the view box's; the sums below hold for exactly these two.
  if (sizes.size() == 2) {
    // Besides the columns this counts the frame on both sides and the vertical scroll bar, which
    // would otherwise take its width from the last column.
    const int wanted =
        columns + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width() + 2;
    const int whole = sizes[0] + sizes[1];
    // With sizes 360 and 740, half of 1100 is 550. Columns wanting 600 get 550 and leave the view
    // 550; columns wanting 420 get 420 and leave it 680.
    const int width = std::min(wanted, whole / 2);
    // Only ever widens the list, so a width the user has dragged larger stays.
    if (width > sizes[0]) splitter_->setSizes({width, whole - width});
  }
  updating_ = false;
}

// Moves the selection without telling the presenter. No row, or a number past the end, for which
// topLevelItem gives null, leaves nothing selected.
void QtStudioWindow::selectListRow(std::optional<std::size_t> row) {
  const QSignalBlocker blocker(list_);
  updating_ = true;
  QTreeWidgetItem* item =
      row ? list_->topLevelItem(static_cast<int>(*row)) : static_cast<QTreeWidgetItem*>(nullptr);
  list_->setCurrentItem(item);
  if (item) list_->scrollToItem(item);
  // The highlight is kept apart from the current item, so it is cleared on its own.
  if (!item) list_->clearSelection();
  updating_ = false;
}

void QtStudioWindow::showView(const PixelBuffer& pixels) {
  view_->show(pixels);
}
void QtStudioWindow::showPaletteBar(const PixelBuffer& pixels) {
  paletteBar_->show(pixels);
}

void QtStudioWindow::showImageMap(const PixelBuffer& pixels) {
  imageMap_->show(pixels);
}

void QtStudioWindow::setScroll(int position, int maximum, int page) {
  // The range may clamp the old value and the value then changes again, so valueChanged can come
  // twice; neither is the user's doing.
  updating_ = true;
  // The range goes first because setValue clamps to it: position 500 under an old maximum of 100
  // would end up at 100.
  scroll_->setRange(0, maximum);
  scroll_->setPageStep(page);
  scroll_->setSingleStep(1);
  scroll_->setValue(position);
  // A maximum of 0 means everything fits, and the bar is greyed.
  scroll_->setEnabled(maximum > 0);
  updating_ = false;
}

void QtStudioWindow::setStatusText(const std::string& text) {
  status_->setText(qs(text));
}

// Brings one field in line with the presenter's state. updating_ stays set throughout, so the
// handlers from buildFields do not send these changes back as edits.
void QtStudioWindow::setField(Field field, const FieldState& state) {
  QWidget* widget = fields_[static_cast<std::size_t>(field)];
  updating_ = true;
  widget->setEnabled(state.enabled);
  switch (fieldKind(field)) {
    case FieldKind::kCombo: {
      auto* combo = static_cast<QComboBox*>(widget);
      const QSignalBlocker blocker(combo);
      QStringList choices;
      for (const std::string& c : state.choices) choices << qs(c);
      // The present entries are read back and compared, so the list is rebuilt only when it
      // differs.
      QStringList now;
      for (int i = 0; i < combo->count(); ++i) now << combo->itemText(i);
      if (now != choices) {
        combo->clear();
        combo->addItems(choices);
      }
      // Set after the items, as the index refers to the new list. An index of -1 leaves the field
      // blank.
      combo->setCurrentIndex(state.value);
      // A choice wider than the field may be (a palette file's long name):
      // the list opens as wide as the widest, the tooltip names the chosen
      // one whole.
      int widest = 0;
      for (const QString& c : choices)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(c));
      // The extra 32 leaves room around the text for the margins and a scroll bar.
      combo->view()->setMinimumWidth(widest + 32);
      // For the palette field, at most 340 wide, a text of 308 still fits (308 + 32 = 340) and one
      // of 309 gets the tooltip. Other combos have no such limit set, so theirs stays empty.
      const bool cut =
          combo->fontMetrics().horizontalAdvance(combo->currentText()) + 32 > combo->maximumWidth();
      combo->setToolTip(cut ? combo->currentText() : QString());
      break;
    }
    case FieldKind::kNumber: {
      auto* spin = static_cast<QSpinBox*>(widget);
      const QSignalBlocker blocker(spin);
      // Range before value: a new value of 40 under an old maximum of 31 would be cut to 31.
      spin->setRange(state.minimum, state.maximum);
      spin->setValue(state.value);
      break;
    }
    case FieldKind::kText: {
      auto* edit = static_cast<QLineEdit*>(widget);
      const QSignalBlocker blocker(edit);
      // Text is replaced unless the user is in the middle of typing: with both the focus and
      // unsaved typing, the characters are left alone.
      if (!edit->hasFocus() || !edit->isModified()) {
        edit->setText(qs(state.text));
        edit->setCursorPosition(0);  // a text longer than the field shows its start
      }
      edit->setModified(false);
      if (field == Field::kFreeRanges && freeRangesList_) {
        // One range a line, in the tooltip and in the button's list.
        QStringList lines;
        for (const std::string& line : freeRangeLines(state.text)) lines << qs(line);
        edit->setToolTip(state.text.empty() ? QString() : lines.join("\n"));
        QMenu* menu = freeRangesList_->menu();
        // Clearing also deletes the actions, which the menu owns, so repeated calls do not pile up
        // lines.
        menu->clear();
        // A range reads as plain text (choosing it only closes the list);
        // the line that says there is none is grey.
        for (const QString& line : lines) menu->addAction(line)->setEnabled(!state.text.empty());
        freeRangesList_->setEnabled(state.enabled);
      }
      break;
    }
  }
  updating_ = false;
}

// A text field also gets its content selected, so that typing replaces it at once.
void QtStudioWindow::focusField(Field field) {
  QWidget* widget = fields_[static_cast<std::size_t>(field)];
  widget->setFocus(Qt::ShortcutFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

void QtStudioWindow::setCommandEnabled(Command command, bool enabled) {
  action(command)->setEnabled(enabled);
}

void QtStudioWindow::setCommandChecked(Command command, bool checked) {
  QAction* a = action(command);
  const QSignalBlocker blocker(a);
  // Setting the mark does not emit triggered, the signal tied to onCommand, so showing a state
  // does not run the command.
  a->setChecked(checked);
}

// Each action carries its position in paths, and onRecentFile gets that number, not the path. The
// presenter's list must therefore keep the order given here until the next call.
void QtStudioWindow::setRecentFiles(const std::vector<std::string>& paths) {
  recentMenu_->clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The first entry reads "&1" and the path, so the key 1 picks it in the open menu.
    QAction* a = recentMenu_->addAction(QString("&%1 %2").arg(i + 1).arg(qs(paths[i])));
    connect(a, &QAction::triggered, this, [this, i] {
      if (events_) events_->onRecentFile(i);
    });
  }
  // An empty list greys the submenu.
  recentMenu_->setEnabled(!paths.empty());
}

void QtStudioWindow::showError(const std::string& message) {
  // Modal: the call returns once the user has closed the box.
  QMessageBox::critical(this, "RXK Studio", qs(message));
}

void QtStudioWindow::showInformation(const std::string& title, const std::string& message) {
  QMessageBox::information(this, qs(title), qs(message));
}

void QtStudioWindow::showReport(const std::string& title, const std::string& text) {
  // Lives on the stack and owns its children, so everything below goes when the function returns.
  QDialog dialog(this);
  dialog.setObjectName("report");
  dialog.setWindowTitle(qs(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* body = new QPlainTextEdit(&dialog);
  body->setObjectName("reportText");
  body->setReadOnly(true);
  // Lines stay unbroken, so a table in the text keeps its columns and the width measured below
  // holds.
  body->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Set before the measuring, which uses this font.
  body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  body->setPlainText(qs(text));
  // As wide as the longest line and as tall as the lines, up to most of
  // the screen; beyond that it scrolls.
  const QFontMetrics metrics(body->font());
  const QStringList lines = qs(text).split('\n');
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  body->setMinimumSize(std::min(widest + 48, 1000),
                       std::min(static_cast<int>(lines.size()) * metrics.lineSpacing() + 24, 560));
  layout->addWidget(body);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Puts the keyboard on OK and not in the text, so Enter or Space closes the report.
  buttons->button(QDialogButtonBox::Ok)->setFocus();
  dialog.exec();
}

std::optional<std::uint16_t> QtStudioWindow::askColour(const std::string& prompt,
                                                       std::uint16_t colour) {
  // The handlers below capture this function's locals by reference. That holds because exec() does
  // not return until the dialog is closed, and the locals live on past it.
  QDialog dialog(this);
  dialog.setObjectName("colour");
  dialog.setWindowTitle("Edit colour");
  auto* layout = new QVBoxLayout(&dialog);
  auto* question = new QLabel(qs(prompt), &dialog);
  question->setWordWrap(true);
  question->setMinimumWidth(420);
  layout->addWidget(question);
  auto* body = new QHBoxLayout;
  auto* form = new QFormLayout;
  std::array<QSpinBox*, 3> channels{};
  const std::array<const char*, 3> names{"red", "green", "blue"};
  const std::array<const char*, 3> labels{"&Red (0-31)", "&Green (0-31)", "&Blue (0-31)"};
  for (std::size_t i = 0; i < 3; ++i) {
    channels[i] = new QSpinBox(&dialog);
    channels[i]->setObjectName(QString("colour-") + names[i]);
    // The range keeps every value the channel handler reads valid, so that handler needs no check
    // of its own.
    channels[i]->setRange(0, static_cast<int>(kMaxChannel));
    form->addRow(labels[i], channels[i]);
  }
  auto* word = new QLineEdit(&dialog);
  word->setObjectName("colour-word");
  word->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  word->setMaxLength(8);
  form->addRow("Stored &word (hex)", word);
  auto* bytes = new QLabel(&dialog);
  bytes->setObjectName("colour-bytes");
  form->addRow("Bytes in the image", bytes);
  body->addLayout(form);
  auto* swatch = new QLabel(&dialog);
  swatch->setObjectName("colour-swatch");
  swatch->setMinimumSize(72, 72);
  body->addWidget(swatch, 1);
  layout->addLayout(body);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  // The one value behind the dialog. The spin boxes and the word both write to it and are then
  // redrawn from it through show.
  std::uint16_t chosen = colour;
  // Shows `chosen` everywhere but in the control being edited.
  const auto show = [&](bool spins, bool text) {
    const ColourChannels c = channelsOf(chosen);
    const std::array<unsigned, 3> values{c.red, c.green, c.blue};
    // With spins false the loop does not run at all, which leaves the channel being edited alone.
    for (std::size_t i = 0; spins && i < 3; ++i) {
      // Without the blocker each setValue would run the channel handler while the other channels
      // still hold old values, and it would rewrite the word under the user's cursor.
      const QSignalBlocker blocker(channels[i]);
      channels[i]->setValue(static_cast<int>(values[i]));
    }
    // setText emits textChanged but not textEdited, so the word's handler does not run from here.
    if (text) word->setText(qs(formatColourWord(chosen)));
    bytes->setText(qs(colourBytesText(chosen)));
    const Rgb rgb = swatchColour(chosen);
    swatch->setStyleSheet(QString("background-color: rgb(%1, %2, %3); border: 1px solid black;")
                              .arg(rgb.r)
                              .arg(rgb.g)
                              .arg(rgb.b));
    // Whatever leads here has left a valid colour, so an OK switched off by a half-typed word
    // comes back.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
  };
  for (QSpinBox* spin : channels)
    connect(spin, &QSpinBox::valueChanged, &dialog, [&] {
      // All three channels are read, whichever one changed. The old word goes in too, as three
      // values of 0 to 31 fill only 15 of its 16 bits.
      chosen = withChannels(chosen, {static_cast<unsigned>(channels[0]->value()),
                                     static_cast<unsigned>(channels[1]->value()),
                                     static_cast<unsigned>(channels[2]->value())});
      // The spin boxes are skipped because they are the source; a half-typed word is overwritten
      // with the valid one.
      show(false, true);
    });
  connect(word, &QLineEdit::textEdited, &dialog, [&](const QString& text) {
    // Typing that does not parse leaves chosen, the swatch and the channels at the last valid
    // colour, and only OK goes off.
    const std::optional<std::uint16_t> typed = parseColourWord(utf8(text));
    if (!typed) {
      buttons->button(QDialogButtonBox::Ok)->setEnabled(false);  // not a word yet
      return;
    }
    chosen = *typed;
    show(true, false);
  });
  // First filling, with both kinds of control taken from the given colour.
  show(true, true);
  channels[0]->setFocus();
  channels[0]->selectAll();
  // Cancel, Escape and closing the dialog all give nothing, so the caller can tell them from
  // accepting the colour unchanged.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

// Both fields start with the present text. On OK they come back just as typed, untrimmed and
// possibly empty, so any rule on names is the caller's to apply.
std::optional<ItemText> QtStudioWindow::askItemText(const std::string& prompt,
                                                    const ItemText& now) {
  QDialog dialog(this);
  dialog.setObjectName("itemText");
  dialog.setWindowTitle("Name entry");
  auto* layout = new QVBoxLayout(&dialog);
  auto* question = new QLabel(qs(prompt), &dialog);
  question->setWordWrap(true);
  question->setMinimumWidth(420);
  layout->addWidget(question);
  auto* form = new QFormLayout;
  auto* name = new QLineEdit(qs(now.name), &dialog);
  name->setObjectName("itemName");
  form->addRow("&Name", name);
  auto* note = new QLineEdit(qs(now.note), &dialog);
  note->setObjectName("itemNote");
  form->addRow("N&ote", note);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  name->setFocus();
  // The old name is selected, so typing replaces it.
  name->selectAll();
  // No value means cancelled, which differs from accepting two empty texts.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ItemText{utf8(name->text()), utf8(note->text())};
}

// Save is the default button. Escape and closing the box count as Cancel through the default case,
// so neither throws the changes away.
StudioUi::SaveChoice QtStudioWindow::askSaveChanges(const std::string& message) {
  switch (QMessageBox::question(this, "RXK Studio", qs(message),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                QMessageBox::Save)) {
    case QMessageBox::Save:
      return SaveChoice::kSave;
    case QMessageBox::Discard:
      return SaveChoice::kDiscard;
    default:
      return SaveChoice::kCancel;
  }
}

// The caller names the button that goes ahead. No is both the default and the Escape button, so a
// stray Enter or Escape refuses.
bool QtStudioWindow::askYesNo(const std::string& question, const std::string& yes) {
  QMessageBox box(QMessageBox::Warning, "RXK Studio", qs(question), QMessageBox::NoButton, this);
  QPushButton* accept = box.addButton(qs(yes), QMessageBox::AcceptRole);
  QPushButton* refuse = box.addButton(QMessageBox::No);
  box.setDefaultButton(refuse);
  box.setEscapeButton(refuse);
  box.exec();
  // Compared by button, since the accepting one is custom and has no standard code. Anything else
  // is a refusal.
  return box.clickedButton() == accept;
}

// The clipboard's forms: our PNG as "image/png" (its indices and palette
// kept), and the same as a QImage, which Qt offers other programs in every
// form it writes. A paste takes "image/png" as it is, anything else Qt reads
// as an image decoded to RGBA.
bool QtStudioWindow::setClipboardImage(const ClipboardImage& image) {
  auto mime = std::make_unique<QMimeData>();
  // Copies the bytes, so the clipboard does not depend on the caller's image afterwards.
  const QByteArray png(reinterpret_cast<const char*>(image.png.data()),
                       static_cast<qsizetype>(image.png.size()));
  mime->setData("image/png", png);
  mime->setImageData(QImage::fromData(png, "PNG"));
  // The clipboard takes ownership, hence release(); keeping it in the unique_ptr would delete it
  // twice.
  QGuiApplication::clipboard()->setMimeData(mime.release());
  return true;
}

// Gives an image in every case, never an empty optional: either png is filled, or pixels with
// width and height, or neither. The caller has to look at which part holds data.
std::optional<ClipboardImage> QtStudioWindow::clipboardImage() {
  ClipboardImage image;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return image;
  if (mime->hasFormat("image/png")) {
    const QByteArray png = mime->data("image/png");
    image.png.assign(png.begin(), png.end());
    // An empty "image/png" entry is not accepted; the decoded form is tried instead.
    if (!image.png.empty()) return image;
  }
  if (!mime->hasImage()) return image;
  const QImage decoded = qvariant_cast<QImage>(mime->imageData());
  if (decoded.isNull()) return image;
  // Stored before the size test, so an image over the limit comes back with its width and height
  // but no pixels.
  image.width = static_cast<std::uint32_t>(decoded.width());
  image.height = static_cast<std::uint32_t>(decoded.height());
  // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 and pass. The test stands before
  // the conversion, so an oversized image is not copied again.
  if (std::uint64_t{image.width} * image.height > kMaxClipboardPixels) return image;
  // This format puts the bytes in the order red, green, blue, alpha on any machine, which the p[0]
  // to p[3] below rely on.
  const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  image.pixels.reserve(std::size_t{image.width} * image.height);
  for (int y = 0; y < rgba.height(); ++y) {
    // Each row is fetched anew instead of running on through memory, so the row stride need not be
    // assumed.
    const uchar* p = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x, p += 4) image.pixels.push_back({p[0], p[1], p[2], p[3]});
  }
  return image;
}

std::optional<std::string> QtStudioWindow::askOpenFile(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
  const QString path = QFileDialog::getOpenFileName(this, qs(title), {}, filterText(filters));
  // Qt reports a cancelled dialog as an empty path; the caller gets no value instead.
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

std::optional<std::string> QtStudioWindow::askSaveFile(const std::string& title,
                                                       const std::string& suggestedPath,
                                                       const std::vector<FileFilter>& filters) {
  // The suggested path sets both the starting folder and the file name offered.
  const QString path =
      QFileDialog::getSaveFileName(this, qs(title), qs(suggestedPath), filterText(filters));
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

std::optional<std::string> QtStudioWindow::askFolder(const std::string& title,
                                                     const std::string& suggestedPath) {
  // Only folders can be chosen here, so no filters are passed.
  const QString path = QFileDialog::getExistingDirectory(this, qs(title), qs(suggestedPath));
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

// Call it repeatedly from the running work. The first call makes the dialog, the later ones update
// it, and false means the user has cancelled and the work should stop. hideProgress must follow,
// or the next task would start with this dialog and its cancelled state.
bool QtStudioWindow::showProgress(const Progress& progress) {
  if (!progress_) {
    // The dialog has this window as its parent and progress_ as its owner. The member is destroyed
    // before the base class deletes its children, so it is deleted once.
    progress_ = std::make_unique<QProgressDialog>(this);
    progress_->setWindowTitle("RXK Studio");
    progress_->setWindowModality(Qt::WindowModal);
    // Shown without Qt's usual wait for slow work.
    progress_->setMinimumDuration(0);
    // With both switched off, reaching the maximum neither hides nor resets the dialog, so work in
    // several stages keeps one dialog.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
  }
  progress_->setLabelText(qs(progress.text));
  // At least 1: a range of 0 to 0 would turn the bar into a busy indicator.
  progress_->setMaximum(static_cast<int>(std::max<std::size_t>(progress.total, 1)));
  progress_->setValue(static_cast<int>(progress.done));
  // The work holds this thread, so without this call the bar might not repaint and a click on
  // Cancel might not arrive. Being window modal, the dialog keeps input from the window behind it
  // meanwhile.
  QApplication::processEvents();
  return !progress_->wasCanceled();
}

void QtStudioWindow::hideProgress() {
  // Harmless when no dialog is open. The next showProgress then makes a new one.
  progress_.reset();
}

void QtStudioWindow::close() {
  // Goes through closeEvent, so a close from the program asks onCloseRequested just as the
  // window's own button does.
  QMainWindow::close();
}

void QtStudioWindow::closeEvent(QCloseEvent* event) {
  // The presenter may refuse, for instance after a cancelled question about changes. Before
  // start() there is nobody to ask, and the window closes.
  if (events_ && !events_->onCloseRequested()) {
    event->ignore();
    return;
  }
  event->accept();
}

void QtStudioWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers no drop unless the drag was accepted here. Whether the URLs are local files is
  // tested at the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void QtStudioWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  // Web addresses and other remote URLs are skipped; a mixed drop still opens its local files.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(utf8(url.toLocalFile()));
  // With no local file left the drop is not accepted, and the presenter is not called.
  if (!paths.empty() && events_) {
    event->acceptProposedAction();
    events_->onFilesDropped(paths);
  }
}

// The application object has to exist before any widget, so it is made ahead of the window. It
// keeps a reference to argc, so argc and argv must stay valid while the program runs. A second
// call reuses the first object and ignores its arguments.
std::unique_ptr<StudioWindow> createStudioWindow(int& argc, char** argv) {
  // The application object lives as long as the program.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  QApplication::setApplicationName("RXK Studio");
  // Lets a Linux desktop match the window to its desktop entry, and so to its icon.
  QApplication::setDesktopFileName("rxk-studio");
  return std::make_unique<QtStudioWindow>();
}

}  // namespace rxk::studio
