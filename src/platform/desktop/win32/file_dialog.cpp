#include "platform/desktop/file_dialog.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// Label and pattern pairs, each ended by a NUL, and a NUL after the last.
std::wstring filter_list(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const auto& f : filters) {
    text += win::widen(f.label);
    text.push_back(L'\0');
    text += win::widen(f.pattern);
    text.push_back(L'\0');
  }
  text.push_back(L'\0');
  return text;
}

}  // namespace

std::optional<std::string> pick_folder(std::string_view title) {
  // The new dialog style needs COM on this thread; a thread already in another mode keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct ComScope {
    bool owned;
    ~ComScope() {
      if (owned) CoUninitialize();
    }
  } scope{SUCCEEDED(com)};
  const std::wstring wide_title = win::widen(title);
  wchar_t display[260] = {};
  BROWSEINFOW info{};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.pszDisplayName = display;
  info.lpszTitle = wide_title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (item == nullptr) return std::nullopt;
  std::vector<wchar_t> path(1024, L'\0');
  const BOOL ok = SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
  CoTaskMemFree(item);
  if (!ok) return std::nullopt;
  std::wstring_view text(path.data());
  return win::narrow_strict(text);
}

std::optional<std::string> pick_open_file(std::string_view title, const std::vector<FileFilter>& filters) {
  const std::wstring filter_text = filter_list(filters);
  const std::wstring wide_title = win::widen(title);
  std::vector<wchar_t> file(2048, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = nullptr;
  ofn.lpstrFilter = filter_text.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = wide_title.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  return win::narrow(std::wstring_view(file.data()));
}

std::optional<std::string> pick_save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                          std::string_view default_ext, std::string_view suggested) {
  const std::wstring filter_text = filter_list(filters);
  const std::wstring wide_title = win::widen(title);
  const std::wstring wide_ext = win::widen(default_ext);
  std::vector<wchar_t> file(2048, L'\0');
  const std::wstring wide_name = win::widen(suggested);
  std::copy_n(wide_name.begin(), std::min(wide_name.size(), file.size() - 1), file.begin());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = nullptr;
  ofn.lpstrFilter = filter_text.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = wide_title.c_str();
  ofn.lpstrDefExt = wide_ext.empty() ? nullptr : wide_ext.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return win::narrow(std::wstring_view(file.data()));
}

}  // namespace kestrom::platform
