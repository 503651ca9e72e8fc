// Decrypting password-protected packages: the shared corpus's encrypted
// workbooks (standard and agile) with their passwords and with wrong ones;
// agile and standard streams written here with every hash and key size,
// non-ASCII passwords, a tampered package; and a table of damaged
// EncryptionInfo and EncryptedPackage streams, each ending in its outcome
// without hashing for long. Built twice: with libcrypto, and without it,
// where every encrypted file answers decrypt_unavailable and the damage
// is still told apart.
#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#if defined(QUON_HAVE_CRYPTO)
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

#include "harness.h"

namespace {

// ---------------------------------------------------------------------------
// Writing encrypted streams. Values are made of fixed patterns, not random
// bytes, so every run writes the same streams.

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
  for (size_t i = 0; i < n; i++) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

std::string utf16le(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

std::string base64(const std::string &bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

std::string padded(std::string s, size_t block) {
  s.resize((s.size() + block - 1) / block * block, '\0');
  return s;
}

// The two streams of an encrypted package.
struct encrypted_streams {
  std::string info;
  std::string package;
};

struct agile_suite {
  const char *hash_name;  // as the descriptor names it
  int hash_size;          // bytes
  int key_bits;
  uint32_t spin_count;
  bool integrity;         // whether the descriptor has a dataIntegrity element
};

const uint8_t key_verifier_input[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
const uint8_t key_verifier_hash[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
const uint8_t key_key_value[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
const uint8_t key_hmac_key[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
const uint8_t key_hmac_value[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

std::string block_key(const uint8_t (&key)[8]) { return std::string(reinterpret_cast<const char *>(key), 8); }

#if defined(QUON_HAVE_CRYPTO)

const EVP_MD *md_of(int hash_size) {
  return hash_size == 20 ? EVP_sha1() : hash_size == 32 ? EVP_sha256() : hash_size == 48 ? EVP_sha384() : EVP_sha512();
}

std::string digest(int hash_size, const std::string &data) {
  unsigned char out[64];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md_of(hash_size), nullptr);
  return std::string(reinterpret_cast<char *>(out), n);
}

// Encrypts whole blocks with AES, CBC where an IV is given, ECB where not.
std::string aes_encrypt(const std::string &key, const std::string &iv, const std::string &data) {
  const EVP_CIPHER *cipher = key.size() == 16   ? (iv.empty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc())
                             : key.size() == 24 ? (iv.empty() ? EVP_aes_192_ecb() : EVP_aes_192_cbc())
                                                : (iv.empty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc());
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  std::string out(data.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex(c, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.data()));
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(&out[0]), &n,
                    reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(c);
  return out;
}

std::string spun(int hash_size, const std::string &salt, const std::string &password16, uint32_t spins) {
  std::string h = digest(hash_size, salt + password16);
  for (uint32_t i = 0; i < spins; i++) h = digest(hash_size, le32(i) + h);
  return h;
}

// A hash cut or stretched with 0x36 to n bytes.
std::string fitted(std::string h, size_t n) {
  h.resize(n, '\x36');
  return h;
}

#else

// Without libcrypto nothing can be encrypted; the streams keep their
// layout and sizes, which is all that reading them looks at.
std::string digest(int hash_size, const std::string &data) {
  return pattern(static_cast<size_t>(hash_size), static_cast<int>(data.size()));
}
std::string aes_encrypt(const std::string &, const std::string &, const std::string &data) { return data; }
std::string spun(int hash_size, const std::string &, const std::string &, uint32_t) {
  return pattern(static_cast<size_t>(hash_size), 1);
}
std::string fitted(std::string h, size_t n) {
  h.resize(n, '\x36');
  return h;
}

#endif

std::string hmac(int hash_size, const std::string &key, const std::string &data) {
#if defined(QUON_HAVE_CRYPTO)
  unsigned char out[64];
  unsigned int n = 0;
  HMAC(md_of(hash_size), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char *>(out), n);
#else
  return pattern(static_cast<size_t>(hash_size), static_cast<int>(key.size() + data.size()));
#endif
}

// Agile streams: the password key encryptor and keyData share the
// suite's hash and key size; the package is encrypted in 4096-byte segments.
encrypted_streams write_agile(const agile_suite &suite, const std::u16string &password, const std::string &plain) {
  const int h = suite.hash_size;
  const size_t key_bytes = static_cast<size_t>(suite.key_bits / 8);
  const std::string key_salt = pattern(16, 11), password_salt = pattern(16, 12);
  const std::string package_key = pattern(key_bytes, 13), verifier = pattern(16, 14),
                    hmac_key = pattern(static_cast<size_t>(h), 15);
  const std::string hn = spun(h, password_salt, utf16le(password), suite.spin_count);
  auto key_for = [&](const uint8_t (&block)[8]) { return fitted(digest(h, hn + block_key(block)), key_bytes); };
  auto iv_for = [&](const std::string &suffix) { return fitted(digest(h, key_salt + suffix), 16); };

  encrypted_streams out;
  std::string data;
  for (size_t at = 0, segment = 0; at < plain.size(); at += 4096, segment++)
    data += aes_encrypt(package_key, iv_for(le32(static_cast<uint32_t>(segment))), padded(plain.substr(at, 4096), 16));
  out.package = le64(plain.size()) + data;

  const std::string cipher = "saltSize=\"16\" blockSize=\"16\" keyBits=\"" + std::to_string(suite.key_bits) +
                            "\" hashSize=\"" + std::to_string(h) +
                            "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" +
                            suite.hash_name + "\" ";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                    "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
                    "<keyData " + cipher + "saltValue=\"" + base64(key_salt) + "\"/>";
  if (suite.integrity) {
    const std::string mac = hmac(h, hmac_key, out.package);
    xml += "<dataIntegrity encryptedHmacKey=\"" +
           base64(aes_encrypt(package_key, iv_for(block_key(key_hmac_key)), padded(hmac_key, 16))) +
           "\" encryptedHmacValue=\"" +
           base64(aes_encrypt(package_key, iv_for(block_key(key_hmac_value)), padded(mac, 16))) + "\"/>";
  }
  xml +=
      "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<p:encryptedKey spinCount=\"" +
      std::to_string(suite.spin_count) + "\" " + cipher + "saltValue=\"" + base64(password_salt) +
      "\" encryptedVerifierHashInput=\"" + base64(aes_encrypt(key_for(key_verifier_input), password_salt, verifier)) +
      "\" encryptedVerifierHashValue=\"" +
      base64(aes_encrypt(key_for(key_verifier_hash), password_salt, padded(digest(h, verifier), 16))) +
      "\" encryptedKeyValue=\"" + base64(aes_encrypt(key_for(key_key_value), password_salt, padded(package_key, 16))) +
      "\"/></keyEncryptor></keyEncryptors></encryption>";
  out.info = std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + xml;
  return out;
}

// Standard streams (version 3.2): AES in ECB, SHA-1, 50,000 rounds, the
// key the start of the two hashes of the final hash XORed into 0x36 and
// 0x5C blocks.
encrypted_streams write_standard(int key_bits, const std::u16string &password, const std::string &plain) {
  const uint32_t alg = key_bits == 128 ? 0x660E : key_bits == 192 ? 0x660F : 0x6610;
  const std::string salt = pattern(16, 21), verifier = pattern(16, 22);
  const std::string final_hash = digest(20, spun(20, salt, utf16le(password), 50000) + le32(0));
  std::string x1(64, '\x36'), x2(64, '\x5C');
  for (int i = 0; i < 20; i++) x1[i] ^= final_hash[i], x2[i] ^= final_hash[i];
  const std::string key = (digest(20, x1) + digest(20, x2)).substr(0, static_cast<size_t>(key_bits / 8));

  const std::string csp = utf16le(u"Microsoft Enhanced RSA and AES Cryptographic Provider") + std::string(2, '\0');
  const std::string header = le32(0x24) + le32(0) + le32(alg) + le32(0x8004) + le32(static_cast<uint32_t>(key_bits)) +
                             le32(0x18) + le32(0) + le32(0) + csp;
  encrypted_streams out;
  out.info = std::string("\x03\x00\x02\x00", 4) + le32(0x24) + le32(static_cast<uint32_t>(header.size())) + header +
             le32(16) + salt + aes_encrypt(key, "", verifier) + le32(20) +
             aes_encrypt(key, "", padded(digest(20, verifier), 16));
  out.package = le64(plain.size()) + aes_encrypt(key, "", padded(plain, 16));
  return out;
}

// ---------------------------------------------------------------------------

int decrypt(encrypted_streams streams, const std::string &password, std::string *plain, int32_t *detail) {
  // The package stream is decrypted in place: the copy is the call's.
  part_buffer info = {&streams.info[0], static_cast<int64_t>(streams.info.size())};
  part_buffer package = {&streams.package[0], static_cast<int64_t>(streams.package.size())};
  part_buffer out;
  const int outcome =
      decrypt_streams(info, package, password.data(), static_cast<int64_t>(password.size()), &out, detail);
  if (outcome == decrypt_done) {
    EXPECT_EQ(out.bytes[out.length], '\0');
    *plain = std::string(out.bytes, static_cast<size_t>(out.length));
  }
  arena_trim();
  return outcome;
}

// The outcome text never repeats the password, whatever it is.
void expect_text_without(int outcome, int32_t detail, const std::string &password) {
  const char *text = decrypt_outcome_text(outcome, detail);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::strlen(text), 0u);
  if (!password.empty()) {
    EXPECT_EQ(std::strstr(text, password.c_str()), nullptr) << text;
  }
}

// Every entry of a ZIP archive in memory reads to its end; libzip checks
// each one's CRC-32 as it reads, so a byte wrong anywhere in the archive
// fails. Returns the entries read, or -1.
int64_t read_every_entry(const std::string &archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t *zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (zip == nullptr) {
    if (source != nullptr) zip_source_free(source);
    return -1;
  }
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; i++) {
    zip_file_t *file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) return zip_discard(zip), -1;
    zip_int64_t n;
    while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
    }
    if (n < 0 || zip_fclose(file) != 0) return zip_discard(zip), -1;
  }
  zip_discard(zip);
  return count;
}

struct corpus_workbook {
  const char *path;      // within the corpus
  const char *password;  // the workbook's
  int major;             // EncryptionInfo's major version: 3 or 4 standard, 4 with minor 4 agile
  int minor;
};

const corpus_workbook corpus_workbooks[] = {
    {"encrypted/protect.xlsx", default_password, 3, 2},
    {"encrypted/60320-protected.xlsx", "Test001!!", 4, 4},
    {"encrypted/protected_sha512.xlsx", "this is a test", 4, 4},
    {"apache-poi/58616.xlsx", default_password, 4, 2},
};

bool same_mark(arena_mark a, arena_mark b) { return a.block == b.block && a.used == b.used; }

TEST(Decrypt, CorpusWorkbooksOpenWithTheirPasswordsOnly) {
  int present = 0;
  for (const corpus_workbook &w : corpus_workbooks) {
    SCOPED_TRACE(w.path);
    const std::string image = slurp(corpus_path(w.path));
    if (image.empty()) continue;
    present++;
    arena_trim();
    compound_file file;
    ASSERT_EQ(cfb_open(&file, image.data(), static_cast<int64_t>(image.size())), cfb_done);
    part_buffer info, package;
    ASSERT_EQ(cfb_read_named_stream(&file, "EncryptionInfo", &info), cfb_done);
    ASSERT_EQ(cfb_read_named_stream(&file, "EncryptedPackage", &package), cfb_done);
    EXPECT_EQ(info.bytes[0], w.major);
    EXPECT_EQ(info.bytes[2], w.minor);
    const uint8_t *size_field = reinterpret_cast<const uint8_t *>(package.bytes);
    const int64_t declared =
        static_cast<int64_t>(read_le32(size_field) | static_cast<uint64_t>(read_le32(size_field + 4)) << 32);

    // A wrong password is told by the verifier, and the read's memory is
    // given back; the text names neither password.
    int32_t detail = -1;
    part_buffer out;
    const arena_mark before = arena_position();
    const std::string wrong = std::string(w.password) + "x";
    const int refused = decrypt_package(&file, wrong.data(), static_cast<int64_t>(wrong.size()), &out, &detail);
    EXPECT_TRUE(same_mark(before, arena_position()));
    EXPECT_EQ(out.bytes, nullptr);
    expect_text_without(refused, detail, wrong);
#if defined(QUON_HAVE_CRYPTO)
    EXPECT_EQ(refused, decrypt_wrong_password);
    const int outcome =
        decrypt_package(&file, w.password, static_cast<int64_t>(std::strlen(w.password)), &out, &detail);
    ASSERT_EQ(outcome, decrypt_done) << decrypt_outcome_text(outcome, detail);
    EXPECT_EQ(out.length, declared);
    ASSERT_GE(out.length, 4);
    EXPECT_EQ(std::memcmp(out.bytes, "PK\x03\x04", 4), 0);
    EXPECT_GT(read_every_entry(std::string(out.bytes, static_cast<size_t>(out.length))), 0);
#else
    EXPECT_EQ(refused, decrypt_unavailable);
    (void)declared;
#endif
  }
  arena_trim();
  if (present == 0) GTEST_SKIP() << "the corpus is absent";
}

// The fuzz seeds of the compound-file reader are small compound files of
// each shape: one without encryption streams, one with EncryptionInfo
// alone, one with both holding patterns.
TEST(Decrypt, CompoundFilesWithoutAPackage) {
  const struct {
    const char *seed;
    int outcome;
    int32_t detail;
  } cases[] = {
      {"v3-workbook-and-mini.cfb", decrypt_not_encrypted, detail_none},
      {"v3-sibling-chain.cfb", decrypt_damaged, detail_one_stream},
      {"v4-encrypted-package.cfb", decrypt_unsupported, detail_version},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string image = slurp(std::string("tests/fuzz/seeds/cfb_fuzz/") + c.seed);
    ASSERT_FALSE(image.empty());
    compound_file file;
    ASSERT_EQ(cfb_open(&file, image.data(), static_cast<int64_t>(image.size())), cfb_done);
    part_buffer out;
    int32_t detail = -1;
    EXPECT_EQ(decrypt_package(&file, default_password, 15, &out, &detail), c.outcome);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(out.bytes, nullptr);
    arena_trim();
  }
}

// Every hash with the key sizes it is met with, and SHA-1 stretched to a
// 256-bit key (the 0x36 padding); packages of less than a segment, of
// whole segments and of a partial last segment that is no whole block.
TEST(Decrypt, AgileWithEveryHashAndKeySize) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  const agile_suite suites[] = {
      {"SHA1", 20, 128, 1000, true},   {"SHA-1", 20, 256, 10, true},  {"SHA256", 32, 192, 1000, true},
      {"SHA384", 48, 256, 1000, true}, {"SHA512", 64, 256, 0, true}, {"SHA512", 64, 128, 7, false},
  };
  const size_t sizes[] = {1, 4096, 3 * 4096 + 1234};
  for (const agile_suite &suite : suites) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::string(suite.hash_name) + " " + std::to_string(suite.key_bits) + " " + std::to_string(size));
      const std::string plain = pattern(size, static_cast<int>(size));
      const encrypted_streams streams = write_agile(suite, u"Secret 1", plain);
      std::string got;
      int32_t detail = -1;
      EXPECT_EQ(decrypt(streams, "Secret 1", &got, &detail), decrypt_done) << detail;
      EXPECT_EQ(got, plain);
      EXPECT_EQ(decrypt(streams, "secret 1", &got, &detail), decrypt_wrong_password);
    }
  }
}

