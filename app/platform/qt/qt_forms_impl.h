// The Qt 6 Widgets back end's side of the window layer: what each class of
// forms.h holds here. Only the back end and its tests include this header.
#pragma once

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "app/platform/forms.h"

namespace rxk::platform {

struct TApplication::Impl {
  // Null when the process made its own QApplication before Initialize (as the
  // tests do); then the process also destroys it.
  std::unique_ptr<QApplication> ownApplication;
};

// A form's top-level window: a close while a handler runs waits for it.
class FormWindow final : public QWidget {
 public:
  explicit FormWindow(TForm& form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TForm& form_;
};

struct TForm::Impl {
  explicit Impl(TForm& form) : window(form) {}
  FormWindow window;  // the top-level window; the controls' widgets are its children
  // Focusable children by tab order; equal orders keep their creation order.
  std::vector<std::pair<int, QWidget*>> tabOrder;

  void addToTabOrder(int order, QWidget* widget);
  void removeFromTabOrder(QWidget* widget);
};

struct TMemo::Impl {
  QPlainTextEdit* edit;  // a child of the form's window
};

struct TButton::Impl {
  QPushButton* button;  // a child of the form's window
};

}  // namespace rxk::platform
