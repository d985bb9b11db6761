// DPAPI: the blob can be unprotected only by the same Windows user.
#include "platform/protect.h"

#include "platform/win32/winutil.h"

#include <dpapi.h>

namespace sf::platform {

// With `seal` set the bytes are encrypted, otherwise decrypted; empty input is refused either way.
// Forbidding UI makes the call fail where it would otherwise prompt.
Result<std::string> protect(std::string_view bytes, bool seal) {
  if (bytes.empty()) return fail("会话为空");
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  BOOL ok = seal ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                 : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) {
    // Read at once, before another system call can replace it.
    auto code = GetLastError();
    return fail(errorKind::system, win::systemMessage(code), static_cast<int>(code));
  }
  // The system allocated the output, so it is copied and then released with LocalFree.
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace sf::platform
