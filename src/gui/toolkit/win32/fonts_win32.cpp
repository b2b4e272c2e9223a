#include <windows.h>

#include <optional>
#include <string>

#include "common/text/text.h"
#include "gui/toolkit/fonts.h"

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

// Under Wine: a folder of the host system as this program sees it (through the drive that
// maps the host's root); none on Windows itself.
std::optional<std::filesystem::path> host_folder(const char* unix_path) {
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return std::nullopt;
  const FARPROC proc = GetProcAddress(kernel, "wine_get_dos_file_name");
  if (!proc) return std::nullopt;
  WCHAR* dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(proc))(unix_path);
  if (!dos) return std::nullopt;
  std::filesystem::path out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

// Wine's own fonts (its Tahoma), in the data folder it names in WINEDATADIR ("\??\Z:\...").
std::optional<std::filesystem::path> wine_font_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"WINEDATADIR", buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  std::wstring dir(buffer, n);
  if (dir.starts_with(L"\\??\\")) dir.erase(0, 4);
  return std::filesystem::path(dir) / L"fonts";
}

}  // namespace

FontFaces system_font_faces() {
  const std::filesystem::path fonts = windows_folder() / L"Fonts";
  FontFaces faces;
  // Tahoma and Arial stand in where Segoe UI is not installed (older systems).
  faces.proportional = {fonts / L"SegUIVar.ttf", fonts / L"segoeui.ttf", fonts / L"tahoma.ttf", fonts / L"arial.ttf"};
  faces.semibold = {fonts / L"seguisb.ttf", fonts / L"segoeuib.ttf", fonts / L"tahomabd.ttf", fonts / L"arialbd.ttf"};
  faces.monospace = {fonts / L"consola.ttf", fonts / L"cour.ttf"};
  faces.symbol = {fonts / L"seguisym.ttf"};
  faces.emoji = {fonts / L"seguiemj.ttf"};
  // Players on Linux run this build under Wine, whose prefix has no Windows fonts: Wine's own
  // Tahoma, then the host's DejaVu, Noto and Liberation faces, which also carry the marks
  // ("—", "✓", "✗") and Cyrillic that the toolkit's built-in font lacks.
  if (const auto wine = wine_font_folder()) {
    faces.proportional.push_back(*wine / L"tahoma.ttf");
    faces.semibold.push_back(*wine / L"tahomabd.ttf");
  }
  struct HostFace {
    std::vector<std::filesystem::path>* role;
    const char* unix_path;
  };
  const HostFace host_faces[] = {
      {&faces.proportional, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
      {&faces.proportional, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
      {&faces.proportional, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
      {&faces.semibold, "/usr/share/fonts/truetype/noto/NotoSans-SemiBold.ttf"},
      {&faces.semibold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {&faces.semibold, "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
      {&faces.monospace, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
      {&faces.monospace, "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"},
      {&faces.monospace, "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"},
      // Symbols and emoji merge by coverage after the Segoe faces: Symbola has the hint mark,
      // the shield, the bell and the other pictographs; DejaVu only a few of them.
      {&faces.symbol, "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"},
      {&faces.symbol, "/usr/share/fonts/truetype/symbola/Symbola.ttf"},
      {&faces.symbol, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
  };
  for (const HostFace& f : host_faces) {
    if (auto path = host_folder(f.unix_path)) f.role->push_back(std::move(*path));
  }
  return faces;
}

}  // namespace kestrom::gui
