#include "crypto/encryption_info.h"

#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"
#include "xlsx/markup/scan.h"

namespace {

// EncryptionHeader.Flags (MS-OFFCRYPTO 2.3.1): the package is encrypted
// through CryptoAPI, by an external (extensible) module, with AES.
const uint32_t flag_crypto_api = 0x04;
const uint32_t flag_external = 0x10;
const uint32_t flag_aes = 0x20;

// EncryptionHeader.AlgID and AlgIDHash values.
const uint32_t alg_rc4 = 0x6801;
const uint32_t alg_aes128 = 0x660E;
const uint32_t alg_aes192 = 0x660F;
const uint32_t alg_aes256 = 0x6610;
const uint32_t alg_sha1 = 0x8004;

// Standard encryption always hashes the password this many rounds.
const uint32_t standard_spin_count = 50000;

// The agile key encryptor that holds the package key under the password
// (the other kind holds it under a certificate).
const char password_encryptor_uri[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// Agile salts are 1 to 65,536 bytes; a hash is at most SHA-512's 64.
const int64_t max_salt_size = 65536;

bool text_is(text_span span, const char *literal) {
  const size_t n = std::strlen(literal);
  return span.len >= 0 && static_cast<size_t>(span.len) == n && std::memcmp(span.ptr, literal, n) == 0;
}

// A decimal attribute value; digits only. Saturates far above any bound
// checked against it, so a long run of digits is just "too large".
bool parse_count(text_span span, uint64_t *out) {
  if (span.len <= 0) return false;
  uint64_t value = 0;
  for (int32_t i = 0; i < span.len; i++) {
    const char c = span.ptr[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > (1ull << 40)) value = 1ull << 40;
  }
  *out = value;
  return true;
}

// The value of the attribute with this name in a start tag's attribute
// bytes [start, end), as written (no entity is decoded: none of the
// attributes read here can hold one). False where it is absent.
bool tag_attribute(const char *start, const char *end, const char *name, text_span *out) {
  xml_attribute attribute;
  for (const char *p = start; p != nullptr && (p = next_attribute(p, end, &attribute)) != nullptr;) {
    if (text_is(attribute.name, name)) {
      *out = attribute.value;
      return true;
    }
  }
  return false;
}

// Sextet of a base64 character (RFC 4648's alphabet), or -1.
int base64_sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 into out, which holds at least length / 4 * 3 + 3 bytes;
// returns the bytes written, or -1 where the text is no base64. White
// space between characters is passed over; "=" padding may end the text
// and nothing but white space may follow it; a final group without its
// padding is taken as if padded, but a lone character is no group.
int64_t decode_base64(const char *text, int64_t length, uint8_t *out) {
  int64_t written = 0;
  uint32_t group = 0;
  int in_group = 0;
  int padding = 0;
  for (int64_t i = 0; i < length; i++) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      if (in_group < 2 || in_group + padding >= 4) return -1;
      padding++;
      continue;
    }
    const int sextet = base64_sextet(c);
    if (sextet < 0 || padding > 0) return -1;
    group = (group << 6) | static_cast<uint32_t>(sextet);
    if (++in_group == 4) {
      out[written++] = static_cast<uint8_t>(group >> 16);
      out[written++] = static_cast<uint8_t>(group >> 8);
      out[written++] = static_cast<uint8_t>(group);
      group = 0;
      in_group = 0;
    }
  }
  if (in_group == 1) return -1;
  if (in_group == 2) {
    out[written++] = static_cast<uint8_t>(group >> 4);
  } else if (in_group == 3) {
    out[written++] = static_cast<uint8_t>(group >> 10);
    out[written++] = static_cast<uint8_t>(group >> 2);
  }
  return written;
}

// An attribute's base64 value decoded into the arena; a value decodes to
// at most three quarters of its text, so the allocation is bounded by the
// stream. Returns a decrypt_outcome.
int decode_attribute(const char *start, const char *end, const char *name, crypt_bytes *out, int32_t *detail) {
  text_span text;
  if (!tag_attribute(start, end, name, &text)) return *detail = detail_markup, decrypt_damaged;
  uint8_t *bytes = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(text.len) / 4 * 3 + 3));
  const int64_t n = decode_base64(text.ptr, text.len, bytes);
  if (n < 0) return *detail = detail_base64, decrypt_damaged;
  out->bytes = bytes;
  out->length = static_cast<int32_t>(n);
  return decrypt_done;
}

