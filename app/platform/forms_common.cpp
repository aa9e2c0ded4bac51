// The toolkit-free part of the window layer, shared by every back end.
#include <algorithm>
#include <cctype>
#include <utility>

#include "app/platform/form_rules.h"
#include "app/platform/forms.h"

namespace rxk::platform {

std::string errorBoxText(std::string_view message) {
  std::string text(message);
  // The cast makes bytes of a non-ASCII UTF-8 character count as above '.', so a message ending in
  // "é" gets its full stop even where char is signed.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string applicationTitle(std::string_view executablePath) {
#ifdef _WIN32
  const auto slash = executablePath.find_last_of("/\\");
#else
  const auto slash = executablePath.find_last_of('/');
#endif
  std::string_view name =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // With no '.', find returns npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i)
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  return title;
}

TClientSize autoSizeClientArea(std::span<const TBounds> controls) {
  TClientSize size;
  for (const TBounds& b : controls) {
    // Starting from 0, an empty form gives 0 by 0. TForm1's controls give 257 by 201: Button1 ends
    // at 160 + 97, Memo1 at 0 + 201.
    size.width = std::max(size.width, b.left + b.width);
    size.height = std::max(size.height, b.top + b.height);
  }
  return size;
}

void TForm::addControl(TControl& control) {
  controls_.push_back(&control);
  adjustSize();
}

void TForm::removeControl(TControl& control) {
  // The client size stays as it is here; the next addControl works it out from the controls left.
  std::erase(controls_, &control);
}

void TForm::adjustSize() {
  if (!autoSize_) return;
  std::vector<TBounds> bounds;
  bounds.reserve(controls_.size());
  for (const TControl* control : controls_) bounds.push_back(control->Bounds());
  const TClientSize size = autoSizeClientArea(bounds);
  setClientSize(size.width, size.height);
}

TControl::TControl(TForm& owner, std::string name, const TBounds& bounds, int tabOrder)
    : owner_(owner), name_(std::move(name)), bounds_(bounds), tabOrder_(tabOrder) {
  // Runs before the derived control is built, so adjustSize may read only the TControl members set
  // above.
  owner_.addControl(*this);
}

TControl::~TControl() {
  owner_.removeControl(*this);
}

void TApplication::adoptForm(std::unique_ptr<TForm> form) {
  // Taken before the move below, which leaves form null.
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

bool TForm::closeWaitsForHandler() {
  if (!Application->HandlerRunning()) return false;
  std::vector<TForm*>& waiting = Application->waitingCloses_;
  // Repeated requests while one handler runs count once.
  if (std::find(waiting.begin(), waiting.end(), this) == waiting.end()) waiting.push_back(this);
  return true;
}

void TForm::forgetWaitingClose() {
  std::erase(Application->waitingCloses_, this);
}

void TApplication::RunHandler(const TNotifyEvent& handler) {
  if (!handler || handlerRunning_) return;
  // Over however the handler ends.
  struct Running {
    TApplication& application;
    explicit Running(TApplication& a) : application(a) { application.handlerRunning_ = true; }
    ~Running() { application.handlerRunning_ = false; }
  };
  {
    const Running running(*this);
    try {
      handler();
    } catch (const std::exception& error) {
      // Still inside Running's scope, so a click let in while the error box is open starts no
      // handler.
      ShowException(error);
    }
  }
  // Must follow the end of Running: with the flag still set, closeWaitsForHandler would queue each
  // form again. The list is emptied first, so closing a form can't change the one being walked.
  for (TForm* form : std::exchange(waitingCloses_, {})) form->Close();
}

}  // namespace rxk::platform
