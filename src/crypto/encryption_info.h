// The EncryptionInfo stream of a password-protected xlsx package (an OLE2
// compound file holding "EncryptionInfo" and "EncryptedPackage", as
// MS-OFFCRYPTO describes): which method encrypted the package and the
// parameters the password's key is derived with. The stream is hostile
// input: every size it states is checked against what it holds, and
// nothing is allocated beyond what its length justifies. Reading it needs
// no cryptography, so it builds without libcrypto too.
#ifndef QUON_CRYPTO_ENCRYPTION_INFO_H
#define QUON_CRYPTO_ENCRYPTION_INFO_H

#include <cstdint>

#include "quon.h"

namespace {

// How a decryption step ended.
enum decrypt_outcome {
  decrypt_done = 1,
  decrypt_not_encrypted = 0,    // no EncryptionInfo and EncryptedPackage streams
  decrypt_wrong_password = -1,  // the password verifier does not match
  decrypt_unsupported = -2,     // a method or algorithm quon does not decrypt; the detail says which
  decrypt_damaged = -3,         // EncryptionInfo or EncryptedPackage malformed, or sizes that lie
  decrypt_unavailable = -4,     // built without OpenSSL's libcrypto
  decrypt_library_failed = -5,  // libcrypto refused a step (out of memory, an algorithm its providers lack)
  decrypt_needs_password = -6,  // an ODF package: encrypted, and no password given (it has no default one)
  decrypt_oversized = -7,       // an ODF part that decrypts to more than the caller holds whole
};

// What exactly an outcome other than done and wrong password is about;
// decrypt_outcome_text words it.
enum decrypt_detail {
  detail_none = 0,
  // unsupported
  detail_version,           // a version of EncryptionInfo that is neither standard nor agile
  detail_rc4,               // RC4 with CryptoAPI
  detail_extensible,        // extensible encryption (a third-party cryptographic module)
  detail_no_password_key,   // agile, but no key encryptor of the password kind (certificates only)
  detail_cipher,            // a cipher other than AES
  detail_chaining,          // agile chaining other than CBC
  detail_hash,              // a hash other than SHA-1, SHA-256, SHA-384 or SHA-512
  // damaged
  detail_info_short,        // EncryptionInfo ends inside its fixed fields
  detail_header,            // the standard header or verifier contradicts itself
  detail_markup,            // the agile descriptor lacks an element or attribute, or is not well-formed
  detail_base64,            // an agile value that is no base64
  detail_sizes,             // a stated size (salt, key bits, block, hash, value) does not fit its value
  detail_spin_count,        // more hash rounds than the format allows
  detail_one_stream,        // one of EncryptionInfo and EncryptedPackage without the other
  detail_package_size,      // EncryptedPackage is shorter than the size it declares
  detail_integrity,         // the package's HMAC does not match
  detail_stream,            // the compound file could not give a stream's bytes
  // ODF packages (crypto/odf_encryption.h), unsupported
  detail_odf_cipher,           // an algorithm other than AES (CBC, GCM) or Blowfish (CFB)
  detail_odf_no_blowfish,      // Blowfish, which the libcrypto quon was built with lacks
  detail_odf_key_derivation,   // a key derivation other than PBKDF2 (Argon2, say)
  detail_odf_start_key,        // a start key hash other than SHA-1, SHA-256 or SHA-512
  detail_odf_checksum_type,    // a checksum of a kind quon does not know
  detail_odf_openpgp,          // the key is encrypted for OpenPGP keys, not derived from a password
  // ODF packages, damaged
  detail_odf_manifest,         // the manifest is not well-formed, or lacks an element or attribute
  detail_odf_base64,           // a manifest value that is no base64
  detail_odf_sizes,            // an IV, salt, key or checksum of a size its algorithm does not take
  detail_odf_iterations,       // no rounds of key derivation, or more than the bound
  detail_odf_entry,            // an encrypted entry missing from the ZIP package, or unreadable
  detail_odf_cipher_text,      // stored bytes of a length the cipher cannot have made
  detail_odf_part_size,        // a stated size the stored bytes cannot inflate to
  detail_odf_inflate,          // the decrypted bytes are no DEFLATE data, though the checksum holds
  detail_odf_size,             // the decrypted bytes inflate to another size than the stated one
};

// The format's bound on the rounds of hashing a password goes through;
// a larger count is damage, not a reason to hash for hours.
const uint32_t crypt_max_spin_count = 10000000;

// The hashes a key derivation may use; the value is the hash's size in
// bytes, which is also how the decryption picks its digest.
enum crypt_hash { hash_sha1 = 20, hash_sha256 = 32, hash_sha384 = 48, hash_sha512 = 64 };

// Bytes inside the EncryptionInfo stream or decoded into the arena.
struct crypt_bytes {
  const uint8_t *bytes;  // null when absent
  int32_t length;
};

// A cipher with its hash and salt: the package's (agile keyData) or the
// password key encryptor's. Always AES; ECB for standard encryption, CBC
// for agile.
struct crypt_suite {
  int32_t hash;        // a crypt_hash, which is the hash's size in bytes
  int32_t key_bytes;   // AES key: 16, 24 or 32
  int32_t block_size;  // AES block: 16
  crypt_bytes salt;    // saltValue (agile), the verifier's salt (standard)
};

enum encryption_method { method_standard = 1, method_agile = 2 };

// What an EncryptionInfo stream says, once read and checked.
struct encryption_info {
  int32_t method;              // an encryption_method
  crypt_suite package;         // the package's cipher (standard: the only suite)
  crypt_suite password;        // how the password's keys are made (standard: as package)
  uint32_t spin_count;         // rounds of hashing (standard: always 50,000)
  crypt_bytes verifier_input;  // encrypted verifier input (agile) or verifier (standard)
  crypt_bytes verifier_hash;   // its encrypted hash
  crypt_bytes key_value;       // agile: the encrypted package key; standard: absent
  crypt_bytes hmac_key;        // agile data integrity: encrypted HMAC key and value;
  crypt_bytes hmac_value;      // absent where the descriptor has none
};

int read_encryption_info(const uint8_t *bytes, int64_t length, encryption_info *info, int32_t *detail);
int64_t decode_base64(const char *text, int64_t length, uint8_t *out);
// The descriptors' attribute readers, shared with ODF's manifest
// (crypto/odf_encryption.h): a value equal to a literal, a decimal count
// (saturating far above any bound), an attribute of a start tag's
// attribute bytes by name, and a base64 attribute decoded into the arena
// (detail_markup where absent, detail_base64 where no base64).
bool text_is(text_span span, const char *literal);
bool parse_count(text_span span, uint64_t *out);
bool tag_attribute(const char *start, const char *end, const char *name, text_span *out);
int decode_attribute(const char *start, const char *end, const char *name, crypt_bytes *out, int32_t *detail);

}  // namespace

#endif