// The hash an agile descriptor names. Both spellings of SHA-1 occur.
int32_t hash_named(text_span name) {
  if (text_is(name, "SHA1") || text_is(name, "SHA-1")) return hash_sha1;
  if (text_is(name, "SHA256") || text_is(name, "SHA-256")) return hash_sha256;
  if (text_is(name, "SHA384") || text_is(name, "SHA-384")) return hash_sha384;
  if (text_is(name, "SHA512") || text_is(name, "SHA-512")) return hash_sha512;
  return 0;
}

// The cipher, hash and salt of a keyData or password encryptedKey element
// (CT_KeyData, CT_PasswordKeyEncryptor). Algorithms are looked at before
// sizes: an unknown cipher's sizes mean nothing to us.
int read_suite(const char *start, const char *end, crypt_suite *suite, int32_t *detail) {
  text_span cipher, chaining, hash_name, salt_size, block_size, key_bits, hash_size;
  if (!tag_attribute(start, end, "cipherAlgorithm", &cipher) ||
      !tag_attribute(start, end, "cipherChaining", &chaining) ||
      !tag_attribute(start, end, "hashAlgorithm", &hash_name) || !tag_attribute(start, end, "saltSize", &salt_size) ||
      !tag_attribute(start, end, "blockSize", &block_size) || !tag_attribute(start, end, "keyBits", &key_bits) ||
      !tag_attribute(start, end, "hashSize", &hash_size))
    return *detail = detail_markup, decrypt_damaged;
  if (!text_is(cipher, "AES")) return *detail = detail_cipher, decrypt_unsupported;
  if (!text_is(chaining, "ChainingModeCBC")) return *detail = detail_chaining, decrypt_unsupported;
  suite->hash = hash_named(hash_name);
  if (suite->hash == 0) return *detail = detail_hash, decrypt_unsupported;

  uint64_t salt_n, block_n, bits_n, hash_n;
  if (!parse_count(salt_size, &salt_n) || !parse_count(block_size, &block_n) || !parse_count(key_bits, &bits_n) ||
      !parse_count(hash_size, &hash_n))
    return *detail = detail_markup, decrypt_damaged;
  // AES has one block size and three key sizes; the hash size is the
  // named hash's.
  if ((bits_n != 128 && bits_n != 192 && bits_n != 256) || block_n != 16 ||
      hash_n != static_cast<uint64_t>(suite->hash) || salt_n < 1 || salt_n > max_salt_size)
    return *detail = detail_sizes, decrypt_damaged;
  suite->key_bytes = static_cast<int32_t>(bits_n / 8);
  suite->block_size = 16;
  const int outcome = decode_attribute(start, end, "saltValue", &suite->salt, detail);
  if (outcome != decrypt_done) return outcome;
  if (static_cast<uint64_t>(suite->salt.length) != salt_n) return *detail = detail_sizes, decrypt_damaged;
  return decrypt_done;
}

// An encrypted value holds at least `needed` bytes once decrypted, in
// whole cipher blocks.
bool holds(crypt_bytes value, int32_t needed, int32_t block_size) {
  return value.length >= needed && value.length % block_size == 0;
}

// Where the elements the agile descriptor is read for have their
// attributes: [start, end) of each start tag after its name; null where
// the element is absent.
struct agile_tags {
  const char *key_data, *key_data_end;              // keyData
  const char *integrity, *integrity_end;            // dataIntegrity
  const char *password_key, *password_key_end;      // encryptedKey of the password key encryptor
  int32_t encryptors;                               // keyEncryptor elements seen
};