TEST(Decrypt, StandardWithEveryKeySize) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  for (int bits : {128, 192, 256}) {
    SCOPED_TRACE(bits);
    const std::string plain = pattern(5000, bits);
    const encrypted_streams streams = write_standard(bits, u"VelvetSweatshop", plain);
    std::string got;
    int32_t detail = -1;
    EXPECT_EQ(decrypt(streams, default_password, &got, &detail), decrypt_done) << detail;
    EXPECT_EQ(got, plain);
    EXPECT_EQ(decrypt(streams, "", &got, &detail), decrypt_wrong_password);
  }
}

// The password is hashed as UTF-16LE: characters beyond the Basic
// Multilingual Plane become surrogate pairs; bytes that are no UTF-8
// stand for Latin-1 characters; an empty password is a password.
TEST(Decrypt, PasswordsAreHashedAsUtf16) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  const agile_suite suite = {"SHA512", 64, 256, 100, true};
  const std::string plain = pattern(100, 3);
  const struct {
    std::u16string encrypted_with;
    std::string given;
    int outcome;
  } cases[] = {
      {u"p\u00E4ssw\u00F6rd \U0001F600", "p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x98\x80", decrypt_done},
      {u"p\u00E4ssw\u00F6rd", "p\xE4ssw\xF6rd", decrypt_done},             // Latin-1 bytes
      {u"\u00C3\u0080", "\xC3\x80", decrypt_wrong_password},                // well-formed UTF-8 is UTF-8
      {u"\u00C0\u0080", "\xC0\x80", decrypt_done},                          // an overlong form is not
      {u"\u00E0\u0080\u0080", "\xE0\x80\x80", decrypt_done},
      {u"\u00ED\u00A0\u0080", "\xED\xA0\x80", decrypt_done},                // nor an encoded surrogate
      {u"a\u00F0\u009F\u0098", "a\xF0\x9F\x98", decrypt_done},              // nor a cut sequence
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3), decrypt_done},   // NUL is a character
      {u"", "", decrypt_done},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.given);
    std::string got;
    int32_t detail = -1;
    EXPECT_EQ(decrypt(write_agile(suite, c.encrypted_with, plain), c.given, &got, &detail), c.outcome);
  }
}

