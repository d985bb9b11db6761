/*
 * Shows UTF-8 text in a modal system message box, blocking until it is dismissed.
 */
#include "platform/messagebox.h"

#include "platform/win32/winutil.h"

namespace sf::platform {

void alert(std::string_view text) {
  auto w = win::toWide(text);
  MessageBoxW(nullptr, w.c_str(), L"栎舟 · 换盘工作台", 0x40);
}

}  // namespace sf::platform
