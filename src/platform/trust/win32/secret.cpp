/*
 * Passes secrets to the Windows data protection calls, which tie them to the user's account, so no
 * key is kept here. Both directions copy the system's output buffer into a string and release it
 * with LocalFree.
 */
#include "platform/trust/secret.h"

#include <windows.h>
#include <wincrypt.h>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// Points at the caller's bytes without copying them, so they must outlive the blob.
DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  // cbData is a 32-bit field, so the size is limited before blob_of narrows it.
  if (plain.size() > 0x7FFFFFFF) return fail("the secret is too large");
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
  if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    const DWORD err = GetLastError();
    return fail("cannot protect the secret: " + win::error_text(err), static_cast<int>(err));
  }
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return result;
}

Result<std::string> unprotect_secret(std::string_view protected_bytes) {
  if (protected_bytes.size() > 0x7FFFFFFF) return fail("the protected data is too large");
  DATA_BLOB in = blob_of(protected_bytes);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    // Read at once, before another system call can replace the code.
    const DWORD err = GetLastError();
    return fail("the protected data cannot be read (damaged, or protected by another user): " + win::error_text(err),
                static_cast<int>(err));
  }
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);  // the plain text must not linger in freed memory
  LocalFree(out.pbData);
  return result;
}

}  // namespace kestrom::platform
