// The studio's window on Qt 6 Widgets.
#include "app/studio/qt/qt_studio_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/studio/qt/qt_studio_support.h"
#include "studio/colour_word.h"
#include "studio/studio_menus.h"

namespace rxk::studio {

// --- QtStudioWindow ----------------------------------------------------------

QtStudioWindow::QtStudioWindow() {
  setWindowTitle("RXK Studio");
  setAcceptDrops(true);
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
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->setMinimumSize(64, 64);
  scroll_ = new QScrollBar(Qt::Vertical, viewBox);
  scroll_->setObjectName("scroll");
  viewLayout->addWidget(view_, 1);
  viewLayout->addWidget(scroll_);
  splitter->addWidget(list_);
  splitter->addWidget(viewBox);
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

  list_->installEventFilter(this);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (updating_ || !events_ || !item) return;
    events_->onEntrySelected(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!updating_ && events_) events_->onScrolled(value);
  });
}

QtStudioWindow::~QtStudioWindow() = default;

void QtStudioWindow::buildMenus() {
  for (const Menu& table : studioMenus()) {
    QMenu* menu = menuBar()->addMenu(qs(table.title));
    // Radio items one after another are a group: shown with a bullet, one
    // chosen or none (the presenter says which).
    QActionGroup* group = nullptr;
    for (const MenuItem& item : table.items) {
      const bool radio = item.kind == MenuItem::Kind::kCommand &&
                         commandCheck(item.command) == CommandCheck::kRadio;
      if (!radio) group = nullptr;
      if (item.kind == MenuItem::Kind::kSeparator) {
        menu->addSeparator();
        continue;
      }
      if (item.kind == MenuItem::Kind::kRecentFiles) {
        recentMenu_ = menu->addMenu(qs(recentFilesLabel()));
        recentMenu_->setObjectName("recent");
        recentMenu_->setEnabled(false);
        continue;
      }
      const Command command = item.command;
      const std::span<const KeyChord> chords = commandChords(command);
      QString label = qs(commandLabel(command));
      if (!chords.empty() && chords.front().taker == ChordTaker::kView)
        label += "\t" + qs(chords.front().text);  // the view's key: shown, no QAction shortcut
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
          group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        group->addAction(action);
      }
      connect(action, &QAction::triggered, this, [this, command] {
        if (events_) events_->onCommand(command);
      });
      menu->addAction(action);
      actions_[static_cast<std::size_t>(command)] = action;
    }
  }
}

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
        connect(combo, &QComboBox::activated, this, [this, field](int index) {
          if (updating_ || !events_) return;
          userChanged(field).value = index;
          events_->onFieldEdited(field, FieldEdit{index, {}});
        });
        widget = combo;
        break;
      }
      case FieldKind::kNumber: {
        auto* spin = new QSpinBox(bar);
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this, field](int value) {
          if (updating_ || !events_) return;
          userChanged(field).value = value;
          events_->onFieldEdited(field, FieldEdit{value, {}});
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
          edit->setModified(false);
          const std::string text = utf8(edit->text());
          userChanged(field).text = text;
          events_->onFieldEdited(field, FieldEdit{0, text});
        });
        connect(edit, &QLineEdit::returnPressed, this, [this] { view_->setFocus(); });
        widget = edit;
        break;
      }
    }
    widget->setObjectName(QString("field-%1").arg(i));
    label->setBuddy(widget);
    layout->addWidget(widget, field == Field::kFreeRanges ? 1 : 0);
    fields_[i] = widget;
    if (field == Field::kFreeRanges) {
      // The field shows a few ranges; its button lists every one.
      auto* all = new QToolButton(bar);
      all->setObjectName("free-ranges-list");
      all->setText("\u25BE");
      all->setToolTip("Every free range");
      all->setPopupMode(QToolButton::InstantPopup);
      all->setMenu(new QMenu(all));
      layout->addWidget(all);
      freeRangesList_ = all;
    }
  }
}

bool QtStudioWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress || !events_)
    return QMainWindow::eventFilter(watched, event);
  const auto* press = static_cast<const QKeyEvent*>(event);
  const std::optional<KeyEvent> key = keyOf(*press);
  if (!key) return false;
  // Up, Down, Page Up, Page Down, Home and End move through the entries.
  const bool listKey =
      key->modifiers == kNoModifier &&
      (key->key == Key::kUp || key->key == Key::kDown || key->key == Key::kPageUp ||
       key->key == Key::kPageDown || key->key == Key::kHome || key->key == Key::kEnd);
  return !listKey && events_->onKey(*key);
}