// The HMAC covers the whole EncryptedPackage stream: a changed byte of the
// package, or of its size field, is found before anything is decrypted.
TEST(Decrypt, TamperedPackagesFailTheirIntegrityCheck) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  const agile_suite suite = {"SHA256", 32, 256, 10, true};
  const encrypted_streams streams = write_agile(suite, u"pw", pattern(9000, 4));
  for (size_t at : {size_t{0}, size_t{8}, size_t{5000}, streams.package.size() - 1}) {
    SCOPED_TRACE(at);
    encrypted_streams tampered = streams;
    tampered.package[at] ^= (at == 0 ? 0x01 : 0x40);
    std::string got;
    int32_t detail = -1;
    EXPECT_EQ(decrypt(tampered, "pw", &got, &detail), decrypt_damaged);
    EXPECT_EQ(detail, detail_integrity);
  }
  // Without a dataIntegrity element nothing is checked.
  const agile_suite unchecked = {"SHA256", 32, 256, 10, false};
  encrypted_streams tampered = write_agile(unchecked, u"pw", pattern(9000, 4));
  tampered.package[5000] ^= 0x40;
  std::string got;
  int32_t detail = -1;
  EXPECT_EQ(decrypt(tampered, "pw", &got, &detail), decrypt_done);
}

std::string replaced(std::string s, const std::string &from, const std::string &to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Hashing a password through the most rounds a descriptor may ask for
// takes seconds, so it polls for an interrupt as it goes (here a stated
// 1,000,000 rounds, at least every 200,000). An interrupt unwinds it with
// the password's copy wiped from the arena, and the next decryption works.
TEST(Decrypt, HashingPollsForAnInterruptThatLeavesNoPasswordBehind) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  const std::string password = "Interrupt me 42";
  const std::string password16 = utf16le(u"Interrupt me 42");
  const encrypted_streams streams = write_agile({"SHA512", 64, 256, 10, true}, u"Interrupt me 42", pattern(5000, 7));
  // The keys were made with 10 rounds: after its million, the password
  // is found wrong.
  encrypted_streams slow = streams;
  slow.info = replaced(slow.info, "spinCount=\"10\"", "spinCount=\"1000000\"");
  std::string got;
  int32_t detail = -1;
  interrupt_polls = 0;
  EXPECT_EQ(decrypt(slow, password, &got, &detail), decrypt_wrong_password);
  EXPECT_GE(interrupt_polls, 5);

  interrupt_polls = 0;
  interrupt_at_poll = 2;
  // The arena's memory is written before the call takes it (its rounding
  // leaves bytes unwritten), so that the search below reads only set bytes.
  const arena_mark start = arena_position();
  std::memset(arena_alloc(1 << 16), 0xAB, 1 << 16);
  arena_rewind(start);
  part_buffer info = {&slow.info[0], static_cast<int64_t>(slow.info.size())};
  part_buffer package = {&slow.package[0], static_cast<int64_t>(slow.package.size())};
  part_buffer out;
  EXPECT_THROW(decrypt_streams(info, package, password.data(), static_cast<int64_t>(password.size()), &out, &detail),
               std::runtime_error);
  EXPECT_EQ(interrupt_polls, 2);
  interrupt_at_poll = 0;
  // What the call took of the arena, the password's UTF-16 copy among it,
  // is still there to look at until the arena is trimmed.
  int64_t searched = 0;
  for (arena_block *b = scratch_arena; b != nullptr; b = b->next) {
    const std::string used(arena_payload(b), static_cast<size_t>(b->used));
    searched += static_cast<int64_t>(b->used);
    EXPECT_EQ(used.find(password16), std::string::npos);
  }
  EXPECT_GT(searched, 0);
  arena_trim();
  EXPECT_EQ(decrypt(streams, password, &got, &detail), decrypt_done);
  EXPECT_EQ(got, pattern(5000, 7));
}