// One walk over the descriptor's start tags (comments and processing
// instructions passed over), by local name: writers bind the key
// encryptors' namespaces to prefixes ("p:encryptedKey"). The first of
// each element counts. An encryptedKey is the password's when the
// keyEncryptor before it names the password URI.
int find_agile_tags(const char *p, const char *end, agile_tags *tags, int32_t *detail) {
  std::memset(tags, 0, sizeof *tags);
  bool in_password_encryptor = false;
  for (;;) {
    const char *lt;
    // Room of two bytes: a '<' that is the last byte counts as cut, so
    // nothing reads past the descriptor's end.
    const int step = next_markup_tag(p, end, 2, &lt);
    if (step == step_end) return decrypt_done;
    if (step != step_tag) return *detail = detail_markup, decrypt_damaged;
    const char *name = lt + 1;
    const char *name_end = name;
    while (name_end < end && !in_class(tag_boundary_class, *name_end)) name_end++;
    int empty;
    const char *tag_end = end_of_tag(name_end, end, &empty);
    if (tag_end[-1] != '>') return *detail = detail_markup, decrypt_damaged;
    p = tag_end;
    if (*name == '/') continue;
    const char *local = name;
    for (const char *c = name; c < name_end; c++)
      if (*c == ':') local = c + 1;
    const text_span local_name = {local, static_cast<int32_t>(name_end - local)};
    const char *attributes_end = tag_end - 1;
    if (text_is(local_name, "keyData") && tags->key_data == nullptr) {
      tags->key_data = name_end, tags->key_data_end = attributes_end;
    } else if (text_is(local_name, "dataIntegrity") && tags->integrity == nullptr) {
      tags->integrity = name_end, tags->integrity_end = attributes_end;
    } else if (text_is(local_name, "keyEncryptor")) {
      text_span uri;
      tags->encryptors++;
      in_password_encryptor = tag_attribute(name_end, attributes_end, "uri", &uri) &&
                              text_is(uri, password_encryptor_uri);
    } else if (text_is(local_name, "encryptedKey") && in_password_encryptor && tags->password_key == nullptr) {
      tags->password_key = name_end, tags->password_key_end = attributes_end;
    }
  }
}

