#include "platform/process/process.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/text/text.h"

namespace kestrom::platform {

void prepare_process() {}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  out.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg(argv[i]);
    // Decoding maps every bad byte sequence to U+FFFD.
    out.push_back(text::is_valid_utf8(arg) ? std::string(arg) : text::encode_utf8(text::decode_utf8(arg)));
  }
  return out;
}

bool raise_current_thread_priority() {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -1) == 0;
}

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so no character is split.
  std::size_t len = name.size() < 15 ? name.size() : 15;
  if (len < name.size()) {
    while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) --len;
  }
  std::string cut(name.substr(0, len));
  if (auto nul = cut.find('\0'); nul != std::string::npos) cut.resize(nul);
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace kestrom::platform
