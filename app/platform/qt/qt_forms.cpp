// The window layer on Qt 6 Widgets: the Linux back end of forms.h.
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <cerrno>  // program_invocation_name
#include <cstdio>
#include <cstdlib>

#include "app/platform/form_rules.h"
#include "app/platform/forms.h"
#include "app/platform/qt/qt_forms_impl.h"

namespace rxk::platform {
namespace {

QString toQString(const std::string& text) {
  return QString::fromStdString(text);
}

// The designed face where it is installed, else the desktop's sans-serif face;
// the height in pixels, so that the text fits the controls' pixel sizes
// whatever the screen's resolution.
QFont designedFont(const TFontSettings& settings) {
  QFont font;
  if (QFontDatabase::hasFamily(toQString(settings.name))) {
    font.setFamily(toQString(settings.name));
  } else {
    font.setFamily(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(std::abs(settings.height));
  return font;
}

void place(QWidget& widget, const TBounds& b) {
  widget.setGeometry(b.left, b.top, b.width, b.height);
}

}  // namespace

// --- TForm ---

void TForm::Impl::addToTabOrder(int order, QWidget* widget) {
  const auto at = std::upper_bound(tabOrder.begin(), tabOrder.end(), order,
                                   [](int o, const auto& entry) { return o < entry.first; });
  tabOrder.insert(at, {order, widget});
  for (std::size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

void TForm::Impl::removeFromTabOrder(QWidget* widget) {
  std::erase_if(tabOrder, [widget](const auto& entry) { return entry.second == widget; });
}

void FormWindow::closeEvent(QCloseEvent* event) {
  if (form_.closeWaitsForHandler()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

TForm::TForm(const TFormSettings& settings)
    : name_(settings.name), autoSize_(settings.autoSize), impl_(std::make_unique<Impl>(*this)) {
  QWidget& window = impl_->window;
  window.setObjectName(toQString(settings.name));
  window.setWindowTitle(toQString(settings.caption));
  window.setFont(designedFont(settings.font));
  switch (settings.color) {
    case TFormColor::ButtonFace:
      window.setBackgroundRole(QPalette::Button);
      window.setAutoFillBackground(true);
      break;
  }
  switch (settings.borderStyle) {
    case TFormBorderStyle::Sizeable:
      break;  // a top-level QWidget's own frame
  }
  if (!settings.icon.empty())
    window.setWindowIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(toQString(settings.icon))));
  window.resize(settings.clientWidth, settings.clientHeight);
  window.move(settings.left, settings.top);  // the frame's position
}

TForm::~TForm() {
  forgetWaitingClose();
}

std::string TForm::Caption() const {
  return impl_->window.windowTitle().toStdString();
}
int TForm::ClientWidth() const {
  return impl_->window.width();
}
int TForm::ClientHeight() const {
  return impl_->window.height();
}
void TForm::Show() {
  impl_->window.show();
}
bool TForm::Visible() const {
  return impl_->window.isVisible();
}
void TForm::Close() {
  impl_->window.close();
}
void TForm::setClientSize(int width, int height) {
  impl_->window.resize(width, height);
}

// --- TMemo ---

TMemo::TMemo(TForm& owner, const TMemoSettings& settings)
    : TControl(owner, settings.name, settings.bounds, settings.tabOrder),
      impl_(std::make_unique<Impl>(Impl{new QPlainTextEdit(&owner.impl().window)})) {
  QPlainTextEdit& edit = *impl_->edit;
  edit.setObjectName(toQString(settings.name));
  place(edit, settings.bounds);
  const bool vertical =
      settings.scrollBars == TScrollStyle::Vertical || settings.scrollBars == TScrollStyle::Both;
  const bool horizontal =
      settings.scrollBars == TScrollStyle::Horizontal || settings.scrollBars == TScrollStyle::Both;
  // A scroll bar the box has is always shown, as a system text box does.
  edit.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit.setLineWrapMode(settings.wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  edit.setReadOnly(settings.readOnly);
  edit.setTabChangesFocus(true);  // Tab moves to the next control, as in a dialog
  owner.impl().addToTabOrder(settings.tabOrder, &edit);
}

TMemo::~TMemo() {
  Owner().impl().removeFromTabOrder(impl_->edit);
  delete impl_->edit;
}

void TMemo::AppendLine(const std::string& line) {
  impl_->edit->appendPlainText(toQString(line));
}

std::vector<std::string> TMemo::Lines() const {
  QString text = impl_->edit->toPlainText();
  if (text.isEmpty()) return {};
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);  // a last line break starts no line
  std::vector<std::string> lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

// --- TButton ---

TButton::TButton(TForm& owner, const TButtonSettings& settings)
    : TControl(owner, settings.name, settings.bounds, settings.tabOrder),
      impl_(std::make_unique<Impl>(
          Impl{new QPushButton(toQString(settings.caption), &owner.impl().window)})) {
  QPushButton& button = *impl_->button;
  button.setObjectName(toQString(settings.name));
  place(button, settings.bounds);
  button.setEnabled(settings.enabled);
  button.setAutoDefault(true);  // Enter clicks the button that has the focus
  owner.impl().addToTabOrder(settings.tabOrder, &button);
  QObject::connect(&button, &QPushButton::clicked, [this] {
    const TNotifyEvent handler = OnClick;  // the handler may set OnClick anew
    Application->RunHandler(handler);
  });
}

TButton::~TButton() {
  Owner().impl().removeFromTabOrder(impl_->button);
  delete impl_->button;
}

std::string TButton::Caption() const {
  return impl_->button->text().toStdString();
}
bool TButton::Enabled() const {
  return impl_->button->isEnabled();
}
void TButton::SetEnabled(bool enabled) {
  impl_->button->setEnabled(enabled);
}
void TButton::Click() {
  impl_->button->click();
}

// --- TOpenDialog ---

TOpenDialog::TOpenDialog(TForm& owner, const TOpenDialogSettings& settings)
    : owner_(owner), settings_(settings) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  // Qt's own dialog, the same on every desktop. AnyFile: a typed name is
  // accepted whether the file exists or not. With no file name yet it opens
  // in the folder it was last in, at first the process's current folder.
  QFileDialog dialog(&owner_.impl().window);
  dialog.setObjectName(toQString(settings_.name));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowTitle(QFileDialog::tr("Open"));
  if (!fileName_.empty()) {
    // Start in the last file's folder with its name in the field. A folder that
    // does not exist can't be shown: start in the nearest one that does, with
    // the rest of the path in the field, so that the field still names the
    // same file.
    QString folder = QFileInfo(QFile::decodeName(fileName_.c_str())).absoluteFilePath();
    QString rest;
    do {
      const QFileInfo up(folder);
      rest = rest.isEmpty() ? up.fileName() : up.fileName() + QLatin1Char('/') + rest;
      folder = up.path();
    } while (!QFileInfo(folder).isDir());
    dialog.setDirectory(folder);
    dialog.selectFile(rest);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName_ = QFile::encodeName(chosen.first()).toStdString();
  return true;
}

// --- TApplication ---

TApplication::TApplication() : impl_(std::make_unique<Impl>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (QApplication::instance()) return;
  // Without a display Qt would abort with a message of its own; say what is
  // wrong and what works without one instead.
  const auto isSet = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
    std::fputs(
        "rxk: no display to open the window on (DISPLAY is not set); rxk-cli works without "
        "one: see 'rxk-cli --help'\n",
        stderr);
    std::exit(1);
  }
  // rxk takes no command line; Qt gets the program's name only.
  static int argc = 1;
  static char* argv[] = {program_invocation_name, nullptr};
  impl_->ownApplication = std::make_unique<QApplication>(argc, argv);
}

void TApplication::Run() {
  if (mainForm_) {
    // Closing the main form ends the loop; closing any other form does not.
    for (const auto& form : forms_)
      form->impl().window.setAttribute(Qt::WA_QuitOnClose, form.get() == mainForm_);
    mainForm_->Show();
    QApplication::exec();
  }
  // Widgets go before the QApplication they need.
  mainForm_ = nullptr;
  forms_.clear();
  impl_->ownApplication.reset();
}

std::string TApplication::Title() const {
  return applicationTitle(QCoreApplication::applicationFilePath().toStdString());
}

void TApplication::ProcessMessages() {
  QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const std::exception& error) {
  QWidget* parent = QApplication::activeWindow();
  if (!parent && mainForm_) parent = &mainForm_->impl().window;
  QMessageBox box(QMessageBox::Critical, toQString(Title()), toQString(errorBoxText(error.what())),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

namespace {
TApplication theApplication;
}  // namespace

TApplication* const Application = &theApplication;

}  // namespace rxk::platform
