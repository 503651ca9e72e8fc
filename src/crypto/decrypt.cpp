#include "crypto/decrypt.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/threads.h"

#if defined(QUON_HAVE_CRYPTO)
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

// The package's plain size: the first 8 bytes of EncryptedPackage
// (StreamSize, MS-OFFCRYPTO 2.3.4.4). The encrypted bytes after it are
// whole AES blocks, so at least the size rounded up to 16 must follow.
// Returns the size, or -1.
int64_t declared_package_size(part_buffer package) {
  if (package.bytes == nullptr || package.length < 8) return -1;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(package.bytes);
  uint64_t size = 0;
  for (int i = 7; i >= 0; i--) size = (size << 8) | p[i];
  const uint64_t room = static_cast<uint64_t>(package.length - 8);
  if (size > room || ((size + 15) & ~static_cast<uint64_t>(15)) > room) return -1;
  return static_cast<int64_t>(size);
}

#if defined(QUON_HAVE_CRYPTO)

// The agile descriptor's block keys (MS-OFFCRYPTO 2.3.4.11 to 2.3.4.14):
// hashed after the spun password into the key for each encrypted value,
// and after keyData's salt into the IV of each data integrity value.
const uint8_t block_verifier_input[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
const uint8_t block_verifier_hash[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
const uint8_t block_key_value[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
const uint8_t block_hmac_key[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
const uint8_t block_hmac_value[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

// Agile packages are encrypted in segments of this many bytes, each with
// an IV of its own.
const int64_t agile_segment = 4096;

// The password's hashing looks at the host this often: a descriptor may
// ask for 10,000,000 rounds, seconds of work, and 100,000 rounds take a
// few hundredths of a second with any of the hashes.
const uint32_t spin_poll_rounds = 100000;

// Everything derived from the password lives here, on the stack of one
// call, and is wiped before it returns.
struct crypt_secrets {
  uint8_t spun[64];         // the password hashed spin_count rounds (Hn)
  uint8_t key[64];          // the key of one encrypted value
  uint8_t package_key[32];  // the key the package is encrypted with
  uint8_t value[64];        // a decrypted verifier hash, HMAC key or HMAC value
  uint8_t hmac_key[64];     // the data integrity HMAC's key
  uint8_t digest[64];       // a hash or HMAC to compare with a decrypted one
};

// The libcrypto state of one decryption: created together, freed together.
struct crypt_state {
  EVP_MD_CTX *hash;            // the digest being computed
  EVP_MD_CTX *password_start;  // the password suite's digest, initialized (copied: faster than a fresh init)
  EVP_CIPHER_CTX *cipher;      // the cipher in use
  const EVP_MD *password_md;   // the password suite's digest
  const EVP_MD *package_md;    // the package suite's digest
  uint8_t *password;           // the password as UTF-16LE (arena memory, wiped)
  int64_t password_bytes;      // its length in bytes
  int64_t password_room;       // the size of its memory
  uint8_t *verifier;           // room for the decrypted verifier input (arena memory, wiped)
  int64_t verifier_room;       // its size
  crypt_secrets secrets;
};

const EVP_MD *digest_of(int32_t hash) {
  switch (hash) {
    case hash_sha1: return EVP_sha1();
    case hash_sha256: return EVP_sha256();
    case hash_sha384: return EVP_sha384();
    case hash_sha512: return EVP_sha512();
    default: return nullptr;
  }
}

const EVP_CIPHER *aes_of(int32_t key_bytes, bool chained) {
  switch (key_bytes) {
    case 16: return chained ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return chained ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return chained ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// The password as UTF-16LE, the form every key derivation hashes. A byte
// that does not start a well-formed UTF-8 sequence (overlong forms and
// surrogates are not well-formed) stands for itself as Latin-1. Out holds
// 2 bytes per input byte, enough: no sequence makes more units than bytes.
int64_t password_utf16(const uint8_t *p, int64_t n, uint8_t *out) {
  int64_t at = 0;
  for (int64_t i = 0; i < n;) {
    uint32_t c = p[i];
    int extra = 0;
    if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    int step = 1;
    if (extra > 0 && n - i > extra) {
      uint32_t v = c & (0x3Fu >> extra);
      int k = 1;
      while (k <= extra && (p[i + k] & 0xC0) == 0x80) v = (v << 6) | (p[i + k++] & 0x3F);
      const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
      if (k > extra && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) c = v, step = extra + 1;
    }
    i += step;
    if (c >= 0x10000) {
      const uint32_t high = 0xD800 + ((c - 0x10000) >> 10), low = 0xDC00 + ((c - 0x10000) & 0x3FF);
      out[at++] = static_cast<uint8_t>(high), out[at++] = static_cast<uint8_t>(high >> 8);
      out[at++] = static_cast<uint8_t>(low), out[at++] = static_cast<uint8_t>(low >> 8);
    } else {
      out[at++] = static_cast<uint8_t>(c), out[at++] = static_cast<uint8_t>(c >> 8);
    }
  }
  return at;
}

// out = H(a + b), with the digest md.
bool hash_two(crypt_state *s, const EVP_MD *md, const uint8_t *a, size_t a_length, const uint8_t *b,
              size_t b_length, uint8_t *out) {
  return EVP_DigestInit_ex(s->hash, md, nullptr) == 1 && EVP_DigestUpdate(s->hash, a, a_length) == 1 &&
         EVP_DigestUpdate(s->hash, b, b_length) == 1 && EVP_DigestFinal_ex(s->hash, out, nullptr) == 1;
}

// Hn: H0 = H(salt + password), then spin_count rounds of
// Hn = H(iterator + Hn-1), iterator a 32-bit little-endian count from 0.
// Between runs of spin_poll_rounds the host may act on an interrupt, which
// unwinds the call: the guard around the decryption wipes and frees what
// it holds.
bool spin_password(crypt_state *s, const encryption_info *info) {
  const crypt_suite &suite = info->password;
  const size_t size = static_cast<size_t>(suite.hash);
  const uint32_t count = info->spin_count;
  uint8_t *h = s->secrets.spun;
  if (!hash_two(s, s->password_md, suite.salt.bytes, static_cast<size_t>(suite.salt.length), s->password,
                static_cast<size_t>(s->password_bytes), h))
    return false;
  uint8_t round[4];
  for (uint32_t i = 0; i < count;) {
    const uint32_t stop = count - i > spin_poll_rounds ? i + spin_poll_rounds : count;
    for (; i < stop; i++) {
      round[0] = static_cast<uint8_t>(i), round[1] = static_cast<uint8_t>(i >> 8);
      round[2] = static_cast<uint8_t>(i >> 16), round[3] = static_cast<uint8_t>(i >> 24);
      if (EVP_MD_CTX_copy_ex(s->hash, s->password_start) != 1 || EVP_DigestUpdate(s->hash, round, 4) != 1 ||
          EVP_DigestUpdate(s->hash, h, size) != 1 || EVP_DigestFinal_ex(s->hash, h, nullptr) != 1)
        return false;
    }
    if (i < count) poll_interrupt();
  }
  return true;
}

// A hash cut or stretched to `size` bytes; stretching appends 0x36 (the
// agile rule for keys and IVs alike).
void fit(const uint8_t *hash, int32_t hash_size, int32_t size, uint8_t *out) {
  for (int32_t i = 0; i < size; i++) out[i] = i < hash_size ? hash[i] : 0x36;
}

// An agile key: Hfinal = H(Hn + blockKey), fitted to the key's size.
bool agile_key(crypt_state *s, const crypt_suite &suite, const uint8_t *block_key, uint8_t *key) {
  uint8_t final_hash[64];
  const bool ok =
      hash_two(s, s->password_md, s->secrets.spun, static_cast<size_t>(suite.hash), block_key, 8, final_hash);
  fit(final_hash, suite.hash, suite.key_bytes, key);
  OPENSSL_cleanse(final_hash, sizeof final_hash);
  return ok;
}

// The standard key (MS-OFFCRYPTO 2.3.4.7): Hfinal = H(Hn + block 0); the
// key is the start of H(0x36 x 64 ^ Hfinal) + H(0x5C x 64 ^ Hfinal).
bool standard_key(crypt_state *s, const crypt_suite &suite, uint8_t *key) {
  const uint8_t block[4] = {0, 0, 0, 0};
  uint8_t final_hash[20], pad[64], derived[40];
  bool ok = hash_two(s, s->password_md, s->secrets.spun, 20, block, 4, final_hash);
  for (int half = 0; half < 2 && ok; half++) {
    std::memset(pad, half == 0 ? 0x36 : 0x5C, sizeof pad);
    for (int i = 0; i < 20; i++) pad[i] ^= final_hash[i];
    ok = hash_two(s, s->password_md, pad, sizeof pad, nullptr, 0, derived + 20 * half);
  }
  std::memcpy(key, derived, static_cast<size_t>(suite.key_bytes));
  OPENSSL_cleanse(final_hash, sizeof final_hash);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(derived, sizeof derived);
  return ok;
}

// Keys the cipher context for AES-CBC (an IV given) or AES-ECB (none),
// padding off: the encrypted values and the package are whole blocks.
bool aes_start(crypt_state *s, int32_t key_bytes, const uint8_t *key, const uint8_t *iv) {
  const EVP_CIPHER *cipher = aes_of(key_bytes, iv != nullptr);
  return cipher != nullptr && EVP_DecryptInit_ex(s->cipher, cipher, nullptr, key, iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(s->cipher, 0) == 1;
}

// Decrypts whole blocks with the keyed context, in place or not.
bool aes_run(crypt_state *s, const uint8_t *in, int64_t length, uint8_t *out) {
  // EVP takes an int length: large runs go a mebibyte at a time.
  for (int64_t done = 0; done < length;) {
    const int piece = static_cast<int>(length - done < (1 << 20) ? length - done : (1 << 20));
    int written = 0;
    if (EVP_DecryptUpdate(s->cipher, out + done, &written, in + done, piece) != 1 || written != piece) return false;
    done += piece;
  }
  return true;
}

bool aes_decrypt(crypt_state *s, int32_t key_bytes, const uint8_t *key, const uint8_t *iv, const uint8_t *in,
                 int64_t length, uint8_t *out) {
  return aes_start(s, key_bytes, key, iv) && aes_run(s, in, length, out);
}

// An IV from a salt or hash, fitted to the block size.
void make_iv(const uint8_t *bytes, int32_t length, int32_t block_size, uint8_t *iv) {
  fit(bytes, length, block_size, iv);
}

int32_t round_up(int32_t n, int32_t block) { return (n + block - 1) / block * block; }

// Standard (MS-OFFCRYPTO 2.3.4.8): the verifier decrypts to a value whose
// SHA-1 the verifier hash decrypts to; the key that does it is the
// package's.
int check_standard(crypt_state *s, const encryption_info *info) {
  crypt_secrets &k = s->secrets;
  if (!standard_key(s, info->package, k.key) ||
      !aes_decrypt(s, info->package.key_bytes, k.key, nullptr, info->verifier_input.bytes, 16, s->verifier) ||
      !aes_decrypt(s, info->package.key_bytes, k.key, nullptr, info->verifier_hash.bytes, 32, k.value) ||
      !hash_two(s, s->password_md, s->verifier, 16, nullptr, 0, k.digest))
    return decrypt_library_failed;
  if (CRYPTO_memcmp(k.digest, k.value, 20) != 0) return decrypt_wrong_password;
  std::memcpy(k.package_key, k.key, static_cast<size_t>(info->package.key_bytes));
  return decrypt_done;
}

// Agile (MS-OFFCRYPTO 2.3.4.13): the verifier input, decrypted, hashes to
// what the verifier hash decrypts to; then the package key is decrypted.
// Each value has its own key; all share the password salt as IV.
int check_agile(crypt_state *s, const encryption_info *info) {
  crypt_secrets &k = s->secrets;
  const crypt_suite &pw = info->password;
  uint8_t iv[16];
  make_iv(pw.salt.bytes, pw.salt.length, pw.block_size, iv);
  const int32_t input_length = round_up(pw.salt.length, pw.block_size);
  const int32_t hash_length = round_up(pw.hash, pw.block_size);
  const int32_t key_length = round_up(info->package.key_bytes, pw.block_size);
  if (!agile_key(s, pw, block_verifier_input, k.key) ||
      !aes_decrypt(s, pw.key_bytes, k.key, iv, info->verifier_input.bytes, input_length, s->verifier) ||
      !hash_two(s, s->password_md, s->verifier, static_cast<size_t>(pw.salt.length), nullptr, 0, k.digest) ||
      !agile_key(s, pw, block_verifier_hash, k.key) ||
      !aes_decrypt(s, pw.key_bytes, k.key, iv, info->verifier_hash.bytes, hash_length, k.value))
    return decrypt_library_failed;
  if (CRYPTO_memcmp(k.digest, k.value, static_cast<size_t>(pw.hash)) != 0) return decrypt_wrong_password;
  if (!agile_key(s, pw, block_key_value, k.key) ||
      !aes_decrypt(s, pw.key_bytes, k.key, iv, info->key_value.bytes, key_length, k.value))
    return decrypt_library_failed;
  std::memcpy(k.package_key, k.value, static_cast<size_t>(info->package.key_bytes));
  return decrypt_done;
}

// Data integrity (MS-OFFCRYPTO 2.3.4.14): the HMAC key and value are
// decrypted with the package key, each with an IV of keyData's salt hashed
// with its block key; the HMAC covers the whole EncryptedPackage stream,
// size field included.
int check_integrity(crypt_state *s, const encryption_info *info, part_buffer package) {
  if (info->hmac_key.bytes == nullptr) return decrypt_done;
  crypt_secrets &k = s->secrets;
  const crypt_suite &pkg = info->package;
  const size_t hash = static_cast<size_t>(pkg.hash);
  const int32_t length = round_up(pkg.hash, pkg.block_size);
  uint8_t salted[64], iv[16];
  unsigned int mac_length = 0;
  if (!hash_two(s, s->package_md, pkg.salt.bytes, static_cast<size_t>(pkg.salt.length), block_hmac_key, 8, salted))
    return decrypt_library_failed;
  make_iv(salted, pkg.hash, pkg.block_size, iv);
  if (!aes_decrypt(s, pkg.key_bytes, k.package_key, iv, info->hmac_key.bytes, length, k.value))
    return decrypt_library_failed;
  std::memcpy(k.hmac_key, k.value, hash);
  if (!hash_two(s, s->package_md, pkg.salt.bytes, static_cast<size_t>(pkg.salt.length), block_hmac_value, 8, salted))
    return decrypt_library_failed;
  make_iv(salted, pkg.hash, pkg.block_size, iv);
  if (!aes_decrypt(s, pkg.key_bytes, k.package_key, iv, info->hmac_value.bytes, length, k.value) ||
      HMAC(s->package_md, k.hmac_key, static_cast<int>(hash), reinterpret_cast<const uint8_t *>(package.bytes),
           static_cast<size_t>(package.length), k.digest, &mac_length) == nullptr ||
      mac_length != hash)
    return decrypt_library_failed;
  return CRYPTO_memcmp(k.digest, k.value, hash) == 0 ? decrypt_done : decrypt_damaged;
}

// The package, in place: standard in one ECB run; agile segment by
// segment, segment i's IV keyData's salt hashed with i (32-bit
// little-endian). The last segment is the rest, rounded up to whole blocks.
bool decrypt_in_place(crypt_state *s, const encryption_info *info, uint8_t *data, int64_t size) {
  const crypt_suite &pkg = info->package;
  const int64_t length = (size + 15) & ~static_cast<int64_t>(15);
  if (info->method == method_standard)
    return aes_decrypt(s, pkg.key_bytes, s->secrets.package_key, nullptr, data, length, data);
  uint8_t salted[64], iv[16];
  for (int64_t at = 0, segment = 0; at < length; at += agile_segment, segment++) {
    const uint8_t index[4] = {static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8),
                              static_cast<uint8_t>(segment >> 16), static_cast<uint8_t>(segment >> 24)};
    const int64_t piece = length - at < agile_segment ? length - at : agile_segment;
    if (!hash_two(s, s->package_md, pkg.salt.bytes, static_cast<size_t>(pkg.salt.length), index, 4, salted))
      return false;
    make_iv(salted, pkg.hash, pkg.block_size, iv);
    // Keyed once; each later segment only sets its IV, which keeps the
    // key schedule.
    const bool keyed = segment == 0 ? aes_start(s, pkg.key_bytes, s->secrets.package_key, iv)
                                    : EVP_DecryptInit_ex(s->cipher, nullptr, nullptr, nullptr, iv) == 1;
    if (!keyed || !aes_run(s, data + at, piece, data + at)) return false;
  }
  return true;
}

// One decryption's inputs and outcome, for the guard it runs under.
struct decryption_step {
  crypt_state *state;          // its libcrypto state and secrets, in the caller's frame
  const encryption_info *info;
  const char *password;        // UTF-8 (or Latin-1 bytes), password_length bytes
  int64_t password_length;
  part_buffer package;         // the EncryptedPackage stream, decrypted in place
  int64_t size;                // the package's declared size
  int32_t *detail;             // out: what a damaged outcome is about
  int outcome;                 // out: a decrypt_outcome
};

// Everything that touches the password. It calls the host only to poll for
// an interrupt while the password is hashed; its memory was taken before.
void decrypt_with_password(void *data) {
  decryption_step *step = static_cast<decryption_step *>(data);
  crypt_state *s = step->state;
  const encryption_info *info = step->info;
  s->hash = EVP_MD_CTX_new();
  s->password_start = EVP_MD_CTX_new();
  s->cipher = EVP_CIPHER_CTX_new();
  s->password_md = digest_of(info->password.hash);
  s->package_md = digest_of(info->package.hash);
  int outcome = decrypt_library_failed;
  if (s->hash != nullptr && s->password_start != nullptr && s->cipher != nullptr && s->password_md != nullptr &&
      s->package_md != nullptr && EVP_DigestInit_ex(s->password_start, s->password_md, nullptr) == 1) {
    s->password_bytes =
        password_utf16(reinterpret_cast<const uint8_t *>(step->password), step->password_length, s->password);
    if (spin_password(s, info))
      outcome = info->method == method_standard ? check_standard(s, info) : check_agile(s, info);
    if (outcome == decrypt_done) {
      outcome = check_integrity(s, info, step->package);
      if (outcome == decrypt_damaged) *step->detail = detail_integrity;
    }
    if (outcome == decrypt_done &&
        !decrypt_in_place(s, info, reinterpret_cast<uint8_t *>(step->package.bytes) + 8, step->size))
      outcome = decrypt_library_failed;
  }
  step->outcome = outcome;
}

// Every secret wiped and every context freed, whether the decryption
// returned or an interrupt is unwinding through it. The state lives in a
// frame outside the guard, which the unwinding has not left yet.
void end_decryption(void *data, bool) {
  crypt_state *s = static_cast<crypt_state *>(data);
  OPENSSL_cleanse(&s->secrets, sizeof s->secrets);
  OPENSSL_cleanse(s->password, static_cast<size_t>(s->password_room));
  OPENSSL_cleanse(s->verifier, static_cast<size_t>(s->verifier_room));
  EVP_MD_CTX_free(s->hash);
  EVP_MD_CTX_free(s->password_start);
  EVP_CIPHER_CTX_free(s->cipher);
  s->hash = s->password_start = nullptr;
  s->cipher = nullptr;
}

#endif

int decrypt_with_info(const encryption_info *info, part_buffer package_stream, const char *password,
                      int64_t password_length, part_buffer *out, int32_t *detail) {
  out->bytes = nullptr;
  out->length = 0;
  *detail = detail_none;
  const int64_t size = declared_package_size(package_stream);
  if (size < 0) return *detail = detail_package_size, decrypt_damaged;
  if (password == nullptr || password_length < 0) password_length = 0;
#if defined(QUON_HAVE_CRYPTO)
  // The arena is asked for its memory here, where no secret exists yet: an
  // exhausted arena ends the call, which must not happen with a secret or a
  // libcrypto context alive outside a guard.
  crypt_state state;
  std::memset(&state, 0, sizeof state);
  state.verifier_room = round_up(info->password.salt.length, info->password.block_size);
  state.verifier = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(state.verifier_room)));
  state.password_room = 2 * password_length + 2;
  state.password = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(state.password_room)));
  decryption_step step = {&state, info, password, password_length, package_stream, size, detail, decrypt_library_failed};
  host_guard(decrypt_with_password, &step, end_decryption, &state);
  const int outcome = step.outcome;
  if (outcome != decrypt_done) return outcome;
  out->bytes = package_stream.bytes + 8;
  out->length = size;
  out->bytes[size] = '\0';
  return decrypt_done;
#else
  (void)info;
  (void)password;
  return decrypt_unavailable;
#endif
}

int decrypt_streams(part_buffer info_stream, part_buffer package_stream, const char *password,
                    int64_t password_length, part_buffer *out, int32_t *detail) {
  out->bytes = nullptr;
  out->length = 0;
  encryption_info info;
  const int outcome = read_encryption_info(reinterpret_cast<const uint8_t *>(info_stream.bytes), info_stream.length,
                                           &info, detail);
  if (outcome != decrypt_done) return outcome;
  return decrypt_with_info(&info, package_stream, password, password_length, out, detail);
}

int decrypt_package(compound_file *file, const char *password, int64_t password_length, part_buffer *out,
                    int32_t *detail) {
  out->bytes = nullptr;
  out->length = 0;
  *detail = detail_none;
  int32_t info_index = -1, package_index = -1;
  const bool has_info = cfb_find_stream(file, "EncryptionInfo", &info_index) == cfb_done;
  const bool has_package = cfb_find_stream(file, "EncryptedPackage", &package_index) == cfb_done;
  if (!has_info && !has_package) return decrypt_not_encrypted;
  if (!has_info || !has_package) return *detail = detail_one_stream, decrypt_damaged;
  const arena_mark before = arena_position();
  part_buffer info_stream, package_stream;
  int outcome = decrypt_damaged;
  if (cfb_read_stream(file, info_index, &info_stream) != cfb_done ||
      cfb_read_stream(file, package_index, &package_stream) != cfb_done) {
    *detail = detail_stream;
  } else {
    outcome = decrypt_streams(info_stream, package_stream, password, password_length, out, detail);
  }
  if (outcome != decrypt_done) arena_rewind(before);
  return outcome;
}

const char *decrypt_outcome_text(int outcome, int32_t detail) {
  switch (detail) {
    case detail_version: return "its encryption is of a version quon does not know";
    case detail_rc4: return "it is encrypted with RC4 (CryptoAPI), which quon does not decrypt";
    case detail_extensible:
      return "it is encrypted by a third-party module (extensible encryption), which quon does not decrypt";
    case detail_no_password_key: return "its key is encrypted for a certificate, not a password";
    case detail_cipher: return "it is encrypted with a cipher other than AES, which quon does not decrypt";
    case detail_chaining: return "it is encrypted with a cipher chaining other than CBC, which quon does not decrypt";
    case detail_hash:
      return "its key is derived with a hash other than SHA-1, SHA-256, SHA-384 or SHA-512, which quon does not "
             "support";
    case detail_info_short: return "its encryption information is cut short";
    case detail_header: return "its encryption header is damaged";
    case detail_markup: return "its encryption descriptor is damaged (an element or attribute is missing or malformed)";
    case detail_base64: return "its encryption descriptor holds a value that is not base64";
    case detail_sizes: return "its encryption descriptor states sizes that do not fit its values";
    case detail_spin_count: return "its encryption descriptor asks for more than 10,000,000 rounds of hashing";
    case detail_one_stream: return "it has one of the EncryptionInfo and EncryptedPackage streams without the other";
    case detail_package_size: return "its encrypted package is shorter than the size it declares";
    case detail_integrity: return "its encrypted package fails its integrity check (HMAC)";
    case detail_stream: return "a stream of its compound file is damaged";
    case detail_odf_cipher:
      return "it is encrypted with an algorithm other than AES (CBC or GCM) or Blowfish (CFB), which quon does not "
             "decrypt";
    case detail_odf_no_blowfish:
      return "it is encrypted with Blowfish, which the OpenSSL libcrypto quon was built with does not provide";
    case detail_odf_key_derivation:
      return "its key is derived with a function other than PBKDF2 (such as Argon2), which quon does not support";
    case detail_odf_start_key:
      return "its password is hashed with a hash other than SHA-1, SHA-256 or SHA-512, which quon does not support";
    case detail_odf_checksum_type: return "its password check (checksum) is of a kind quon does not know";
    case detail_odf_openpgp: return "it is encrypted for OpenPGP keys, not with a password, which quon does not decrypt";
    case detail_odf_manifest:
      return "its manifest (META-INF/manifest.xml) is damaged (an element or attribute is missing or malformed)";
    case detail_odf_base64: return "its manifest holds an encryption value that is not base64";
    case detail_odf_sizes:
      return "its manifest states an initialisation vector, salt, key or checksum of a size its algorithm does not "
             "take";
    case detail_odf_iterations: return "its manifest asks for no rounds or more than 10,000,000 rounds of key derivation";
    case detail_odf_entry: return "a part of its package that is encrypted is missing or cannot be read";
    case detail_odf_cipher_text: return "an encrypted part is of a length its cipher cannot have written";
    case detail_odf_part_size: return "its manifest states a size for an encrypted part that its bytes cannot hold";
    case detail_odf_inflate: return "an encrypted part, decrypted, is not compressed data: the package is damaged";
    case detail_odf_size: return "an encrypted part, decrypted, is not of the size its manifest states";
    default: break;
  }
  switch (outcome) {
    case decrypt_done: return "decrypted";
    case decrypt_not_encrypted: return "it is not an encrypted package";
    case decrypt_wrong_password: return "the password is not the workbook's";
    case decrypt_unsupported: return "its encryption is of a kind quon does not decrypt";
    case decrypt_damaged: return "its encryption information is damaged";
    case decrypt_unavailable: return "quon was built without OpenSSL's libcrypto, which decrypting needs";
    case decrypt_library_failed: return "OpenSSL's libcrypto could not carry out a step of the decryption";
    case decrypt_needs_password: return "it is encrypted, and a password is needed to read it";
    case decrypt_oversized: return "an encrypted part decrypts to more than quon holds in memory at once";
    default: return "unknown outcome";
  }
}

}  // namespace
