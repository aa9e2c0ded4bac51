// What the parts of the Qt studio window share: text both ways between Qt
// and the studio, and Qt's keys, buttons and file filters in the studio's
// terms.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_ui.h"

namespace rxk::studio {

QString qs(const std::string& text);
QString qs(std::string_view text);
std::string utf8(const QString& text);

unsigned modifiersOf(Qt::KeyboardModifiers m);
// 0 for the left button, 1 for the right, 2 for the middle.
int buttonOf(Qt::MouseButton button);
// Qt's key to the studio's; nothing for a key the studio has no name for.
std::optional<KeyEvent> keyOf(const QKeyEvent& e);
// A file dialog's filter text ("PNG sheets (*.png);;All files (*)").
QString filterText(const std::vector<FileFilter>& filters);

}  // namespace rxk::studio
