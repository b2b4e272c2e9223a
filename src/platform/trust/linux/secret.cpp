/*
 * Encrypts a user's secrets with libsodium's secretbox under a random key stored in a file in the
 * user's configuration folder. Both public functions get the key through get_key, which starts the
 * library, finds the folder and loads the file; only protecting may create it. The output is the
 * nonce, then the MAC and the encrypted bytes, and unprotecting relies on that same layout. If the
 * key file is lost, data protected earlier cannot be read again.
 */
#include "platform/trust/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/files/paths.h"
#include "kestrom/program_names.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;

// Wiped when it goes out of scope.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // sodium_memzero rather than memset, because a compiler may drop a plain memset on an object
  // that is about to die.
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Starts libsodium once, even when several threads arrive together; a failure is remembered and
// not retried. sodium_init returns 1 when the library was already running, which counts as
// success.
bool sodium_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

std::string os_text(int err) { return std::string(std::strerror(err)); }

std::optional<fs::path> key_dir() {
  auto base = user_config_dir();
  if (!base) return std::nullopt;
  return *base / names::kProductId;
}

// Creates each missing folder of `dir` with owner-only access.
bool make_private_dirs(const fs::path& dir) {
  // Walks from the root down, so for /home/u/.config it tries /, /home, /home/u and so on. Folders
  // that already exist give EEXIST and keep the mode they have.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST is also what mkdir gives for an existing plain file, so the last step confirms that the
  // path is a folder.
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops because read may return fewer bytes than asked for. Reaching the end of the file before
// `size` bytes is a failure, not a short result.
bool read_all(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// `missing` is kept apart from `failed` because only a missing file lets get_key create a key; a
// file that was refused is never replaced.
enum class LoadOutcome { loaded, missing, failed };

// The key file must be a regular file of the right size that only its owner (this user)
// can read or write; anything else is refused rather than trusted.
LoadOutcome load_key(const fs::path& file, Key& key, Error& error) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The checks
  // below use fstat on this descriptor, so they describe the very file that is then read, even if
  // the path changes meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return LoadOutcome::missing;
    error = Error("cannot open the secret key file: " + os_text(err), err);
    return LoadOutcome::failed;
  }
  struct stat st {};
  LoadOutcome outcome = LoadOutcome::failed;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    error = Error("cannot inspect the secret key file: " + os_text(err), err);
  } else if (!S_ISREG(st.st_mode)) {
    error = Error("the secret key file is not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    error = Error("the secret key file belongs to another user");
  } else if ((st.st_mode & 077) != 0) {
    error = Error("the secret key file is accessible to other users");
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    error = Error("the secret key file has the wrong size");
  } else if (!read_all(fd, key.bytes.data(), key.bytes.size())) {
    error = Error("cannot read the secret key file");
  } else {
    outcome = LoadOutcome::loaded;
  }
  ::close(fd);
  return outcome;
}

// The key is written whole to a private temporary file and then linked in place: a
// process reading it never sees a short file, and of two that create it at once only
// one wins (link does not replace).
Status create_key(const fs::path& dir, const fs::path& file, Key& key) {
  if (!make_private_dirs(dir)) {
    const int err = errno;
    return fail("cannot create the folder of the secret key file: " + os_text(err), err);
  }
  unsigned char tag[8];
  randombytes_buf(tag, sizeof(tag));
  std::string temp_name = "secret.key.";
  // Each random byte adds one hex digit taken from its low four bits, so 0xA7 adds "7" and the
  // eight bytes make eight digits.
  for (unsigned char b : tag) temp_name += "0123456789abcdef"[b & 0xF];
  temp_name += ".tmp";
  const fs::path temp = dir / temp_name;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    return fail("cannot create the secret key file: " + os_text(err), err);
  }
  randombytes_buf(key.bytes.data(), key.bytes.size());
  // fsync comes before the link, so the final name is not given to a key whose bytes failed to
  // reach the disk.
  const bool written = write_all(fd, key.bytes.data(), key.bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  int err = 0;
  if (!written) {
    err = EIO;
  } else if (::link(temp.c_str(), file.c_str()) != 0) {
    // EEXIST here means that the key file already exists; get_key looks for this code to tell a
    // lost race from a real failure.
    err = errno;
  }
  ::unlink(temp.c_str());
  if (err != 0) return fail("cannot create the secret key file: " + os_text(err), err);
  return {};
}

// The user's key; created on first use when `create` is set.
Status get_key(Key& key, bool create) {
  if (!sodium_ready()) return fail("the cryptography library cannot be started");
  auto dir = key_dir();
  if (!dir) return fail("no configuration folder for the secret key (HOME is not set)");
  const fs::path file = *dir / "secret.key";
  Error error;
  switch (load_key(file, key, error)) {
    case LoadOutcome::loaded: return {};
    case LoadOutcome::failed: return std::unexpected(error);
    case LoadOutcome::missing: break;
  }
  // A new key could not open data protected with an earlier one, so reading stops here instead of
  // creating a key.
  if (!create) return fail("there is no secret key to read the protected data with");
  // When the link fails, `key` still holds the random bytes that create_key made. They must not be
  // used, and the second load_key overwrites them with the key on disk.
  if (auto made = create_key(*dir, file, key); !made) {
    // Another process may have created it at the same moment: use that one.
    if (made.error().code == EEXIST && load_key(file, key, error) == LoadOutcome::loaded) return {};
    return made;
  }
  return {};
}

}  // namespace

Result<std::string> protect_secret(std::string_view plain) {
  Key key;
  if (auto got = get_key(key, true); !got) return std::unexpected(got.error());
  // With a 24-byte nonce and a 16-byte MAC, a 10-byte secret becomes 50 bytes.
  std::string out(kNonceSize + kMacSize + plain.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  // A fresh nonce for each call, since the key stays the same and secretbox must not see one nonce
  // twice under one key. It is not secret and is stored in front.
  randombytes_buf(bytes, kNonceSize);
  if (crypto_secretbox_easy(bytes + kNonceSize, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                            bytes, key.bytes.data()) != 0) {
    return fail("cannot protect the secret");
  }
  return out;
}

Result<std::string> unprotect_secret(std::string_view protected_bytes) {
  // Anything shorter would make the size subtraction below wrap around. Exactly nonce plus MAC is
  // accepted and stands for an empty secret.
  if (protected_bytes.size() < kNonceSize + kMacSize) return fail("the protected data is incomplete");
  Key key;
  if (auto got = get_key(key, false); !got) return std::unexpected(got.error());
  const auto* bytes = reinterpret_cast<const unsigned char*>(protected_bytes.data());
  std::string plain(protected_bytes.size() - kNonceSize - kMacSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes + kNonceSize,
                                 protected_bytes.size() - kNonceSize, bytes, key.bytes.data()) != 0) {
    return fail("the protected data cannot be read (damaged, or protected with another key)");
  }
  return plain;
}

}  // namespace kestrom::platform
