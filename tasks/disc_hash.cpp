// The hash pass of the disc check: one sequential read of an image through
// the SHA-1 of the system's libcrypto (OpenSSL), whose assembly uses the
// processor's SHA extensions where it has them. The only file that needs
// libcrypto.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "tasks/disc_image.h"

namespace {

// Per read: large enough that the system call costs nothing beside the
// hash, small enough to stay in the processor's cache between the copy and
// the hash (256 KiB to 1 MiB measure the same here).
constexpr size_t kReadBytes = 1 << 20;

std::string hexDigits(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

ImageHash hashImage(int fd, uint64_t size, const std::function<void(uint64_t)>& progress) {
  ImageHash result;
  // The system's configuration has nothing to say about a hash.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) return result;
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buffer(kReadBytes);
  uint64_t done = 0;
  while (done < size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    const ssize_t n = pread(fd, buffer.data(), wanted, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.failedAt = static_cast<int64_t>(done);
      result.error = errno;
      return result;
    }
    if (n == 0) {
      result.endedEarly = true;
      return result;
    }
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1) return result;
    done += static_cast<uint64_t>(n);
    if (progress) progress(done);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) == 1) result.sha1 = hexDigits(digest, length);
  return result;
}