// Agile encryption (version 4.4): after the version and a reserved field,
// an XML descriptor (MS-OFFCRYPTO 2.3.4.10) of the package's cipher
// (keyData), its HMAC (dataIntegrity) and the key encryptors.
int read_agile(const uint8_t *bytes, int64_t length, encryption_info *info, int32_t *detail) {
  const char *start = reinterpret_cast<const char *>(bytes) + 8;
  const char *end = reinterpret_cast<const char *>(bytes) + length;
  if (end - start >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  agile_tags tags;
  int outcome = find_agile_tags(start, end, &tags, detail);
  if (outcome != decrypt_done) return outcome;
  if (tags.password_key == nullptr && tags.encryptors > 0) return *detail = detail_no_password_key, decrypt_unsupported;
  if (tags.key_data == nullptr || tags.password_key == nullptr) return *detail = detail_markup, decrypt_damaged;
  info->method = method_agile;
  outcome = read_suite(tags.key_data, tags.key_data_end, &info->package, detail);
  if (outcome == decrypt_done) outcome = read_suite(tags.password_key, tags.password_key_end, &info->password, detail);
  if (outcome != decrypt_done) return outcome;

  text_span spin;
  uint64_t spins;
  if (!tag_attribute(tags.password_key, tags.password_key_end, "spinCount", &spin) || !parse_count(spin, &spins))
    return *detail = detail_markup, decrypt_damaged;
  if (spins > crypt_max_spin_count) return *detail = detail_spin_count, decrypt_damaged;
  info->spin_count = static_cast<uint32_t>(spins);

  const char *key = tags.password_key;
  const char *key_end = tags.password_key_end;
  outcome = decode_attribute(key, key_end, "encryptedVerifierHashInput", &info->verifier_input, detail);
  if (outcome == decrypt_done)
    outcome = decode_attribute(key, key_end, "encryptedVerifierHashValue", &info->verifier_hash, detail);
  if (outcome == decrypt_done) outcome = decode_attribute(key, key_end, "encryptedKeyValue", &info->key_value, detail);
  if (outcome == decrypt_done && tags.integrity != nullptr) {
    outcome = decode_attribute(tags.integrity, tags.integrity_end, "encryptedHmacKey", &info->hmac_key, detail);
    if (outcome == decrypt_done)
      outcome = decode_attribute(tags.integrity, tags.integrity_end, "encryptedHmacValue", &info->hmac_value, detail);
  }
  if (outcome != decrypt_done) return outcome;

  // The verifier input is a salt-sized random value; the package key is
  // keyData's size, encrypted under the password's cipher; the HMAC's key
  // and value are keyData's hash size, encrypted under keyData's cipher.
  const crypt_suite &pw = info->password;
  const crypt_suite &pkg = info->package;
  if (!holds(info->verifier_input, pw.salt.length, pw.block_size) ||
      !holds(info->verifier_hash, pw.hash, pw.block_size) || !holds(info->key_value, pkg.key_bytes, pw.block_size))
    return *detail = detail_sizes, decrypt_damaged;
  if (tags.integrity != nullptr &&
      (!holds(info->hmac_key, pkg.hash, pkg.block_size) || !holds(info->hmac_value, pkg.hash, pkg.block_size)))
    return *detail = detail_sizes, decrypt_damaged;
  return decrypt_done;
}

// Standard encryption (versions 2.2, 3.2, 4.2): the flags, a header of
// stated size (EncryptionHeader, MS-OFFCRYPTO 2.3.2) and the verifier after
// it (EncryptionVerifier, 2.3.3). AES only; RC4 through CryptoAPI shares the
// layout and is refused.
int read_standard(const uint8_t *bytes, int64_t length, encryption_info *info, int32_t *detail) {
  if (length < 12) return *detail = detail_info_short, decrypt_damaged;
  const uint32_t header_size = read_le32(bytes + 8);
  // The header's eight fixed fields (the CSP name follows them), then the
  // verifier's salt size, salt, verifier, hash size and a 32-byte hash.
  const int64_t verifier_at = 12 + static_cast<int64_t>(header_size);
  if (header_size < 32 || verifier_at + 72 > length) return *detail = detail_info_short, decrypt_damaged;
  const uint8_t *header = bytes + 12;
  const uint32_t flags = read_le32(header);
  const uint32_t alg = read_le32(header + 8);
  const uint32_t alg_hash = read_le32(header + 12);
  const uint32_t key_bits = read_le32(header + 16);
  if (flags & flag_external) return *detail = detail_extensible, decrypt_unsupported;
  if (!(flags & flag_crypto_api)) return *detail = detail_header, decrypt_damaged;
  if (!(flags & flag_aes) || alg == alg_rc4) return *detail = detail_rc4, decrypt_unsupported;
  uint32_t wanted_bits;
  switch (alg) {
    case 0: wanted_bits = 128; break;  // fAES alone means AES-128
    case alg_aes128: wanted_bits = 128; break;
    case alg_aes192: wanted_bits = 192; break;
    case alg_aes256: wanted_bits = 256; break;
    default: return *detail = detail_cipher, decrypt_unsupported;
  }
  if (alg_hash != 0 && alg_hash != alg_sha1) return *detail = detail_hash, decrypt_unsupported;
  if (key_bits != wanted_bits) return *detail = detail_sizes, decrypt_damaged;

  const uint8_t *verifier = bytes + verifier_at;
  if (read_le32(verifier) != 16 || read_le32(verifier + 36) != 20) return *detail = detail_header, decrypt_damaged;
  info->method = method_standard;
  info->package.hash = hash_sha1;
  info->package.key_bytes = static_cast<int32_t>(wanted_bits / 8);
  info->package.block_size = 16;
  info->package.salt = {verifier + 4, 16};
  info->password = info->package;
  info->spin_count = standard_spin_count;
  info->verifier_input = {verifier + 20, 16};
  info->verifier_hash = {verifier + 40, 32};
  return decrypt_done;
}

// The version (MS-OFFCRYPTO 2.3.4.5, 2.3.4.6, 2.3.4.10) picks the layout:
// 4.4 agile; 2.2, 3.2 and 4.2 standard (or RC4 through CryptoAPI); 3.3 and
// 4.3 extensible.
int read_encryption_info(const uint8_t *bytes, int64_t length, encryption_info *info, int32_t *detail) {
  std::memset(info, 0, sizeof *info);
  *detail = detail_none;
  if (bytes == nullptr || length < 8) return *detail = detail_info_short, decrypt_damaged;
  const uint16_t major = read_le16(bytes);
  const uint16_t minor = read_le16(bytes + 2);
  if (major == 4 && minor == 4) return read_agile(bytes, length, info, detail);
  if ((major == 2 || major == 3 || major == 4) && minor == 2) return read_standard(bytes, length, info, detail);
  if ((major == 3 || major == 4) && minor == 3) return *detail = detail_extensible, decrypt_unsupported;
  return *detail = detail_version, decrypt_unsupported;
}

}  // namespace
