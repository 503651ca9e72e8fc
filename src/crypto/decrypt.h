// Decrypting a password-protected xlsx package: the compound file's
// EncryptionInfo says how (crypto/encryption_info.h), the password is
// checked against its verifier, and EncryptedPackage becomes the ZIP
// package it holds. Agile encryption (AES in CBC with SHA-1, SHA-256,
// SHA-384 or SHA-512, the package in 4096-byte segments, its HMAC checked
// where the descriptor has one) and standard encryption (AES in ECB with
// SHA-1). Hashes and ciphers are OpenSSL's libcrypto (EVP); a build
// without it (no QUON_HAVE_CRYPTO) still tells an encrypted file from
// another, and answers decrypt_unavailable.
//
// The password is a secret: it is never kept past the call, never part of
// a message, and every copy of it and every key derived from it is wiped
// on every path out. The decryption calls the host only to poll for an
// interrupt while it hashes the password (seconds, where a descriptor asks
// for the most rounds); it runs under a guard whose cleanup wipes every
// secret and frees every libcrypto context however it ends, an interrupt
// included. Its memory is taken from the arena before it starts.
#ifndef QUON_CRYPTO_DECRYPT_H
#define QUON_CRYPTO_DECRYPT_H

#include <cstdint>

#include "cfb/compound_file.h"
#include "crypto/encryption_info.h"
#include "quon.h"

namespace {

// The application's default password: a workbook "encrypted" without one
// opens with it. Published with the format, so it is no secret; the
// caller tries it when the user gives no password.
const char default_password[] = "VelvetSweatshop";

// The two streams' bytes, EncryptionInfo and EncryptedPackage. The
// package's bytes are decrypted in place, and out points into them: its
// length is the size the package declares, with a NUL after it. The
// password is UTF-8; where a byte does not start a well-formed UTF-8
// sequence it is taken as a Latin-1 character, as a password typed in a
// single-byte encoding would be. Returns a decrypt_outcome; *detail names
// what an unsupported or damaged outcome is about.
[[maybe_unused]] int decrypt_streams(part_buffer info_stream, part_buffer package_stream, const char *password,
                                     int64_t password_length, part_buffer *out, int32_t *detail);
// The same once EncryptionInfo is read (decrypt_streams is the two
// steps; the fuzz target lowers the spin count between them).
[[maybe_unused]] int decrypt_with_info(const encryption_info *info, part_buffer package_stream, const char *password,
                                       int64_t password_length, part_buffer *out, int32_t *detail);
// The same for a compound file: decrypt_not_encrypted where it holds
// neither stream. The streams are read into the arena; where the outcome
// is not done the arena is given back as it was.
[[maybe_unused]] int decrypt_package(compound_file *file, const char *password, int64_t password_length,
                                     part_buffer *out, int32_t *detail);
// An outcome in words for the user (never the password).
[[maybe_unused]] const char *decrypt_outcome_text(int outcome, int32_t detail);

}  // namespace

#endif
