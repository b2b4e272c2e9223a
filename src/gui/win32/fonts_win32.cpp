#include <windows.h>

#include <optional>
#include <string>

#include "common/text.h"
#include "gui/fonts.h"

namespace kestrom::gui {

namespace {

// SystemRoot, or "C:\Windows" when it is missing or not valid text.
std::filesystem::path windows_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SystemRoot", buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(buffer), n);
    if (text::utf16_to_utf8_strict(wide)) return std::filesystem::path(std::wstring(buffer, n));
  }
  return std::filesystem::path(L"C:\\Windows");
}

}  // namespace

FontFaces system_font_faces() {
  const std::filesystem::path fonts = windows_folder() / L"Fonts";
  FontFaces faces;
  // Tahoma and Arial stand in where Segoe UI is not installed (older systems, Wine).
  faces.proportional = {fonts / L"SegUIVar.ttf", fonts / L"segoeui.ttf", fonts / L"tahoma.ttf", fonts / L"arial.ttf"};
  faces.semibold = {fonts / L"seguisb.ttf", fonts / L"segoeuib.ttf", fonts / L"tahomabd.ttf", fonts / L"arialbd.ttf"};
  faces.monospace = {fonts / L"consola.ttf", fonts / L"cour.ttf"};
  faces.symbol = {fonts / L"seguisym.ttf"};
  faces.emoji = {fonts / L"seguiemj.ttf"};
  return faces;
}

}  // namespace kestrom::gui
