// rxk's own small window layer: an application object, a form, a multi-line
// text box, push buttons and a file-open dialog, in the shape of a classic
// form designer's components. The window class of the program (TForm1 in
// Unit1) is written against this header only.
//
// This header names no toolkit type. Each operating system has a back end of
// its own that defines the members declared here (and the Impl structures):
// app/platform/qt/ on Linux (Qt 6 Widgets), a Win32 one on Windows. What all
// back ends share (the texts of the error box, the auto-size rule, running a
// handler) is in form_rules.h and forms_common.cpp.
//
// Every position and size is in pixels. Control bounds are relative to the
// form's client area; the form's own left and top are on the screen and place
// its outer frame.
//
// One thread: everything here is called on the thread that called
// TApplication::Initialize. A handler runs to its end inside the click that
// started it; one that runs long calls TApplication::ProcessMessages now and
// then, so that the window repaints and takes typing meanwhile, and while it
// runs no other handler starts and no form closes.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rxk::platform {

struct TBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A click handler: no arguments, no result. Whatever it throws is shown by the
// application's default error display (TApplication::ShowException), and the
// window carries on.
using TNotifyEvent = std::function<void()>;

// The font a form is designed with: `name` where that face is installed,
// otherwise the desktop's default sans-serif face; `height` is the character
// height in pixels as a negative number (-11: 8 points at 96 pixels per inch).
struct TFontSettings {
  std::string name = "MS Sans Serif";
  int height = -11;
};

enum class TFormColor { ButtonFace };
enum class TFormBorderStyle { Sizeable };

struct TFormSettings {
  std::string name;     // "Form1"
  std::string caption;  // the title bar's text
  int left = 0;         // of the outer frame, on the screen
  int top = 0;
  int clientWidth = 0;  // the designed client size; auto-size replaces it
  int clientHeight = 0;
  bool autoSize = false;  // client area just large enough for the visible controls
  TFormColor color = TFormColor::ButtonFace;
  TFormBorderStyle borderStyle = TFormBorderStyle::Sizeable;
  std::string icon;  // the name of an icon among the back end's resources; "" for the default
  TFontSettings font;
};

class TControl;

// A top-level window. The controls it owns are members of the derived class,
// constructed after it and destroyed before it.
class TForm {
 public:
  explicit TForm(const TFormSettings& settings);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::string& Name() const { return name_; }
  std::string Caption() const;
  // The client area's current size.
  int ClientWidth() const;
  int ClientHeight() const;

  void Show();
  bool Visible() const;
  // Closes the form; closing the main form ends TApplication::Run. While a
  // handler runs, the form closes once the handler has ended.
  void Close();

  // The back end's part, opaque here.
  struct Impl;
  Impl& impl() const { return *impl_; }

  // For the back ends, when the form is asked to close (its close button,
  // Close()): while a handler runs, notes the request, to be carried out
  // once the handler has ended, and returns true; otherwise returns false
  // and the form closes now.
  bool closeWaitsForHandler();
  // For the back ends' destructors: a form that is gone closes no more.
  void forgetWaitingClose();

 private:
  friend class TControl;
  // Called by a control's constructor and destructor; with auto-size on, the
  // client area follows (forms_common.cpp).
  void addControl(TControl& control);
  void removeControl(TControl& control);
  void adjustSize();
  // Sets the client area's size (the back end).
  void setClientSize(int width, int height);

  std::string name_;
  bool autoSize_;
  std::vector<TControl*> controls_;  // in creation order
  std::unique_ptr<Impl> impl_;
};

// A control placed on a form's client area. Tab order: the lower TabOrder
// comes first; controls that take no focus have none.
class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  const TBounds& Bounds() const { return bounds_; }
  int TabOrder() const { return tabOrder_; }
  TForm& Owner() const { return owner_; }

 protected:
  TControl(TForm& owner, std::string name, const TBounds& bounds, int tabOrder);
  ~TControl();

 private:
  TForm& owner_;
  std::string name_;
  TBounds bounds_;
  int tabOrder_;
};

enum class TScrollStyle { None, Horizontal, Vertical, Both };