std::string set32(std::string s, size_t at, uint32_t v) {
  s.replace(at, 4, le32(v));
  return s;
}

// Damaged and unsupported streams: each ends in its outcome and detail,
// before any hashing where the stream says something impossible (a
// hostile spin count costs nothing), and its text never holds the
// password.
TEST(Decrypt, DamagedOrUnsupportedStreamsEndInTheirOutcome) {
  const std::string password = "Tr0ub4dor&3";
  const agile_suite suite = {"SHA512", 64, 256, 100000, true};
  const encrypted_streams agile = write_agile(suite, u"Tr0ub4dor&3", pattern(5000, 5));
  const encrypted_streams standard = write_standard(128, u"Tr0ub4dor&3", pattern(5000, 6));
  const std::string &a = agile.info;
  const std::string &s = standard.info;
  const std::string key_data_salt = base64(pattern(16, 11));
  const std::string uri = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
  const std::string &ap = agile.package;
  const std::string &sp = standard.package;
  const size_t header = 12;  // where the standard header starts; the verifier follows it
  const size_t verifier = header + read_le32(reinterpret_cast<const uint8_t *>(s.data()) + 8);

  const struct {
    const char *what;
    std::string info;
    std::string package;
    int outcome;
    int32_t detail;
  } cases[] = {
      {"empty", "", ap, decrypt_damaged, detail_info_short},
      {"version only", a.substr(0, 4), ap, decrypt_damaged, detail_info_short},
      {"unknown version", set32(a, 0, 0x00010001), ap, decrypt_unsupported, detail_version},
      {"extensible", set32(a, 0, 0x00030004), ap, decrypt_unsupported, detail_extensible},
      // Agile: the descriptor cut anywhere, or its values spoiled.
      {"no descriptor", a.substr(0, 8), ap, decrypt_damaged, detail_markup},
      {"cut in keyData", a.substr(0, a.find("<keyData") + 30), ap, decrypt_damaged, detail_markup},
      {"cut in a value", a.substr(0, a.find("encryptedKeyValue") + 30), ap, decrypt_damaged, detail_markup},
      {"cut at a '<'", a.substr(0, a.find("</keyEncryptor>") + 1), ap, decrypt_damaged, detail_markup},
      {"cut in the closing tags", a.substr(0, a.find("</keyEncryptor>") + 5), ap, decrypt_damaged, detail_markup},
      {"open comment", replaced(a, "<keyData", "<!-- <keyData"), ap, decrypt_damaged, detail_markup},
      {"no keyData", replaced(a, "<keyData", "<keyDatum"), ap, decrypt_damaged, detail_markup},
      {"no key value", replaced(a, "encryptedKeyValue", "encryptedKeyValu"), ap, decrypt_damaged, detail_markup},
      {"salt not base64", replaced(a, key_data_salt, "@" + key_data_salt.substr(1)), ap, decrypt_damaged,
       detail_base64},
      {"padding inside", replaced(a, key_data_salt, "AA==" + key_data_salt), ap, decrypt_damaged, detail_base64},
      {"a lone sextet", replaced(a, key_data_salt, key_data_salt.substr(0, 21)), ap, decrypt_damaged, detail_base64},
      {"salt size lies", replaced(a, "saltSize=\"16\"", "saltSize=\"17\""), ap, decrypt_damaged, detail_sizes},
      {"salt size zero", replaced(a, "saltSize=\"16\"", "saltSize=\"0\""), ap, decrypt_damaged, detail_sizes},
      {"salt size huge", replaced(a, "saltSize=\"16\"", "saltSize=\"99999999999999999999999\""), ap, decrypt_damaged,
       detail_sizes},
      {"salt size negative", replaced(a, "saltSize=\"16\"", "saltSize=\"-16\""), ap, decrypt_damaged, detail_markup},
      {"key bits", replaced(a, "keyBits=\"256\"", "keyBits=\"100\""), ap, decrypt_damaged, detail_sizes},
      {"block size", replaced(a, "blockSize=\"16\"", "blockSize=\"8\""), ap, decrypt_damaged, detail_sizes},
      {"hash size", replaced(a, "hashSize=\"64\"", "hashSize=\"20\""), ap, decrypt_damaged, detail_sizes},
      {"short verifier hash",
       replaced(a, "encryptedVerifierHashValue=\"", "encryptedVerifierHashValue=\"AAAAAAAAAAAAAAAAAAAAAA==\" x=\""), ap,
       decrypt_damaged, detail_sizes},
      {"spin count too large", replaced(a, "spinCount=\"100000\"", "spinCount=\"10000001\""), ap, decrypt_damaged,
       detail_spin_count},
      {"spin count 2^32 - 1", replaced(a, "spinCount=\"100000\"", "spinCount=\"4294967295\""), ap, decrypt_damaged,
       detail_spin_count},
      {"spin count overflows", replaced(a, "spinCount=\"100000\"", "spinCount=\"184467440737095516160\""), ap,
       decrypt_damaged, detail_spin_count},
      {"spin count empty", replaced(a, "spinCount=\"100000\"", "spinCount=\"\""), ap, decrypt_damaged, detail_markup},
      {"cipher", replaced(a, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"RC2\""), ap, decrypt_unsupported,
       detail_cipher},
      {"chaining", replaced(a, "ChainingModeCBC", "ChainingModeCFB"), ap, decrypt_unsupported, detail_chaining},
      {"hash", replaced(a, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\""), ap, decrypt_unsupported, detail_hash},
      {"certificate only", replaced(a, "uri=\"" + uri, "uri=\"" + uri + "/certificate"), ap, decrypt_unsupported,
       detail_no_password_key},
      // Standard: the header and verifier.
      {"standard cut", s.substr(0, s.size() - 1), sp, decrypt_damaged, detail_info_short},
      {"header size huge", set32(s, 8, 0xFFFFFFFF), sp, decrypt_damaged, detail_info_short},
      {"header size small", set32(s, 8, 8), sp, decrypt_damaged, detail_info_short},
      {"RC4", set32(set32(s, header, 0x04), header + 8, 0x6801), sp, decrypt_unsupported, detail_rc4},
      {"external", set32(s, header, 0x34), sp, decrypt_unsupported, detail_extensible},
      {"no CryptoAPI", set32(s, header, 0x20), sp, decrypt_damaged, detail_header},
      {"unknown algorithm", set32(s, header + 8, 0x6602), sp, decrypt_unsupported, detail_cipher},
      {"unknown hash", set32(s, header + 12, 0x8003), sp, decrypt_unsupported, detail_hash},
      {"key size", set32(s, header + 16, 256), sp, decrypt_damaged, detail_sizes},
      {"salt size", set32(s, verifier, 20), sp, decrypt_damaged, detail_header},
      {"verifier hash size", set32(s, verifier + 36, 32), sp, decrypt_damaged, detail_header},
      // The package's declared size against its stream.
      {"package too short", s, std::string(7, '\0'), decrypt_damaged, detail_package_size},
      {"size lies", s, le64(5000 + 16) + standard.package.substr(8), decrypt_damaged, detail_package_size},
      {"size past the last block", s, le64(5000 + 9) + standard.package.substr(8), decrypt_damaged,
       detail_package_size},
      {"size huge", s, le64(~0ull) + standard.package.substr(8), decrypt_damaged, detail_package_size},
      {"agile size lies", a, le64(1ull << 40) + agile.package.substr(8), decrypt_damaged, detail_package_size},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    int32_t detail = -1;
    const auto start = std::chrono::steady_clock::now();
    const int outcome = decrypt({c.info, c.package}, password, &got, &detail);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(detail, c.detail) << decrypt_outcome_text(outcome, detail);
    EXPECT_LT(seconds, 1.0);
    expect_text_without(outcome, detail, password);
  }
  // The largest spin count the format allows is read, not refused.
  encryption_info info;
  int32_t detail = -1;
  const std::string most = replaced(a, "spinCount=\"100000\"", "spinCount=\"10000000\"");
  EXPECT_EQ(read_encryption_info(reinterpret_cast<const uint8_t *>(most.data()), static_cast<int64_t>(most.size()),
                                 &info, &detail),
            decrypt_done);
  EXPECT_EQ(info.spin_count, crypt_max_spin_count);
  arena_trim();
}

