// The encryption of a password-protected OpenDocument package, as its
// manifest (META-INF/manifest.xml) describes it: each encrypted file entry
// has an encryption-data element naming its cipher and IV, how the key is
// derived from the password (a start key hashed from it, then PBKDF2 with
// the entry's salt and count) and a checksum of its first decrypted bytes
// that tells a wrong password. The manifest is hostile input: every value
// is checked against what its algorithm takes, and what is kept of it is
// bounded by its length. Reading it needs no cryptography, so it builds
// without libcrypto too.
#ifndef QUON_CRYPTO_ODF_ENCRYPTION_H
#define QUON_CRYPTO_ODF_ENCRYPTION_H

#include <cstdint>

#include "crypto/encryption_info.h"
#include "quon.h"

namespace {

// The ciphers an entry may be encrypted with.
enum odf_cipher {
  odf_aes_cbc = 1,       // AES in CBC, the last block padded (xmlenc's aes128/192/256-cbc)
  odf_aes_gcm = 2,       // AES in GCM, a 16-byte tag after the cipher text (xmlenc11's aes*-gcm)
  odf_blowfish_cfb = 3,  // Blowfish in CFB with 64-bit feedback ("Blowfish CFB"), no padding
};

// The checksum of the first 1024 decrypted (still compressed) bytes; its
// value is the hash's size in bytes.
enum odf_checksum { odf_checksum_none = 0, odf_checksum_sha1 = 20, odf_checksum_sha256 = 32 };

// The most rounds of PBKDF2 an entry may ask for: a writer uses 1,024 to
// 100,000; 10,000,000 cost seconds (100,000 cost about 12 ms per 20 bytes of
// key), and a larger count is damage, not a reason to hash for minutes.
const uint32_t odf_max_iterations = 10000000;

// How one file entry is encrypted, once its encryption-data is read and
// checked. An entry whose encryption-data is damaged or unsupported keeps
// its outcome: decrypting it ends with that outcome, and other entries
// read as they are.
struct odf_entry_crypt {
  const char *path;          // manifest:full-path, entities decoded, NUL-terminated (arena)
  int32_t path_length;
  int32_t outcome;           // decrypt_done where it can be decrypted, else why not
  int32_t detail;            // a decrypt_detail where the outcome is not done
  int64_t size;              // manifest:size, the inflated size; -1 where the manifest does not say
  int32_t cipher;            // an odf_cipher
  int32_t key_bytes;         // the cipher's key: 16, 24, 32 (AES), 1 to 56 (Blowfish)
  crypt_bytes iv;            // 16 (AES-CBC), 12 (AES-GCM), 8 (Blowfish)
  crypt_bytes salt;          // PBKDF2's salt
  uint32_t iterations;       // PBKDF2's count, 1 to odf_max_iterations
  int32_t start_hash;        // a crypt_hash: the password's hash that PBKDF2 takes as its password
  int32_t checksum;          // an odf_checksum
  crypt_bytes checksum_value;  // its value, checksum bytes long
};

// The manifest's encrypted entries, in its order (an entry listed twice
// counts once, as first listed).
struct odf_manifest {
  odf_entry_crypt *entries;  // arena
  int32_t count;
};

int read_odf_manifest(const char *bytes, int64_t length, odf_manifest *out, int32_t *detail);
const odf_entry_crypt *find_odf_entry(const odf_manifest *manifest, const char *path);

}  // namespace

#endif
