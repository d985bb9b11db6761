// What the user does to the window beyond typing: file dialogs, the opening program, dropped files and
// dragging queue rows. Activation itself is nativeWindow::activate (activate.cpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/win32/window.h"

namespace sf::desktop {

enum class dialogMode { save, open, openMany };

// A common file dialog owned by the window. filterName / pattern is its one filter ("3MF 切片 (*.3mf)",
// "*.3mf"). The chosen paths (UTF-8), none when the user cancelled; "文件选择窗口出错（%04x）" when the
// dialog itself failed. A default extension of "exe" starts in %ProgramFiles%.
Result<std::vector<std::string>> fileDialog(nativeWindow& w, std::string_view title, std::string_view filterName,
                                            std::string_view pattern, std::string_view initialName,
                                            std::string_view defaultExtension, dialogMode mode);

// The dialog's answer buffer: one full path, or a folder followed by file names in it, each NUL-terminated
// and ended by an empty string. Reads no further than size units.
std::vector<std::string> pickedPaths(const wchar_t* buffer, std::size_t size);

// The failure of a dialog with the dialog library's code.
Error dialogError(unsigned long code);

// The files for a file field, of the extensions it accepts (sliced outputs when it names none).
Result<std::vector<std::string>> pickFiles(nativeWindow& w, const control& field);

// Where to save a download; "" when cancelled.
Result<std::string> saveDialog(nativeWindow& w, std::string_view defaultName, std::string_view extension);

// Posts sliced files to the queue page's import form.
void importQueueFiles(nativeWindow& w, std::vector<std::string> paths);
// WM_DROPFILES: imports on pages with the import button, otherwise only releases the drop.
void droppedFiles(nativeWindow& w, HDROP drop);

// The message loop's filter for dragging queue rows by their handles; true when it used the message.
bool handleQueueMouse(nativeWindow& w, MSG& m);
// Marks the row a drag would drop on (none clears the mark).
void hoverQueue(nativeWindow& w, control* target);
void stopQueueDrag(nativeWindow& w);

// Tests only: opens the web version's address in place of ShellExecuteW (whose result it gives: above 32
// when the address was opened); an empty function restores the system's.
void setWebOpener(std::function<INT_PTR(const std::wstring& url)> open);

// Plugs dropping, dragging and the queue-drag reset into the window's hooks.
void installShellHooks(nativeWindow& w);

}  // namespace sf::desktop
