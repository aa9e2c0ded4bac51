/*
 * Translates at the border between Qt and the studio: strings to and from UTF-8, modifier flags,
 * mouse buttons, key presses and file filters. The functions keep no state and may be called in
 * any order. A key press goes through keyOf, which takes its flags from modifiersOf and then
 * either names the key or falls back to the character it types; filterText builds its string
 * through qs.
 */
#include "app/studio/qt/qt_studio_support.h"

namespace rxk::studio {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

unsigned modifiersOf(Qt::KeyboardModifiers m) {
  unsigned out = kNoModifier;
  if (m & Qt::ShiftModifier) out |= kShift;
  if (m & Qt::ControlModifier) out |= kCtrl;
  if (m & Qt::AltModifier) out |= kAlt;
  return out;
}

// Left and every button not named here come out as 0.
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

std::optional<KeyEvent> keyOf(const QKeyEvent& e) {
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
    // Qt reports Shift+Tab as a key of its own; it becomes Tab with kShift set.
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
    // Ctrl+S arrives as 0x53 and leaves as 's'. Shift stays in the flags on this path.
    key.character = static_cast<char32_t>(QChar(e.key()).toLower().unicode());
    return key;
  }
  const QList<uint> text = e.text().toUcs4();
  // A lone Shift or a function key types nothing, so it yields no event.
  if (text.isEmpty() || text.front() < 0x20 || text.front() == 0x7F) return std::nullopt;
  key.character = static_cast<char32_t>(text.front());
  // Shift+A becomes 'A' with no kShift.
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

}  // namespace rxk::studio