// Every outcome and detail has words, none of them a password's.
TEST(Decrypt, OutcomeTextsNeverHoldThePassword) {
  for (int outcome = decrypt_library_failed; outcome <= decrypt_done; outcome++)
    for (int32_t detail = detail_none; detail <= detail_stream; detail++)
      expect_text_without(outcome, detail, "VelvetSweatshop");
}

// Writes the fuzz target's seeds when asked, from the repository root:
// build/native/crypto_test --gtest_also_run_disabled_tests
// --gtest_filter='*WriteFuzzSeeds'. Each is the EncryptionInfo stream's
// length (32-bit little-endian), the stream, then EncryptedPackage; the
// agile ones take at most the target's 16 rounds and its password, so
// they get past the verifier.
TEST(Decrypt, DISABLED_WriteFuzzSeeds) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  const struct {
    const char *name;
    encrypted_streams streams;
  } seeds[] = {
      {"agile-sha512-aes256", write_agile({"SHA512", 64, 256, 3, true}, u"pw", pattern(5000, 31))},
      {"agile-sha1-aes128-unchecked", write_agile({"SHA1", 20, 128, 0, false}, u"pw", pattern(100, 32))},
      {"agile-sha256-aes192", write_agile({"SHA256", 32, 192, 16, true}, u"pw", pattern(2 * 4096 + 7, 33))},
      {"standard-aes128", write_standard(128, u"pw", pattern(300, 34))},
  };
  const std::string folder = "tests/fuzz/seeds/crypto_fuzz";
  for (const auto &seed : seeds) {
    std::ofstream out(folder + "/" + seed.name, std::ios::binary);
    ASSERT_TRUE(out.good()) << folder;
    const std::string bytes =
        le32(static_cast<uint32_t>(seed.streams.info.size())) + seed.streams.info + seed.streams.package;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