void QtStudioWindow::start(StudioEvents& events) {
  events_ = &events;
  view_->setEvents(&events, true);
  paletteBar_->setEvents(&events, false);
  imageMap_->setMapEvents(&events);
  show();
  QApplication::processEvents();
  paletteBar_->sendSize();
  imageMap_->sendMapSize();
  view_->sendSize();
  view_->setFocus();
  events.onStarted();
}

int QtStudioWindow::run(StudioEvents& events) {
  start(events);
  return QApplication::exec();
}

void QtStudioWindow::setTitle(const std::string& title) {
  setWindowTitle(qs(title));
}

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

void QtStudioWindow::setListRows(const std::vector<std::vector<std::string>>& rows) {
  if (rowsShown_ && rows == rows_) return;  // as shown: the list keeps its place
  rows_ = rows;
  rowsShown_ = true;
  ++controlUpdates_;
  const QSignalBlocker blocker(list_);
  updating_ = true;
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (std::size_t c = 0; c < row.size(); ++c) {
      item->setText(static_cast<int>(c), qs(row[c]));
      // A cell wider than the list may show (an entry's failure in Size):
      // its tooltip holds it whole.
      if (row[c].size() > 24) item->setToolTip(static_cast<int>(c), qs(row[c]));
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
  if (sizes.size() == 2) {
    const int wanted =
        columns + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width() + 2;
    const int whole = sizes[0] + sizes[1];
    const int width = std::min(wanted, whole / 2);
    if (width > sizes[0]) splitter_->setSizes({width, whole - width});
  }
  updating_ = false;
}

void QtStudioWindow::selectListRow(std::optional<std::size_t> row) {
  QTreeWidgetItem* item =
      row ? list_->topLevelItem(static_cast<int>(*row)) : static_cast<QTreeWidgetItem*>(nullptr);
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (list_->currentItem() == item &&
      (item ? selected.size() == 1 && selected.front() == item : selected.isEmpty()))
    return;  // as shown
  ++controlUpdates_;
  const QSignalBlocker blocker(list_);
  updating_ = true;
  list_->setCurrentItem(item);
  if (item) list_->scrollToItem(item);
  if (!item) list_->clearSelection();
  updating_ = false;
}

void QtStudioWindow::showView(const PixelBuffer& pixels) {
  view_->show(pixels);
}
void QtStudioWindow::showPaletteBar(const PixelBuffer& pixels) {
  if (!paletteBar_->shows(pixels)) paletteBar_->show(pixels);  // as shown: no paint
}

void QtStudioWindow::showImageMap(const PixelBuffer& pixels) {
  if (!imageMap_->shows(pixels)) imageMap_->show(pixels);
}

void QtStudioWindow::setScroll(int position, int maximum, int page) {
  if (scroll_->minimum() == 0 && scroll_->maximum() == maximum && scroll_->pageStep() == page &&
      scroll_->singleStep() == 1 && scroll_->value() == position &&
      scroll_->isEnabled() == (maximum > 0))
    return;  // as shown
  ++controlUpdates_;
  updating_ = true;
  scroll_->setRange(0, maximum);
  scroll_->setPageStep(page);
  scroll_->setSingleStep(1);
  scroll_->setValue(position);
  scroll_->setEnabled(maximum > 0);
  updating_ = false;
}

void QtStudioWindow::setStatusText(const std::string& text) {
  if (statusShown_ && text == statusText_) return;
  statusText_ = text;
  statusShown_ = true;
  ++controlUpdates_;
  status_->setText(qs(text));
}

void QtStudioWindow::setField(Field field, const FieldState& state) {
  const auto i = static_cast<std::size_t>(field);
  QWidget* widget = fields_[i];
  std::optional<FieldState>& shown = shownFields_[i];
  FieldChanges changes = fieldChanges(field, shown ? &*shown : nullptr, state);
  auto* edit = qobject_cast<QLineEdit*>(widget);
  // Never under the user's fingers: a text field being typed in keeps what
  // it shows until the user is done.
  const bool typing = edit && edit->hasFocus() && edit->isModified();
  if (typing) changes.text = false;
  if (!changes.any()) {
    shown->text = state.text;  // the user's edit, when it comes, is held against it
    return;
  }
  updating_ = true;
  if (changes.enabled) {
    widget->setEnabled(state.enabled);
    ++controlUpdates_;
  }
  switch (fieldKind(field)) {
    case FieldKind::kCombo: {
      auto* combo = static_cast<QComboBox*>(widget);
      const QSignalBlocker blocker(combo);
      if (changes.choices) {
        QStringList choices;
        for (const std::string& c : state.choices) choices << qs(c);
        combo->clear();
        combo->addItems(choices);
        ++controlUpdates_;
      }
      if (changes.value) {
        combo->setCurrentIndex(state.value);
        ++controlUpdates_;
      }
      if (changes.choices || changes.value) {
        // A choice wider than the field may be (a palette file's long
        // name): the list opens as wide as the widest, the tooltip names
        // the chosen one whole.
        int widest = 0;
        for (const std::string& c : state.choices)
          widest = std::max(widest, combo->fontMetrics().horizontalAdvance(qs(c)));
        combo->view()->setMinimumWidth(widest + 32);
        const bool cut = combo->fontMetrics().horizontalAdvance(combo->currentText()) + 32 >
                         combo->maximumWidth();
        combo->setToolTip(cut ? combo->currentText() : QString());
      }
      break;
    }
    case FieldKind::kNumber: {
      auto* spin = static_cast<QSpinBox*>(widget);
      const QSignalBlocker blocker(spin);
      if (changes.range) {
        spin->setRange(state.minimum, state.maximum);
        ++controlUpdates_;
      }
      if (changes.value || changes.range) {
        spin->setValue(state.value);
        ++controlUpdates_;
      }
      break;
    }
    case FieldKind::kText: {
      const QSignalBlocker blocker(edit);
      if (changes.text) {
        edit->setText(qs(state.text));
        edit->setCursorPosition(0);  // a text longer than the field shows its start
        edit->setModified(false);
        ++controlUpdates_;
      }
      if (field == Field::kFreeRanges && freeRangesList_ && (changes.text || changes.enabled)) {
        // One range a line, in the tooltip and in the button's list.
        QStringList lines;
        for (const std::string& line : freeRangeLines(state.text)) lines << qs(line);
        edit->setToolTip(state.text.empty() ? QString() : lines.join("\n"));
        QMenu* menu = freeRangesList_->menu();
        menu->clear();
        // A range reads as plain text (choosing it only closes the list);
        // the line that says there is none is grey.
        for (const QString& line : lines) menu->addAction(line)->setEnabled(!state.text.empty());
        freeRangesList_->setEnabled(state.enabled);
      }
      break;
    }
  }
  shown = state;
  updating_ = false;
}

FieldState& QtStudioWindow::userChanged(Field field) {
  std::optional<FieldState>& shown = shownFields_[static_cast<std::size_t>(field)];
  if (!shown) shown.emplace();
  return *shown;
}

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
  a->setChecked(checked);
}

void QtStudioWindow::setRecentFiles(const std::vector<std::string>& paths) {
  recentMenu_->clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    QAction* a = recentMenu_->addAction(QString("&%1 %2").arg(i + 1).arg(qs(paths[i])));
    connect(a, &QAction::triggered, this, [this, i] {
      if (events_) events_->onRecentFile(i);
    });
  }
  recentMenu_->setEnabled(!paths.empty());
}

void QtStudioWindow::close() {
  QMainWindow::close();
}

void QtStudioWindow::closeEvent(QCloseEvent* event) {
  if (events_ && !events_->onCloseRequested()) {
    event->ignore();
    return;
  }
  event->accept();
}

void QtStudioWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void QtStudioWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(utf8(url.toLocalFile()));
  if (!paths.empty() && events_) {
    event->acceptProposedAction();
    events_->onFilesDropped(paths);
  }
}

std::unique_ptr<StudioWindow> createStudioWindow(int& argc, char** argv) {
  // The application object lives as long as the program.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  QApplication::setApplicationName("RXK Studio");
  QApplication::setDesktopFileName("rxk-studio");
  return std::make_unique<QtStudioWindow>();
}

}  // namespace rxk::studio
