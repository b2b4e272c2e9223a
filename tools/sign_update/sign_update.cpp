// Release signing of an update executable:
//   sign_update KEYFILE EXE      appends the signed trailer to EXE and prints the file's
//                                SHA-256 and the signature for the update description
//   sign_update --new-key KEYFILE  writes a new secret key (hexadecimal seed, owner-only)
//                                and prints its public key (the build setting
//                                KESTROM_UPDATE_PUBLIC_KEY)
// KEYFILE holds the 32-byte seed or the 64-byte secret key as hexadecimal text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/trust/sha256.h"
#include "updater/signed_image.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrom;

// An empty file comes back as an empty string, not as nullopt: inserting no characters marks only
// out as failed, and the check looks at in.
std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// Takes any container or view with data() and size(). The size is used as a byte count, so the
// elements must be one byte wide.
std::string hex(const auto& bytes) {
  return updater::hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An existing key file stops the run before a pair is made, because overwriting it would lose the
// old secret key for good.
int new_key(const fs::path& keyfile) {
  std::error_code ec;
  if (fs::exists(keyfile, ec)) {
    std::fprintf(stderr, "sign_update: %s exists; not replaced\n", platform::path_to_utf8(keyfile).c_str());
    return 1;
  }
  const auto [pk, sk] = updater::make_signing_key_pair();
  {
    std::ofstream out(keyfile, std::ios::binary);
    if (!out) {
      std::fprintf(stderr, "sign_update: cannot write %s\n", platform::path_to_utf8(keyfile).c_str());
      return 1;
    }
    // The mode is set while the file is still empty, ahead of the write that puts the seed into
    // it.
    fs::permissions(keyfile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    // Only the first 32 of the secret key's 64 bytes are stored, which gives 64 hexadecimal
    // digits. main passes the file's text on untrimmed, so secret_key_from_hex has to accept the
    // newline too.
    out << hex(std::string_view(reinterpret_cast<const char*>(sk.data()), 32)) << "\n";
    if (!out.flush()) return 1;
  }
  std::printf("%s\n", hex(pk).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = platform::command_line_arguments(argc, argv);
  // Both forms have three arguments, so this one must be tested first; otherwise "--new-key" would
  // be taken for the name of a key file.
  if (args.size() == 3 && args[1] == "--new-key") return new_key(platform::path_from_utf8(args[2]));
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: sign_update KEYFILE EXE | sign_update --new-key KEYFILE\n");
    return 2;
  }
  const fs::path keyfile = platform::path_from_utf8(args[1]);
  const fs::path exe = platform::path_from_utf8(args[2]);
  const auto key_text = read_all(keyfile);
  if (!key_text) {
    std::fprintf(stderr, "sign_update: cannot read the key file\n");
    return 2;
  }
  const auto secret = updater::secret_key_from_hex(*key_text);
  if (!secret) {
    std::fprintf(stderr, "sign_update: the key file holds no secret key (64 or 128 hexadecimal digits)\n");
    return 2;
  }
  const auto image = read_all(exe);
  if (!image) {
    std::fprintf(stderr, "sign_update: cannot read %s\n", args[2].c_str());
    return 2;
  }
  // Checked against the public half of the same secret, so running the command twice does not
  // append a second trailer.
  if (updater::verify_signed_trailer(*image, updater::public_key_of(*secret))) {
    std::fprintf(stderr, "sign_update: %s is already signed with this key\n", args[2].c_str());
    return 1;
  }
  const std::string trailer = updater::make_signed_trailer(*image, *secret);
  {
    // Append mode keeps the executable's bytes and writes behind them; a plain output stream would
    // truncate the file first. The explicit flush brings a late write error to light before
    // success is printed.
    std::ofstream out(exe, std::ios::binary | std::ios::app);
    if (!out || !out.write(trailer.data(), static_cast<std::streamsize>(trailer.size())) || !out.flush()) {
      std::fprintf(stderr, "sign_update: cannot write %s\n", args[2].c_str());
      return 1;
    }
  }
  platform::Sha256 digest;
  // Image and trailer are hashed one after the other, which equals the hash of the finished file
  // without reading it again.
  digest.update({reinterpret_cast<const std::uint8_t*>(image->data()), image->size()});
  digest.update({reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size()});
  std::printf("checksum_sha256 %s\n", hex(digest.finish()).c_str());
  // 128 hexadecimal digits are the 64 bytes of an Ed25519 signature. The offset 12 depends on the
  // layout make_signed_trailer produces, so the two must change together.
  std::printf("signature_ed25519 %s\n", trailer.substr(12, 128).c_str());
  std::printf("public_key %s\n", hex(updater::public_key_of(*secret)).c_str());
  return 0;
}
