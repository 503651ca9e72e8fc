// Decrypting the parts of a password-protected OpenDocument package. Each
// encrypted entry's stored bytes are its DEFLATE data encrypted: the start
// key is the hash of the password (UTF-8) that the manifest names, the key
// is PBKDF2 with HMAC-SHA-1 of the start key with the entry's salt and
// count, and the cipher is AES (CBC, padded; or GCM, its tag after the
// cipher text) or Blowfish (CFB with 64-bit feedback). The checksum of the
// first 1024 decrypted bytes tells a wrong password; where there is none,
// a GCM tag that fails or data that does not inflate does. The decrypted
// bytes inflate to the part, held whole in the arena (bounded by the
// caller's limit and by memory), which part_buffer_source streams as a
// part stream would.
//
// The password is a secret: it is never copied or kept past the call,
// never part of a message, and every key derived from it is wiped on every
// path out. Keys are derived once per call for each distinct salt, count
// and hash (writers may give every entry the same). Hashes and ciphers are
// OpenSSL's libcrypto; a build without it (no QUON_HAVE_CRYPTO) reads the
// manifest all the same and answers decrypt_unavailable. The key
// derivation calls the host only to poll for an interrupt; it runs under a
// guard whose cleanup wipes every secret and frees every libcrypto context
// however it ends. Its memory is taken from the arena before it starts.
#ifndef QUON_CRYPTO_ODF_DECRYPT_H
#define QUON_CRYPTO_ODF_DECRYPT_H

#include <cstdint>

#include "crypto/odf_encryption.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// The package's manifest (META-INF/manifest.xml) read into *out:
// decrypt_done where it lists encrypted entries, decrypt_not_encrypted
// where it lists none or the package has no manifest, decrypt_damaged
// (detail_odf_manifest, or detail_odf_entry where the part cannot be read)
// otherwise.
int read_package_manifest(xlsx_package *package, odf_manifest *out, int32_t *detail);

// One encrypted entry's stored bytes (decrypted in place: they are the
// caller's to spend) decrypted and inflated into *out, a part of the
// manifest's size with a NUL after it, in UTF-8 (a part in UTF-16 is
// transcoded, as extract_part does). A part that would be larger than
// size_limit bytes is decrypt_oversized, before anything is derived. The
// password is UTF-8, password_length bytes; null is decrypt_needs_password.
// Returns a decrypt_outcome; *detail names what an unsupported or damaged
// outcome is about.
[[maybe_unused]] int decrypt_odf_bytes(const odf_entry_crypt *entry, part_buffer stored, const char *password,
                                       int64_t password_length, uint64_t size_limit, part_buffer *out,
                                       int32_t *detail);

// The named parts of a package, each into out[i]: an encrypted one
// decrypted as above, one the manifest does not list as encrypted
// extracted as it is (out[i].bytes null where the package has no such
// part). Keys are derived at most once for the lot. On an outcome other
// than done, *failed is the index of the part it is about and the arena is
// given back as it was.
[[maybe_unused]] int decrypt_odf_parts(xlsx_package *package, const odf_manifest *manifest, const char *const *names,
                                       int32_t count, const char *password, int64_t password_length,
                                       uint64_t size_limit, part_buffer *out, int32_t *failed, int32_t *detail);

// The same for one part.
int decrypt_odf_part(xlsx_package *package, const odf_manifest *manifest, const char *name,
                                      const char *password, int64_t password_length, uint64_t size_limit,
                                      part_buffer *out, int32_t *detail);

}  // namespace

#endif
