// The Qt studio window's messages, dialogs, clipboard, file choosers and
// progress window.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/studio/qt/qt_studio_support.h"
#include "app/studio/qt/qt_studio_window.h"
#include "studio/colour_word.h"

namespace rxk::studio {

// The static message box call runs its own event loop and returns once the user has dismissed the
// box, so the caller's next step waits for that.
void QtStudioWindow::showError(const std::string& message) {
  QMessageBox::critical(this, "RXK Studio", qs(message));
}

void QtStudioWindow::showInformation(const std::string& title, const std::string& message) {
  QMessageBox::information(this, qs(title), qs(message));
}

// The dialog is a local object and exec() blocks, so the widgets given it as parent are deleted
// with it when this returns. The text goes in as plain text, and neither wraps nor can be edited,
// so columns set in the fixed font stay aligned.
void QtStudioWindow::showReport(const std::string& title, const std::string& text) {
  QDialog dialog(this);
  dialog.setObjectName("report");
  dialog.setWindowTitle(qs(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* body = new QPlainTextEdit(&dialog);
  body->setObjectName("reportText");
  body->setReadOnly(true);
  body->setLineWrapMode(QPlainTextEdit::NoWrap);
  body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  body->setPlainText(qs(text));
  // As wide as the longest line and as tall as the lines, up to most of
  // the screen; beyond that it scrolls.
  const QFontMetrics metrics(body->font());
  // The split keeps empty pieces: "a\nb\n" gives three entries, so a final line break adds one
  // line of height, and an empty text still counts as one line.
  const QStringList lines = qs(text).split('\n');
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // This is a minimum, so the user can still enlarge the window. With a line spacing of 15, 10
  // lines ask for 10 * 15 + 24 = 174 pixels, while 40 lines would ask for 624 and are held at 560.
  body->setMinimumSize(std::min(widest + 48, 1000),
                       std::min(static_cast<int>(lines.size()) * metrics.lineSpacing() + 24, 560));
  layout->addWidget(body);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Without this the focus would start in the text, the first widget that takes it, rather than on
  // the button that closes the report.
  buttons->button(QDialogButtonBox::Ok)->setFocus();
  dialog.exec();
}

// Edits one 16-bit colour through two linked inputs, the three channel boxes and the hex word.
// Both write to `chosen`, and `show` then refreshes the other input, the byte text and the swatch
// from it. Cancelling or closing the dialog gives nullopt, whatever was edited; accepting an
// unchanged colour gives that colour back.
std::optional<std::uint16_t> QtStudioWindow::askColour(const std::string& prompt,
                                                       std::uint16_t colour) {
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
    // The limit comes from kMaxChannel, but the labels above spell out 0-31, so the two have to
    // change together.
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

  // The single state of the dialog. The lambdas below capture it and the widget pointers by
  // reference, which works because exec() runs inside this call, while those locals are alive.
  std::uint16_t chosen = colour;
  // Shows `chosen` everywhere but in the control being edited.
  const auto show = [&](bool spins, bool text) {
    const ColourChannels c = channelsOf(chosen);
    const std::array<unsigned, 3> values{c.red, c.green, c.blue};
    for (std::size_t i = 0; spins && i < 3; ++i) {
      // setValue would otherwise emit valueChanged and run the spin box handler in the middle of
      // the refresh. Going from channels 1, 2, 3 to 10, 20, 30, that handler would first see 10,
      // 2, 3, store this mixture in `chosen` and rewrite the word the user is still typing.
      const QSignalBlocker blocker(channels[i]);
      channels[i]->setValue(static_cast<int>(values[i]));
    }
    // No blocker is needed here: the word's handler listens to textEdited, which setText does not
    // emit.
    if (text) word->setText(qs(formatColourWord(chosen)));
    bytes->setText(qs(colourBytesText(chosen)));
    const Rgb rgb = swatchColour(chosen);
    swatch->setStyleSheet(QString("background-color: rgb(%1, %2, %3); border: 1px solid black;")
                              .arg(rgb.r)
                              .arg(rgb.g)
                              .arg(rgb.b));
    // Each call of `show` follows a valid value of `chosen`, so OK can come back on. This matters
    // when a half-typed word has disabled it and the user then turns to a channel box: the word is
    // rewritten from `chosen` and the dialog can be accepted again.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
  };
  for (QSpinBox* spin : channels)
    connect(spin, &QSpinBox::valueChanged, &dialog, [&] {
      // All three boxes are read whichever one changed, so one handler serves them all. That
      // relies on the boxes already agreeing with `chosen`, which the first show(true, true) and
      // each accepted word ensure.
      chosen = withChannels(chosen, {static_cast<unsigned>(channels[0]->value()),
                                     static_cast<unsigned>(channels[1]->value()),
                                     static_cast<unsigned>(channels[2]->value())});
      show(false, true);
    });
  // textEdited reports the user's edits only. With textChanged, the setText in `show` would come
  // back here after each channel change.
  connect(word, &QLineEdit::textEdited, &dialog, [&](const QString& text) {
    const std::optional<std::uint16_t> typed = parseColourWord(utf8(text));
    if (!typed) {
      // `chosen`, the channel boxes and the swatch stay at the last valid colour while the word
      // can't be parsed. Disabling OK keeps that older colour from being returned as if it were
      // the typed one.
      buttons->button(QDialogButtonBox::Ok)->setEnabled(false);  // not a word yet
      return;
    }
    chosen = *typed;
    show(true, false);
  });
  // Fills both inputs before the dialog opens; until then the boxes hold their own starting
  // values, not the colour passed in.
  show(true, true);
  channels[0]->setFocus();
  channels[0]->selectAll();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

// Returns both fields as typed, without trimming or checking them. An emptied field comes back as
// an empty string, which the caller can tell from a cancelled dialog, where the whole result is
// nullopt.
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
  // The mnemonic is Alt+O because Alt+N already belongs to the name field.
  form->addRow("N&ote", note);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  name->setFocus();
  name->selectAll();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ItemText{utf8(name->text()), utf8(note->text())};
}

StudioUi::SaveChoice QtStudioWindow::askSaveChanges(const std::string& message) {
  switch (QMessageBox::question(this, "RXK Studio", qs(message),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                QMessageBox::Save)) {
    case QMessageBox::Save:
      return SaveChoice::kSave;
    case QMessageBox::Discard:
      return SaveChoice::kDiscard;
    // Takes in Cancel and also Escape or closing the box, which Qt reports as Cancel. Only an
    // explicit click on Discard therefore gives kDiscard.
    default:
      return SaveChoice::kCancel;
  }
}

std::optional<std::string> QtStudioWindow::askText(const std::string& title,
                                                   const std::string& prompt,
                                                   const std::string& text) {
  QDialog dialog(this);
  dialog.setObjectName("text");
  dialog.setWindowTitle(qs(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* question = new QLabel(qs(prompt), &dialog);
  question->setWordWrap(true);
  question->setMinimumWidth(480);
  layout->addWidget(question);
  auto* field = new QLineEdit(qs(text), &dialog);
  field->setObjectName("text-field");
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();
  field->selectAll();
  // Cancelling gives nullopt, while accepting an empty field gives an empty string; callers must
  // keep the two apart.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return utf8(field->text());
}

// The answer has one entry for each item, in the order of `items`, so the caller matches them by
// index. Accepting with no box ticked gives a vector of false values, not nullopt.
std::optional<std::vector<bool>> QtStudioWindow::askChecks(const std::string& title,
                                                           const std::string& message,
                                                           const std::vector<CheckItem>& items) {
  QDialog dialog(this);
  dialog.setObjectName("checks");
  dialog.setWindowTitle(qs(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(qs(message), &dialog);
  text->setWordWrap(true);
  text->setMinimumWidth(480);
  layout->addWidget(text);
  auto* list = new QListWidget(&dialog);
  list->setObjectName("checkList");
  for (const CheckItem& item : items) {
    // Passing the list as the parent appends the row and gives the list ownership of it, so row i
    // stands for items[i].
    auto* row = new QListWidgetItem(qs(item.text), list);
    // Replaces the default flags, so a row can be ticked but not selected or dragged.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    row->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<bool> ticks;
  for (int i = 0; i < list->count(); ++i)
    ticks.push_back(list->item(i)->checkState() == Qt::Checked);
  return ticks;
}

bool QtStudioWindow::askYesNo(const std::string& question, const std::string& yes) {
  QMessageBox box(QMessageBox::Warning, "RXK Studio", qs(question), QMessageBox::NoButton, this);
  QPushButton* accept = box.addButton(qs(yes), QMessageBox::AcceptRole);
  QPushButton* refuse = box.addButton(QMessageBox::No);
  // Enter and, through the next line, Escape both land on the refusal, so agreeing takes a
  // deliberate choice of the other button.
  box.setDefaultButton(refuse);
  box.setEscapeButton(refuse);
  box.exec();
  // The accepting button has a label of its own and no standard button code, so the answer is
  // found by comparing pointers. This must happen while `box`, which owns both buttons, still
  // exists.
  return box.clickedButton() == accept;
}

// The clipboard's forms: our PNG as "image/png" (its indices and palette
// kept), and the same as a QImage, which Qt offers other programs in every
// form it writes. A paste takes "image/png" as it is, anything else Qt reads
// as an image decoded to RGBA.
bool QtStudioWindow::setClipboardImage(const ClipboardImage& image) {
  auto mime = std::make_unique<QMimeData>();
  const QByteArray png(reinterpret_cast<const char*>(image.png.data()),
                       static_cast<qsizetype>(image.png.size()));
  mime->setData("image/png", png);
  // If the bytes don't decode, fromData gives a null image; the "image/png" form set above does
  // not depend on it.
  mime->setImageData(QImage::fromData(png, "PNG"));
  // The clipboard takes ownership of the data, hence release(); keeping the unique_ptr would
  // delete it a second time.
  QGuiApplication::clipboard()->setMimeData(mime.release());
  return true;
}

// Each return here holds a ClipboardImage, so nullopt is not used for an empty clipboard. The
// caller looks at the contents instead: either `png` is filled, or the width, height and pixels
// are, or there are no pixels to use.
std::optional<ClipboardImage> QtStudioWindow::clipboardImage() {
  ClipboardImage image;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return image;
  if (mime->hasFormat("image/png")) {
    const QByteArray png = mime->data("image/png");
    image.png.assign(png.begin(), png.end());
    // An "image/png" entry without bytes falls through to the decoded form below.
    if (!image.png.empty()) return image;
  }
  if (!mime->hasImage()) return image;
  const QImage decoded = qvariant_cast<QImage>(mime->imageData());
  if (decoded.isNull()) return image;
  image.width = static_cast<std::uint32_t>(decoded.width());
  image.height = static_cast<std::uint32_t>(decoded.height());
  // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass the
  // test. A picture over the limit returns with its width and height set but no pixels, before the
  // conversion and the copy allocate memory for it.
  if (std::uint64_t{image.width} * image.height > kMaxClipboardPixels) return image;
  // This format fixes the byte order as red, green, blue, alpha on every machine, with alpha not
  // premultiplied, which the four-byte steps below rely on.
  const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  image.pixels.reserve(std::size_t{image.width} * image.height);
  for (int y = 0; y < rgba.height(); ++y) {
    // Each row is fetched by its own address, so the loop doesn't assume that rows follow each
    // other without padding.
    const uchar* p = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x, p += 4) image.pixels.push_back({p[0], p[1], p[2], p[3]});
  }
  return image;
}

std::optional<std::string> QtStudioWindow::askOpenFile(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
  const QString path = QFileDialog::getOpenFileName(this, qs(title), {}, filterText(filters));
  // Qt reports a cancelled chooser as an empty path; the other two choosers follow the same rule.
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

std::optional<std::string> QtStudioWindow::askSaveFile(const std::string& title,
                                                       const std::string& suggestedPath,
                                                       const std::vector<FileFilter>& filters) {
  const QString path =
      QFileDialog::getSaveFileName(this, qs(title), qs(suggestedPath), filterText(filters));
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

std::optional<std::string> QtStudioWindow::askFolder(const std::string& title,
                                                     const std::string& suggestedPath) {
  const QString path = QFileDialog::getExistingDirectory(this, qs(title), qs(suggestedPath));
  if (path.isEmpty()) return std::nullopt;
  return utf8(path);
}

// Creates the progress window on the first call and reuses it until hideProgress. The caller is
// expected to call this repeatedly during its work and to stop when it returns false.
bool QtStudioWindow::showProgress(const Progress& progress) {
  if (!progress_) {
    progress_ = std::make_unique<QProgressDialog>(this);
    progress_->setWindowTitle("RXK Studio");
    progress_->setWindowModality(Qt::WindowModal);
    // Qt otherwise holds the window back for a few seconds to see whether the work is short.
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    // With the automatic reset, reaching the maximum would clear the window's state, including a
    // cancellation, though the caller may go on with another stage.
    progress_->setAutoReset(false);
  }
  progress_->setLabelText(qs(progress.text));
  // A maximum of 0 would turn the bar into Qt's endless busy indicator, so a total of 0 is shown
  // as 0 of 1.
  progress_->setMaximum(static_cast<int>(std::max<std::size_t>(progress.total, 1)));
  progress_->setValue(static_cast<int>(progress.done));
  // The work runs on the window's own thread, so repainting and a click on Cancel are handled only
  // when events are pumped. It comes before the test below so that a click already waiting counts
  // in this call.
  QApplication::processEvents();
  return !progress_->wasCanceled();
}

void QtStudioWindow::hideProgress() {
  // Destroying the window also drops its cancelled state, so the next showProgress starts afresh.
  // With no window open this does nothing.
  progress_.reset();
}

}  // namespace rxk::studio
