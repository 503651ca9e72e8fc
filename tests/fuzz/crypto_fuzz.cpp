// The decryption over arbitrary streams: the input's first four bytes
// (little-endian) give the length of the EncryptionInfo stream that
// follows them, and the rest is the EncryptedPackage stream. A fixed
// password is tried. The spin count is lowered to 16 rounds between
// reading EncryptionInfo and deriving keys, so that a run stays fast; the
// seeds (written by the native test's DISABLED_WriteFuzzSeeds) use fewer,
// so they pass the password check and reach the integrity check and the
// package. Every outcome is a decrypt_outcome with a detail where it
// needs one; a decrypted package is the size it declares, inside the
// package stream, NUL-terminated; nothing is asked of the arena beyond
// what the input justifies (an exhausted arena aborts).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

namespace {

const char fuzz_password[] = "pw";
const uint32_t fuzz_spin_limit = 16;

bool has_detail(int outcome, int32_t detail) {
  if (outcome == decrypt_unsupported || outcome == decrypt_damaged) return detail != detail_none;
  return detail == detail_none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  if (size < 4) return 0;
  const uint32_t claimed = read_le32(data);
  const size_t info_length = claimed < size - 4 ? claimed : size - 4;
  const size_t package_length = size - 4 - info_length;
  // Each stream in a buffer of its own with a NUL after it, as the
  // compound-file reader gives them, so ASan sees any read past either.
  char *info_bytes = static_cast<char *>(arena_alloc(info_length + 1));
  char *package_bytes = static_cast<char *>(arena_alloc(package_length + 1));
  if (info_length > 0) std::memcpy(info_bytes, data + 4, info_length);
  if (package_length > 0) std::memcpy(package_bytes, data + 4 + info_length, package_length);
  info_bytes[info_length] = '\0';
  package_bytes[package_length] = '\0';

  encryption_info info;
  int32_t detail = -1;
  const int read = read_encryption_info(reinterpret_cast<const uint8_t *>(info_bytes),
                                        static_cast<int64_t>(info_length), &info, &detail);
  if (read != decrypt_done && read != decrypt_unsupported && read != decrypt_damaged) std::abort();
  if (!has_detail(read, detail) || decrypt_outcome_text(read, detail) == nullptr) std::abort();
  if (read != decrypt_done) return 0;
  if (info.spin_count > crypt_max_spin_count) std::abort();
  if (info.spin_count > fuzz_spin_limit) info.spin_count = fuzz_spin_limit;

  part_buffer package = {package_bytes, static_cast<int64_t>(package_length)};
  part_buffer out;
  const int outcome = decrypt_with_info(&info, package, fuzz_password, 2, &out, &detail);
  if (outcome < decrypt_library_failed || outcome > decrypt_done || outcome == decrypt_not_encrypted) std::abort();
  if (outcome == decrypt_library_failed || !has_detail(outcome, detail)) std::abort();
  if (outcome != decrypt_done) {
    if (out.bytes != nullptr) std::abort();
    return 0;
  }
  uint64_t declared = 0;
  for (int i = 7; i >= 0; i--) declared = (declared << 8) | static_cast<uint8_t>(package_bytes[i]);
  if (out.bytes != package_bytes + 8 || static_cast<uint64_t>(out.length) != declared ||
      out.length > package.length - 8 || out.bytes[out.length] != '\0')
    std::abort();
  return 0;
}
