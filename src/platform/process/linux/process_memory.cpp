// Linux: /proc for the process list and the region map, process_vm_readv for reads.
#include "platform/process/process_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "common/text/text.h"

namespace kestrom::platform {
namespace {

// Top of a user address space (x86-64 with 4-level paging).
constexpr std::uint64_t kUserTop = 0x7FFFFFFFF000ULL;

std::string proc_path(std::uint32_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string base_name(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

bool is_wine_loader_name(std::string_view name) {
  return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

std::string exe_link_target(std::uint32_t pid) {
  char buf[4096];
  ssize_t n = ::readlink(proc_path(pid, "exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The name a Windows process snapshot would show. comm holds at most 15 bytes, so a
// longer name is taken from argv[0] or the executable; Wine puts the Windows executable's
// path in argv[0] (and its name in comm).
std::string process_name(std::uint32_t pid) {
  std::string comm = read_small_file(proc_path(pid, "comm")).value_or("");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  std::string cmdline = read_small_file(proc_path(pid, "cmdline")).value_or("");
  std::string argv0_base = base_name(std::string_view(cmdline.c_str()));
  std::string exe_base = base_name(exe_link_target(pid));
  if (exe_base.ends_with(" (deleted)")) exe_base.resize(exe_base.size() - 10);

  if (comm.empty()) return !exe_base.empty() ? exe_base : argv0_base;
  if (is_wine_loader_name(comm) && ascii_iends_with(argv0_base, ".exe")) return argv0_base;
  if (comm.size() == 15) {
    if (argv0_base.size() > comm.size() && argv0_base.starts_with(comm)) return argv0_base;
    if (exe_base.size() > comm.size() && exe_base.starts_with(comm)) return exe_base;
  }
  return comm;
}

struct MapLine {
  std::uint64_t start = 0, end = 0;
  bool r = false, w = false, x = false;
  std::uint64_t dev = 0, inode = 0;
  std::string path;
};

std::vector<MapLine> parse_maps(const std::string& text) {
  std::vector<MapLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    MapLine m;
    char perms[8] = {};
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    unsigned int major = 0, minor = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset, &major,
                    &minor, &inode, &consumed) < 7)
      continue;
    m.start = start;
    m.end = end;
    m.r = perms[0] == 'r';
    m.w = perms[1] == 'w';
    m.x = perms[2] == 'x';
    m.dev = (static_cast<std::uint64_t>(major) << 32) | minor;
    m.inode = inode;
    if (consumed > 0 && static_cast<std::size_t>(consumed) <= line.size()) m.path = line.substr(consumed);
    if (m.start >= kUserTop || m.end <= m.start) continue;  // [vsyscall]
    lines.push_back(std::move(m));
  }
  return lines;
}

std::uint32_t protection_of(const MapLine& m) {
  if (m.path == "[vvar]" || m.path == "[vvar_vclock]") return kPageNoAccess;  // not readable from outside
  if (m.x) return m.w ? kPageExecuteReadWrite : (m.r ? kPageExecuteRead : kPageExecute);
  if (m.w) return kPageReadWrite;
  if (m.r) return kPageReadOnly;
  return kPageNoAccess;
}

struct PeImage {
  std::uint64_t base = 0, end = 0;
  std::uint16_t machine = 0;
  bool is_dll = false;
  std::string path;  // file the header page came from (empty for anonymous memory)
};

class LinuxProcess final : public ProcessMemory {
 public:
  LinuxProcess(std::uint32_t pid, int mem_fd) : pid_(pid), mem_fd_(mem_fd) {}
  ~LinuxProcess() override {
    if (mem_fd_ >= 0) ::close(mem_fd_);
  }
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  std::uint32_t pid() const override { return pid_; }

  bool reads_from_any_thread() const override { return true; }

  std::size_t read(std::uint64_t address, void* out, std::size_t length) const override {
    if (length == 0) return 0;
    iovec local{out, length};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), length};
    for (;;) {
      ssize_t n = ::process_vm_readv(static_cast<pid_t>(pid_), &local, 1, &remote, 1, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if ((errno == ENOSYS || errno == EPERM) && mem_fd_ >= 0) break;
      return 0;
    }
    // Kernels without process_vm_readv, or a policy that refuses it: the /proc mem file.
    ssize_t n = ::pread(mem_fd_, out, length, static_cast<off_t>(address));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::optional<MemoryRegion> query(std::uint64_t address) const override {
    if (address >= kUserTop) return std::nullopt;
    std::lock_guard lock(mutex_);
    // A scan queries upward; a query at or below the previous one starts a new walk and
    // gets a fresh map, as does a map older than a moment.
    auto now = std::chrono::steady_clock::now();
    if (!have_map_ || address <= last_query_ || now - map_time_ > std::chrono::milliseconds(250)) {
      if (!refresh_map()) return std::nullopt;
      map_time_ = now;
    }
    last_query_ = address;
    return region_at(address);
  }

  std::optional<bool> is_wow64() const override {
    std::string exe = exe_link_target(pid_);
    std::optional<int> elf_class;
    if (auto header = read_elf_ident()) elf_class = *header;
    if (is_wine_loader_name(base_name(exe))) {
      // A Wine process: its loader may be 64-bit while the game it runs is 32-bit.
      std::lock_guard lock(mutex_);
      if (refresh_map()) {
        map_time_ = std::chrono::steady_clock::now();
        std::string name = text::to_lower(process_name(pid_));
        const PeImage* main_image = nullptr;
        for (const auto& img : images_) {
          if (!img.path.empty() && text::to_lower(base_name(img.path)) == name) {
            main_image = &img;
            break;
          }
        }
        if (!main_image) {
          for (const auto& img : images_) {
            if (!img.is_dll) {
              main_image = &img;
              break;
            }
          }
        }
        if (main_image) {
          if (main_image->machine == 0x014C) return true;
          if (main_image->machine == 0x8664 || main_image->machine == 0xAA64) return false;
        }
      }
    }
    if (!elf_class) return std::nullopt;
    return *elf_class == 1;
  }

 private:
  std::optional<int> read_elf_ident() const {
    int fd = ::open(proc_path(pid_, "exe").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    unsigned char ident[5] = {};
    ssize_t n = ::pread(fd, ident, sizeof ident, 0);
    ::close(fd);
    if (n != 5 || ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return std::nullopt;
    if (ident[4] != 1 && ident[4] != 2) return std::nullopt;
    return static_cast<int>(ident[4]);
  }

  template <class T>
  bool read_value(std::uint64_t address, T& out) const {
    return read(address, &out, sizeof out) == sizeof out;
  }

  // A PE header at the start of a 64 KiB-aligned mapping marks a loaded Windows module.
  std::optional<PeImage> pe_image_at(const MapLine& m) const {
    if (!m.r || (m.start & 0xFFFF) != 0) return std::nullopt;
    std::uint16_t mz = 0;
    std::uint32_t lfanew = 0;
    if (!read_value(m.start, mz) || mz != 0x5A4D) return std::nullopt;
    if (!read_value(m.start + 0x3C, lfanew) || lfanew < 0x40 || lfanew > 0x1000 - 0x200) return std::nullopt;
    std::uint32_t signature = 0;
    std::uint16_t machine = 0, characteristics = 0, magic = 0;
    std::uint32_t size_of_image = 0;
    std::uint64_t pe = m.start + lfanew;
    if (!read_value(pe, signature) || signature != 0x00004550) return std::nullopt;
    if (!read_value(pe + 4, machine) || !read_value(pe + 22, characteristics) || !read_value(pe + 24, magic))
      return std::nullopt;
    if (magic != 0x10B && magic != 0x20B) return std::nullopt;
    if (!read_value(pe + 24 + 56, size_of_image) || size_of_image == 0) return std::nullopt;
    PeImage img;
    img.base = m.start;
    img.end = m.start + ((static_cast<std::uint64_t>(size_of_image) + 0xFFF) & ~0xFFFULL);
    img.machine = machine;
    img.is_dll = (characteristics & 0x2000) != 0;
    img.path = m.inode != 0 ? m.path : std::string();
    return img;
  }

  bool refresh_map() const {
    auto text = read_small_file(proc_path(pid_, "maps"));
    if (!text) return false;
    lines_ = parse_maps(*text);
    if (lines_.empty()) return false;  // an ended process has an empty map
    images_.clear();
    for (const auto& m : lines_) {
      if (!images_.empty() && m.start < images_.back().end) continue;
      if (auto img = pe_image_at(m)) images_.push_back(std::move(*img));
    }
    alloc_base_.assign(lines_.size(), 0);
    type_.assign(lines_.size(), 0);
    std::size_t img_index = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto& m = lines_[i];
      while (img_index < images_.size() && images_[img_index].end <= m.start) ++img_index;
      if (img_index < images_.size() && images_[img_index].base <= m.start) {
        alloc_base_[i] = images_[img_index].base;
        type_[i] = kMemImage;
        continue;
      }
      bool file_backed = m.inode != 0;
      // Consecutive mappings of one file form one allocation, as a module's sections do.
      bool continues = i > 0 && file_backed && lines_[i - 1].end == m.start && lines_[i - 1].inode == m.inode &&
                       lines_[i - 1].dev == m.dev && type_[i - 1] == kMemMapped;
      alloc_base_[i] = continues ? alloc_base_[i - 1] : m.start;
      type_[i] = file_backed ? kMemMapped : kMemPrivate;
    }
    // A file group with executable code is a loaded module (an ELF image).
    for (std::size_t i = 0; i < lines_.size();) {
      std::size_t j = i;
      bool exec = false;
      while (j < lines_.size() && alloc_base_[j] == alloc_base_[i] && type_[j] == type_[i]) {
        exec = exec || lines_[j].x;
        ++j;
      }
      if (type_[i] == kMemMapped && exec)
        for (std::size_t k = i; k < j; ++k) type_[k] = kMemImage;
      i = j;
    }
    have_map_ = true;
    return true;
  }

  std::optional<MemoryRegion> region_at(std::uint64_t address) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), address,
                               [](std::uint64_t a, const MapLine& m) { return a < m.end; });
    MemoryRegion r;
    if (it == lines_.end() || address < it->start) {
      r.base = address & ~0xFFFULL;
      r.size = (it == lines_.end() ? kUserTop : it->start) - r.base;
      r.state = kMemFree;
      r.protect = kPageNoAccess;
      return r;
    }
    std::size_t i = static_cast<std::size_t>(it - lines_.begin());
    const auto& m = lines_[i];
    r.base = m.start;
    r.size = m.end - m.start;
    r.allocation_base = alloc_base_[i];
    r.type = type_[i];
    r.protect = protection_of(m);
    // Wine and ld.so reserve address space as inaccessible anonymous mappings.
    if (!m.r && !m.w && !m.x && m.inode == 0) {
      r.state = kMemReserve;
      r.protect = 0;
    } else {
      r.state = kMemCommit;
    }
    return r;
  }

  std::uint32_t pid_;
  int mem_fd_;
  mutable std::mutex mutex_;
  mutable bool have_map_ = false;
  mutable std::uint64_t last_query_ = 0;
  mutable std::chrono::steady_clock::time_point map_time_{};
  mutable std::vector<MapLine> lines_;
  mutable std::vector<std::uint64_t> alloc_base_;
  mutable std::vector<std::uint32_t> type_;
  mutable std::vector<PeImage> images_;
};

std::uint32_t open_error(int err) {
  return (err == EACCES || err == EPERM) ? kErrorAccessDenied : kErrorInvalidParameter;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> list_processes() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return std::nullopt;
  std::vector<ProcessEntry> out;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFUL) continue;
    auto id = static_cast<std::uint32_t>(pid);
    std::string name = process_name(id);
    if (name.empty()) continue;  // ended while listing
    out.push_back({id, text::utf8_to_utf16(name)});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

std::expected<std::unique_ptr<ProcessMemory>, std::uint32_t> open_process(std::uint32_t pid, std::uint32_t access) {
  if (pid == 0) return std::unexpected(kErrorInvalidParameter);
  struct stat st{};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::unexpected(open_error(errno));
  int mem_fd = -1;
  if (access & kProcessVmRead) {
    mem_fd = ::open(proc_path(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem_fd < 0) return std::unexpected(open_error(errno));
  } else {
    // Querying needs the region map, which has the same guard as reading.
    int fd = ::open(proc_path(pid, "maps").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(open_error(errno));
    ::close(fd);
  }
  return std::unique_ptr<ProcessMemory>(std::make_unique<LinuxProcess>(pid, mem_fd));
}

bool current_process_elevated() { return ::geteuid() == 0; }

}  // namespace kestrom::platform
