// Runs the updater's check of a downloaded image on a file:
//   update_probe check FILE --key HEX --running-version V --running-build-ts N
// Exit 0: accepted; 1: refused (the reason on stdout); 2: FILE cannot be read (or the
// command line is wrong, told on stderr).
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "common/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "updater/signed_image.h"

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr, "update_probe: %s\nusage: update_probe check FILE --key HEX --running-version V --running-build-ts N\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrom;
  const auto args = platform::command_line_arguments(argc, argv);
  if (args.size() < 3 || args[1] != "check") return usage("expected the command check and a file");
  const std::string file = args[2];
  std::optional<updater::PublicKey> key;
  std::optional<std::string> version;
  std::optional<std::uint64_t> build_ts;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) return usage("missing value of " + option);
    const std::string& value = args[++i];
    if (option == "--key") {
      key = updater::parse_public_key_hex(value);
      if (!key) return usage("--key needs 64 hexadecimal digits");
    } else if (option == "--running-version") {
      version = value;
    } else if (option == "--running-build-ts") {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size()) return usage("--running-build-ts needs a number");
      build_ts = n;
    } else {
      return usage("unknown option " + option);
    }
  }
  if (!key || !version || !build_ts) return usage("--key, --running-version and --running-build-ts are required");

  // A folder, a device that gives no bytes or an unreadable file is "cannot read", never an
  // image without a trailer.
  Result<std::string> read = read_file(platform::path_from_utf8(file));
  if (!read) {
    std::printf("cannot read %s\n", file.c_str());
    return 2;
  }
  const std::string image = std::move(*read);
  const kestrom::Status checked = updater::check_downloaded_image(image, *key, *version, *build_ts);
  if (!checked) {
    std::printf("refused: %s\n", checked.error().message.c_str());
    return 1;
  }
  std::printf("accepted\n");
  return 0;
}
