/*
 * Writes and reads whole files through Win32 handles, refusing a link at the name. The two writers
 * differ just in the creation disposition they pass to write_with, which checks for a link, opens
 * the file, writes in chunks and flushes before closing. is_link_at looks for a reparse point
 * first and otherwise compares resolved names. Errors carry the Windows error number as their
 * code, or kLinkAtNameCode for a link.
 */
#include "common/files/file_sync.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kestrom {

namespace {

std::string path_text(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Status failed(std::string_view what, const std::filesystem::path& path, DWORD err) {
  return fail(std::string(what) + " " + path_text(path) + " (Windows error " + std::to_string(err) + ")",
              static_cast<int>(err));
}

Status link_refused(const std::filesystem::path& path) {
  return fail(path_text(path) + " is a link; nothing was written or read through it", kLinkAtNameCode);
}

// FILE_FLAG_OPEN_REPARSE_POINT: a link planted at the name is opened as itself, never
// followed to what it points at.
Status write_with(const std::filesystem::path& path, std::string_view bytes, DWORD disposition) {
  if (is_link_at(path)) return link_refused(path);
  // Share mode 0 keeps others from opening the file until the handle is closed, so they cannot
  // read it half written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Fetched before is_link_at, whose own system calls may overwrite the last error.
    const DWORD err = GetLastError();
    if (is_link_at(path)) return link_refused(path);
    return failed("cannot create", path, err);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit length, so large contents go out in pieces of at most 1 GiB: 2.5
    // GiB takes three calls of 1, 1 and 0.5 GiB when each writes in full.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
    DWORD written = 0;
    // Success with nothing written also ends the loop, which would otherwise repeat the same
    // chunk.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD err = GetLastError();
      CloseHandle(file);
      return failed("cannot write", path, err);
    }
    done += written;
  }
  if (!FlushFileBuffers(file)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    return failed("cannot flush", path, err);
  }
  CloseHandle(file);
  return {};
}

}  // namespace

namespace {

// The name the system resolves a path to, through whatever links it holds.
std::optional<std::wstring> final_path(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and is_link_at asks for the parent
  // folder too.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(1024, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  // On success n leaves out the terminating NUL; when the buffer is too small it is the size
  // needed, so n >= out.size() means that out holds no usable name.
  if (n == 0 || n >= out.size()) return std::nullopt;
  out.resize(n);
  return out;
}

}  // namespace

bool is_link_at(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  // Under Wine a Unix symbolic link shows no reparse point: the file it resolves to has
  // another name than the one asked for.
  std::error_code ec;
  // Made absolute so that a bare file name also has a parent folder to resolve.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  const auto file = final_path(absolute);
  const auto folder = final_path(absolute.parent_path());
  // A name that cannot be resolved is reported as no link; the open that follows gives its own
  // error.
  if (!file || !folder) return false;
  // The folder is resolved as well, so a link higher up changes both names alike and is not
  // counted. With the folder at \\?\C:\data, the file a.txt is expected at \\?\C:\data\a.txt; any
  // other result means a link.
  std::wstring expected = *folder;
  if (!expected.empty() && expected.back() != L'\\') expected += L'\\';
  expected += absolute.filename().native();
  // TRUE ignores case: the resolved name may differ in case from the one asked for.
  return CompareStringOrdinal(file->c_str(), static_cast<int>(file->size()), expected.c_str(),
                              static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

Status write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, bytes, CREATE_ALWAYS);
}

Status write_file_new(const std::filesystem::path& path, std::string_view bytes) {
  return write_with(path, bytes, CREATE_NEW);
}

Result<std::string> read_file_no_follow(const std::filesystem::path& path) {
  if (is_link_at(path)) return std::unexpected(link_refused(path).error());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(failed("cannot open", path, GetLastError()).error());
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(file);
      return std::unexpected(failed("cannot read", path, err).error());
    }
    if (got == 0) break;
    out.append(buffer, got);
  }
  CloseHandle(file);
  return out;
}

}  // namespace kestrom