struct TMemoSettings {
  std::string name;  // "Memo1"
  TBounds bounds;
  TScrollStyle scrollBars = TScrollStyle::None;
  bool wordWrap = true;   // long lines wrap at the box's width
  bool readOnly = false;  // the user may type into the box
  int tabOrder = 0;
};

// A multi-line text box. It starts empty. The program only ever appends
// lines; the user may type into it when it is not read-only.
class TMemo : public TControl {
 public:
  TMemo(TForm& owner, const TMemoSettings& settings);
  ~TMemo();

  // Adds `line` (UTF-8, no line break) as a new last line.
  void AppendLine(const std::string& line);
  // The box's lines as it holds them now, typed text included.
  std::vector<std::string> Lines() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct TButtonSettings {
  std::string name;  // "Button1"
  TBounds bounds;
  std::string caption;
  bool enabled = true;
  int tabOrder = 0;
};

// A push button. A click (mouse, or Space or Enter while it has the focus)
// runs OnClick through TApplication::RunHandler.
class TButton : public TControl {
 public:
  TButton(TForm& owner, const TButtonSettings& settings);
  ~TButton();

  std::string Caption() const;
  bool Enabled() const;
  void SetEnabled(bool enabled);
  // Clicks the button as the user would: nothing happens while it is disabled.
  void Click();

  TNotifyEvent OnClick;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct TOpenDialogSettings {
  std::string name;  // "OpenDialog1"
};

// The file-open dialog, with no visual place on the form: no filter, no title
// of its own (the system's default), no default extension, no initial folder
// of its own, single selection. The chosen file and its folder need not
// exist: a typed name of a missing file is accepted like any other.
class TOpenDialog {
 public:
  TOpenDialog(TForm& owner, const TOpenDialogSettings& settings);
  ~TOpenDialog();
  TOpenDialog(const TOpenDialog&) = delete;
  TOpenDialog& operator=(const TOpenDialog&) = delete;

  const std::string& Name() const { return settings_.name; }

  // Shows the dialog modally, its file name field starting with FileName().
  // Returns true when a file was chosen, which becomes FileName() (a full
  // path); false when it was cancelled, leaving FileName() as it was.
  bool Execute();
  // The file last chosen: "" until the first choice.
  const std::string& FileName() const { return fileName_; }
  // Sets the file name as a choice in the dialog would (a file named on the
  // program's command line); the dialog starts with it when shown next.
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }

 private:
  TForm& owner_;
  TOpenDialogSettings settings_;
  std::string fileName_;
};

// The application object: one per process, reached through `Application`.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Sets up the windowing system. First call of all.
  void Initialize();

  // Creates a form of class F (default-constructible, derived from TForm),
  // stores it in `reference`, and keeps it until the end of Run. The first
  // form created becomes the main form.
  template <class F>
  void CreateForm(F*& reference) {
    auto form = std::make_unique<F>();
    reference = form.get();
    adoptForm(std::move(form));
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and handles the window messages until the main form
  // is closed; then destroys the forms and releases the windowing system.
  void Run();

  // The application's title: the executable's file name without its folder,
  // cut before its first '.', every character after the first in lower case.
  std::string Title() const;

  // Runs a control's event handler, unless one runs already (a click that
  // ProcessMessages lets in while a handler runs starts nothing); an
  // exception that escapes it is shown once by ShowException. Forms asked
  // to close while it ran close after it.
  void RunHandler(const TNotifyEvent& handler);
  // Whether a handler runs now.
  bool HandlerRunning() const { return handlerRunning_; }
  // Handles the window messages that are waiting now (repainting, moving,
  // typing, clicks), then returns; for a handler that runs long. A request
  // to end the application that comes in meanwhile is kept for Run.
  void ProcessMessages();
  // The default error display: a modal box with the error's text (a full stop
  // added unless it ends in a character at or below '.'), Title() as its
  // title, an error icon and an OK button. Returns when the user closes it.
  void ShowException(const std::exception& error);

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  void adoptForm(std::unique_ptr<TForm> form);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool handlerRunning_ = false;
  std::vector<TForm*> waitingCloses_;  // forms asked to close while a handler ran
  std::unique_ptr<Impl> impl_;
  friend class TForm;
};

extern TApplication* const Application;

}  // namespace rxk::platform
