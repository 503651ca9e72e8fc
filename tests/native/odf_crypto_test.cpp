// Decrypting password-protected OpenDocument packages: a table of manifest
// forms (each prefix and namespace, every value spoiled in turn, hostile
// counts) and the outcome each ends in; packages that
// tools/write-encrypted-ods.py writes with python3-cryptography (AES in CBC
// and GCM, Blowfish, each start key and checksum) and two that LibreOffice
// wrote (tests/native/fixtures, password "pw"), read with their passwords,
// wrong ones and none, tampered with, and beyond a size limit; the
// corpus's encrypted spreadsheet; an interrupt in a key derivation of the
// most rounds; and a decrypted part streamed in chunks. Built twice: with
// libcrypto, and without it, where the manifest reads the same and every
// encrypted part answers decrypt_unavailable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string replaced(std::string s, const std::string &from, const std::string &to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string all_replaced(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// ---------------------------------------------------------------------------
// Manifests

// An entry as LibreOffice 7 writes it (AES-256, SHA-256 start key).
const std::string aes_entry =
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" manifest:size=\"9963\">\n"
    "  <manifest:encryption-data manifest:checksum-type=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k\""
    " manifest:checksum=\"lyoag7Ki+KoDh/BR75gYbMd3vxavmFE2a5n0I2jNEy4=\">\n"
    "   <manifest:algorithm manifest:algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\""
    " manifest:initialisation-vector=\"VdJmazfHpOc7HPLxnzIBbQ==\"/>\n"
    "   <manifest:start-key-generation manifest:start-key-generation-name=\"http://www.w3.org/2000/09/xmldsig#sha256\""
    " manifest:key-size=\"32\"/>\n"
    "   <manifest:key-derivation manifest:key-derivation-name=\"PBKDF2\" manifest:key-size=\"32\""
    " manifest:iteration-count=\"100000\" manifest:salt=\"U+28hc84jeS2ym0SKkKHQw==\"/>\n"
    "  </manifest:encryption-data>\n"
    " </manifest:file-entry>\n";

// One as OpenOffice.org 2 and 3 (and LibreOffice saving ODF 1.1) write it:
// Blowfish, no start key element, no key size.
const std::string blowfish_entry =
    " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\" manifest:size=\"1777\">\n"
    "  <manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"pU70O0KD5TkoupkHYZd1yH3+hCQ=\">\n"
    "   <manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" manifest:initialisation-vector=\"v2pSNBCWn2w=\"/>\n"
    "   <manifest:key-derivation manifest:key-derivation-name=\"PBKDF2\" manifest:iteration-count=\"1024\""
    " manifest:salt=\"lkFD7PxsJihgZ8X1/pPP7A==\"/>\n"
    "  </manifest:encryption-data>\n"
    " </manifest:file-entry>\n";

std::string manifest_of(const std::string &entries, const std::string &tail = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
         "manifest:version=\"1.3\">\n"
         " <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument."
         "spreadsheet\"/>\n"
         " <manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>\n" +
         entries + tail + "</manifest:manifest>\n";
}

int read_manifest(const std::string &xml, odf_manifest *m, int32_t *detail) {
  return read_odf_manifest(xml.data(), static_cast<int64_t>(xml.size()), m, detail);
}

TEST(OdfManifest, ReadsWhatWritersWrite) {
  odf_manifest m;
  int32_t detail = -1;
  ASSERT_EQ(read_manifest(manifest_of(aes_entry + blowfish_entry), &m, &detail), decrypt_done);
  ASSERT_EQ(m.count, 2);
  EXPECT_EQ(find_odf_entry(&m, "meta.xml"), nullptr);  // listed, not encrypted
  EXPECT_EQ(find_odf_entry(&m, "/"), nullptr);
  const odf_entry_crypt *a = find_odf_entry(&m, "content.xml");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->outcome, decrypt_done);
  EXPECT_EQ(a->size, 9963);
  EXPECT_EQ(a->cipher, odf_aes_cbc);
  EXPECT_EQ(a->key_bytes, 32);
  EXPECT_EQ(a->iv.length, 16);
  EXPECT_EQ(a->salt.length, 16);
  EXPECT_EQ(a->iterations, 100000u);
  EXPECT_EQ(a->start_hash, hash_sha256);
  EXPECT_EQ(a->checksum, odf_checksum_sha256);
  EXPECT_EQ(a->checksum_value.length, 32);
  // Parts are looked up as the package's are.
  EXPECT_EQ(find_odf_entry(&m, "Content.XML"), a);
  EXPECT_EQ(find_odf_entry(&m, "content.xmlx"), nullptr);
  const odf_entry_crypt *b = find_odf_entry(&m, "styles.xml");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->outcome, decrypt_done);
  EXPECT_EQ(b->cipher, odf_blowfish_cfb);
  EXPECT_EQ(b->key_bytes, 16);
  EXPECT_EQ(b->iv.length, 8);
  EXPECT_EQ(b->start_hash, hash_sha1);
  EXPECT_EQ(b->checksum, odf_checksum_sha1);
  arena_trim();
}

// The same entries under other prefixes, the OpenOffice.org 1 namespace,
// the default namespace, with the manifest namespace's own names and with
// entities in a path.
TEST(OdfManifest, NamesByTheirLocalNamesAndEitherSpelling) {
  const struct {
    const char *what;
    std::string xml;
    const char *path;
    int32_t cipher;
    int32_t start_hash;
    int32_t checksum;
  } cases[] = {
      {"prefix m, OpenOffice.org namespace",
       "<m:manifest xmlns:m=\"http://openoffice.org/2001/manifest\">" + all_replaced(blowfish_entry, "manifest:", "m:") +
           "</m:manifest>",
       "styles.xml", odf_blowfish_cfb, hash_sha1, odf_checksum_sha1},
      {"default namespace",
       "<manifest xmlns=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><file-entry full-path=\"a&amp;b.xml\" "
       "size=\"10\"><encryption-data checksum-type=\"SHA256/1K\" checksum=\"lyoag7Ki+KoDh/BR75gYbMd3vxavmFE2a5n0I2jNEy4=\">"
       "<algorithm algorithm-name=\"http://www.w3.org/2009/xmlenc11#aes128-gcm\" initialisation-vector=\"AAAAAAAAAAAAAAAA\"/>"
       "<start-key-generation start-key-generation-name=\"SHA512\"/><key-derivation "
       "key-derivation-name=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#pbkdf2\" iteration-count=\"1\" "
       "salt=\"AA==\"/></encryption-data></file-entry></manifest>",
       "a&b.xml", odf_aes_gcm, hash_sha512, odf_checksum_sha256},
      {"manifest namespace's names",
       replaced(replaced(replaced(manifest_of(blowfish_entry), "\"Blowfish CFB\"",
                                  "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#blowfish\""),
                         "\"SHA1/1K\"", "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha1-1k\""),
                "<manifest:key-derivation", "<manifest:start-key-generation manifest:start-key-generation-name="
                                            "\"SHA1\" manifest:key-size=\"20\"/><manifest:key-derivation"),
       "styles.xml", odf_blowfish_cfb, hash_sha1, odf_checksum_sha1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    odf_manifest m;
    int32_t detail = -1;
    ASSERT_EQ(read_manifest(c.xml, &m, &detail), decrypt_done);
    ASSERT_EQ(m.count, 1);
    const odf_entry_crypt *e = find_odf_entry(&m, c.path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->outcome, decrypt_done) << decrypt_outcome_text(e->outcome, e->detail);
    EXPECT_EQ(e->cipher, c.cipher);
    EXPECT_EQ(e->start_hash, c.start_hash);
    EXPECT_EQ(e->checksum, c.checksum);
  }
  arena_trim();
}

// Each value spoiled in turn: the entry keeps its outcome (another entry
// beside it still reads), and nothing is derived for it.
TEST(OdfManifest, SpoiledValuesEndTheirEntryInItsOutcome) {
  const std::string &a = aes_entry;
  const std::string &b = blowfish_entry;
  const struct {
    const char *what;
    std::string entry;
    int outcome;
    int32_t detail;
  } cases[] = {
      {"unknown algorithm", replaced(a, "aes256-cbc", "tripledes-cbc"), decrypt_unsupported, detail_odf_cipher},
      {"no algorithm name", replaced(a, "manifest:algorithm-name", "manifest:algorithm-nom"), decrypt_damaged,
       detail_odf_manifest},
      {"no algorithm element", replaced(a, "<manifest:algorithm ", "<manifest:algorithmus "), decrypt_damaged,
       detail_odf_manifest},
      {"Argon2", replaced(a, "\"PBKDF2\"", "\"urn:org:documentfoundation:names:experimental:office:manifest:argon2id\""),
       decrypt_unsupported, detail_odf_key_derivation},
      {"no key derivation", replaced(a, "<manifest:key-derivation ", "<manifest:key-derivations "), decrypt_damaged,
       detail_odf_manifest},
      {"start key MD5", replaced(a, "http://www.w3.org/2000/09/xmldsig#sha256", "MD5"), decrypt_unsupported,
       detail_odf_start_key},
      {"start key size", replaced(a, "manifest:key-size=\"32\"/>", "manifest:key-size=\"20\"/>"), decrypt_damaged,
       detail_odf_sizes},
      {"checksum of the whole", replaced(a, "#sha256-1k", "#sha256"), decrypt_unsupported, detail_odf_checksum_type},
      {"checksum type without a checksum", replaced(a, "manifest:checksum=", "manifest:checksun="), decrypt_damaged,
       detail_odf_manifest},
      {"checksum of SHA-1's size", replaced(a, "lyoag7Ki+KoDh/BR75gYbMd3vxavmFE2a5n0I2jNEy4=", "pU70O0KD5TkoupkHYZd1yH3+hCQ="),
       decrypt_damaged, detail_odf_sizes},
      {"IV not base64", replaced(a, "VdJmazfHpOc7HPLxnzIBbQ==", "VdJmazfHpOc7HPLx*zIBbQ=="), decrypt_damaged,
       detail_odf_base64},
      {"IV of 12 bytes", replaced(a, "VdJmazfHpOc7HPLxnzIBbQ==", "VdJmazfHpOc7HPLx"), decrypt_damaged, detail_odf_sizes},
      {"no IV", replaced(a, "manifest:initialisation-vector", "manifest:initialization"), decrypt_damaged,
       detail_odf_manifest},
      {"Blowfish IV of 16 bytes", replaced(b, "v2pSNBCWn2w=", "VdJmazfHpOc7HPLxnzIBbQ=="), decrypt_damaged,
       detail_odf_sizes},
      {"empty salt", replaced(a, "U+28hc84jeS2ym0SKkKHQw==", ""), decrypt_damaged, detail_odf_sizes},
      {"salt cut to one sextet", replaced(a, "U+28hc84jeS2ym0SKkKHQw==", "U"), decrypt_damaged, detail_odf_base64},
      {"no salt", replaced(a, "manifest:salt=", "manifest:sel="), decrypt_damaged, detail_odf_manifest},
      {"no rounds", replaced(a, "\"100000\"", "\"0\""), decrypt_damaged, detail_odf_iterations},
      {"rounds past the bound", replaced(a, "\"100000\"", "\"10000001\""), decrypt_damaged, detail_odf_iterations},
      {"rounds that overflow", replaced(a, "\"100000\"", "\"99999999999999999999999999\""), decrypt_damaged,
       detail_odf_iterations},
      {"negative rounds", replaced(a, "\"100000\"", "\"-1\""), decrypt_damaged, detail_odf_manifest},
      {"rounds not a number", replaced(a, "\"100000\"", "\"1e5\""), decrypt_damaged, detail_odf_manifest},
      {"no rounds attribute", replaced(a, "manifest:iteration-count", "manifest:iterations"), decrypt_damaged,
       detail_odf_manifest},
      {"AES key of 16 bytes", replaced(a, "manifest:key-size=\"32\" manifest:iteration", "manifest:key-size=\"16\" manifest:iteration"),
       decrypt_damaged, detail_odf_sizes},
      {"Blowfish key of 57 bytes", replaced(b, "manifest:iteration-count", "manifest:key-size=\"57\" manifest:iteration-count"),
       decrypt_damaged, detail_odf_sizes},
      {"key size not a number", replaced(a, "manifest:key-size=\"32\" manifest:iteration", "manifest:key-size=\"x\" manifest:iteration"),
       decrypt_damaged, detail_odf_manifest},
      {"size not a number", replaced(a, "manifest:size=\"9963\"", "manifest:size=\"9.9e3\""), decrypt_damaged,
       detail_odf_manifest},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    odf_manifest m;
    int32_t detail = -1;
    const std::string other = c.entry.find("content.xml") != std::string::npos ? blowfish_entry : aes_entry;
    ASSERT_EQ(read_manifest(manifest_of(c.entry + other), &m, &detail), decrypt_done);
    ASSERT_EQ(m.count, 2);
    const odf_entry_crypt *spoiled = &m.entries[0];
    EXPECT_EQ(spoiled->outcome, c.outcome);
    EXPECT_EQ(spoiled->detail, c.detail) << decrypt_outcome_text(spoiled->outcome, spoiled->detail);
    EXPECT_EQ(m.entries[1].outcome, decrypt_done);
    // The outcome stands before any key is derived or byte decrypted.
    char stored[32] = {0};
    part_buffer out;
    EXPECT_EQ(decrypt_odf_bytes(spoiled, part_buffer{stored, 32}, "pw", 2, 1 << 20, &out, &detail), c.outcome);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(out.bytes, nullptr);
  }
  arena_trim();
}

// An OpenPGP-encrypted package has keyinfo elements and no key derivation;
// a manifest that is not well-formed is damaged as a whole.
TEST(OdfManifest, OpenPgpAndDamageToTheWhole) {
  const std::string pgp_entry = replaced(
      replaced(aes_entry, "   <manifest:key-derivation", "   <manifest:nothing"),
      "   <manifest:start-key-generation", "   <manifest:nothing-either");
  odf_manifest m;
  int32_t detail = -1;
  ASSERT_EQ(read_manifest(manifest_of(pgp_entry, " <manifest:keyinfo><loext:PGPKeyID>AA==</loext:PGPKeyID>"
                                                 "</manifest:keyinfo>\n"),
                          &m, &detail),
            decrypt_done);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.entries[0].outcome, decrypt_unsupported);
  EXPECT_EQ(m.entries[0].detail, detail_odf_openpgp);

  const std::string whole = manifest_of(aes_entry);
  const struct {
    const char *what;
    std::string xml;
  } damaged[] = {
      {"cut in a tag", whole.substr(0, whole.find("manifest:salt") + 5)},
      {"cut at a '<'", whole.substr(0, whole.find("</manifest:encryption-data>") + 1)},
      {"entry never closed", whole.substr(0, whole.find(" </manifest:file-entry>"))},
      {"entry inside an entry", replaced(whole, "<manifest:encryption-data ", "<manifest:file-entry manifest:full-path=\"x\"><manifest:encryption-data ")},
      {"end tag without an entry", replaced(whole, "</manifest:manifest>", "</manifest:file-entry></manifest:manifest>")},
      {"encrypted entry without a path", replaced(whole, "manifest:full-path=\"content.xml\"", "")},
      {"open comment", replaced(whole, "<manifest:encryption-data", "<!-- <manifest:encryption-data")},
  };
  for (const auto &c : damaged) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_manifest(c.xml, &m, &detail), decrypt_damaged);
    EXPECT_EQ(detail, detail_odf_manifest);
    EXPECT_EQ(m.count, 0);
  }
  // Nothing encrypted, an empty manifest, and a path listed twice.
  EXPECT_EQ(read_manifest(manifest_of(""), &m, &detail), decrypt_done);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(read_manifest("", &m, &detail), decrypt_done);
  EXPECT_EQ(m.count, 0);
  ASSERT_EQ(read_manifest(manifest_of(aes_entry + replaced(aes_entry, "9963", "1")), &m, &detail), decrypt_done);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.entries[0].size, 9963);
  arena_trim();
}

// Many entries of the most rounds cost nothing to read: nothing is derived
// until a part is decrypted.
TEST(OdfManifest, ReadingCostsNoDerivation) {
  std::string entries;
  for (int i = 0; i < 2000; i++)
    entries += replaced(replaced(aes_entry, "\"100000\"", "\"10000000\""), "content.xml", "p" + std::to_string(i));
  odf_manifest m;
  int32_t detail = -1;
  ASSERT_EQ(read_manifest(manifest_of(entries), &m, &detail), decrypt_done);
  EXPECT_EQ(m.count, 2000);
  EXPECT_EQ(m.entries[1999].iterations, odf_max_iterations);
  arena_trim();
}

// ---------------------------------------------------------------------------
// Packages

struct opened_package {
  xlsx_package package;
  workbook_model model;
  odf_manifest manifest;
};

// Opens a package and reads its manifest; false where either fails.
bool open_encrypted(const std::string &path, opened_package *out) {
  std::memset(out, 0, sizeof *out);
  out->package.model = &out->model;
  if (open_package(&out->package, path.c_str()) != open_ok) return false;
  int32_t detail = -1;
  return read_package_manifest(&out->package, &out->manifest, &detail) == decrypt_done;
}

// The fixture writer's packages, written once per run into build/; empty
// where python3-cryptography is absent.
const std::string &fixture_folder() {
  static std::string folder;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string out = "build/native/odf-fixtures";
    if (std::system(("python3 tools/write-encrypted-ods.py " + out + " 2>/dev/null").c_str()) == 0) folder = out;
  }
  return folder;
}

const char *const both_parts[] = {"content.xml", "styles.xml", "mimetype"};

struct fixture_case {
  const char *name;
  const char *password;
};

const fixture_case fixture_cases[] = {
    {"aes256-sha256", "secret"},         {"aes128-sha1", "secret"},          {"blowfish-sha1", "secret"},
    {"aes256-gcm", "secret"},            {"aes256-gcm-iv-before", "secret"}, {"aes256-unchecked", "secret"},
    {"aes256-no-size", "secret"},        {"aes256-shared-salt", "secret"},   {"aes256-non-ascii", "pässwörd ✓"},
    {"blowfish-ooo-namespace", "secret"},
};

bool same_mark(arena_mark a, arena_mark b) { return a.block == b.block && a.used == b.used; }

// Decrypts the parts with a password (null: none); on done, out holds them.
int decrypt_parts(opened_package *p, const char *password, part_buffer *out, int32_t *failed, int32_t *detail) {
  return decrypt_odf_parts(&p->package, &p->manifest, both_parts, 3, password,
                           password != nullptr ? static_cast<int64_t>(std::strlen(password)) : 0, uint64_t{1} << 30,
                           out, failed, detail);
}

// The outcome text never repeats the password.
void expect_text_without(int outcome, int32_t detail, const char *password) {
  const char *text = decrypt_outcome_text(outcome, detail);
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_EQ(std::strstr(text, password), nullptr) << text;
}

// Each package decrypts with its password to the bytes written, the part
// stored as it is beside them; a wrong password and none are refused, and
// the arena is given back as it was.
TEST(OdfDecrypt, WrittenPackagesOpenWithTheirPasswordsOnly) {
  if (fixture_folder().empty()) GTEST_SKIP() << "python3-cryptography is absent";
  for (const fixture_case &c : fixture_cases) {
    SCOPED_TRACE(c.name);
    arena_trim();
    opened_package p;
    ASSERT_TRUE(open_encrypted(fixture_folder() + "/" + c.name + ".ods", &p));
    part_buffer out[3];
    int32_t failed = -1, detail = -1;
    const arena_mark before = arena_position();
    for (const char *wrong : {"Secret", "secret\n", ""}) {
      const int refused = decrypt_parts(&p, wrong, out, &failed, &detail);
#if defined(QUON_HAVE_CRYPTO)
      EXPECT_EQ(refused, decrypt_wrong_password) << decrypt_outcome_text(refused, detail);
#else
      EXPECT_EQ(refused, decrypt_unavailable);
#endif
      EXPECT_EQ(failed, 0);
      EXPECT_EQ(out[0].bytes, nullptr);
      EXPECT_TRUE(same_mark(before, arena_position()));
      expect_text_without(refused, detail, wrong[0] != '\0' ? wrong : c.password);
    }
#if defined(QUON_HAVE_CRYPTO)
    EXPECT_EQ(decrypt_parts(&p, nullptr, out, &failed, &detail), decrypt_needs_password);
    const int outcome = decrypt_parts(&p, c.password, out, &failed, &detail);
    ASSERT_EQ(outcome, decrypt_done) << decrypt_outcome_text(outcome, detail);
    for (int i = 0; i < 2; i++) {
      const std::string expected = slurp(fixture_folder() + "/" + c.name + "/" + both_parts[i]);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(std::string(out[i].bytes, static_cast<size_t>(out[i].length)), expected) << both_parts[i];
      EXPECT_EQ(out[i].bytes[out[i].length], '\0');
    }
    EXPECT_EQ(std::string(out[2].bytes, static_cast<size_t>(out[2].length)),
              "application/vnd.oasis.opendocument.spreadsheet");
#else
    EXPECT_EQ(decrypt_parts(&p, nullptr, out, &failed, &detail), decrypt_unavailable);
#endif
    close_package(&p.package);
  }
  arena_trim();
}

// LibreOffice's own packages (7.4: AES-256 with a SHA-256 start key and
// 100,000 rounds; the same saving ODF 1.1: Blowfish and SHA-1), and the
// corpus's encrypted spreadsheet (password "1234"), every encrypted part.
TEST(OdfDecrypt, PackagesOfLibreOfficeAndTheCorpus) {
  const struct {
    std::string path;
    const char *password;
    int32_t cipher;
  } packages[] = {
      {"tests/native/fixtures/libreoffice-aes256.ods", "pw", odf_aes_cbc},
      {"tests/native/fixtures/libreoffice-odf11-blowfish.ods", "pw", odf_blowfish_cfb},
      {corpus_path("ods/calamine-pass_protected.ods"), "1234", odf_aes_cbc},
  };
  for (const auto &k : packages) {
    SCOPED_TRACE(k.path);
    if (slurp(k.path).empty()) {
      std::printf("absent, passed over: %s\n", k.path.c_str());
      continue;
    }
    arena_trim();
    opened_package p;
    ASSERT_TRUE(open_encrypted(k.path, &p));
    ASSERT_EQ(p.manifest.count, 5);  // content, styles, meta, settings, manifest.rdf
    std::vector<const char *> names;
    for (int32_t i = 0; i < p.manifest.count; i++) {
      EXPECT_EQ(p.manifest.entries[i].cipher, k.cipher);
      names.push_back(p.manifest.entries[i].path);
    }
    std::vector<part_buffer> out(names.size());
    int32_t failed = -1, detail = -1;
    const int32_t n = static_cast<int32_t>(names.size());
    const int64_t length = static_cast<int64_t>(std::strlen(k.password));
    int outcome = decrypt_odf_parts(&p.package, &p.manifest, names.data(), n, "wrong", 5, 1 << 30, out.data(), &failed,
                                    &detail);
#if defined(QUON_HAVE_CRYPTO)
    EXPECT_EQ(outcome, decrypt_wrong_password);
    outcome = decrypt_odf_parts(&p.package, &p.manifest, names.data(), n, k.password, length, 1 << 30, out.data(),
                                &failed, &detail);
    ASSERT_EQ(outcome, decrypt_done) << decrypt_outcome_text(outcome, detail) << " " << names[failed];
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(out[i].length, p.manifest.entries[i].size) << names[i];
      EXPECT_EQ(std::string(out[i].bytes, 5), "<?xml") << names[i];
    }
    for (int32_t i = 0; i < n; i++) {
      if (std::strcmp(names[i], "content.xml") != 0) continue;
      const std::string content(out[i].bytes, static_cast<size_t>(out[i].length));
      EXPECT_NE(content.find("<office:spreadsheet>"), std::string::npos);
    }
#else
    EXPECT_EQ(outcome, decrypt_unavailable);
    (void)length;
#endif
    close_package(&p.package);
  }
  arena_trim();
}

// The stored bytes of one entry, and its encryption as the manifest says.
struct stored_entry {
  std::string bytes;
  std::string manifest;
};

stored_entry read_stored(const std::string &path, const char *name) {
  opened_package p;
  stored_entry out;
  if (!open_encrypted(path, &p)) return out;
  part_buffer part;
  if (extract_part_bytes(&p.package, name, &part) == extract_done) out.bytes.assign(part.bytes, part.length);
  if (extract_part(&p.package, "META-INF/manifest.xml", &part) == extract_done)
    out.manifest.assign(part.bytes, part.length);
  close_package(&p.package);
  return out;
}

// Decrypts stored bytes (a copy: they are decrypted in place) as the
// manifest describes the entry.
int decrypt_stored(const std::string &manifest, const char *name, std::string bytes, const char *password,
                   uint64_t limit, std::string *plain, int32_t *detail) {
  odf_manifest m;
  if (read_manifest(manifest, &m, detail) != decrypt_done) return -100;
  const odf_entry_crypt *e = find_odf_entry(&m, name);
  if (e == nullptr) return -101;
  part_buffer out;
  const int outcome = decrypt_odf_bytes(e, part_buffer{&bytes[0], static_cast<int64_t>(bytes.size())}, password,
                                        static_cast<int64_t>(std::strlen(password)), limit, &out, detail);
  if (outcome == decrypt_done) plain->assign(out.bytes, static_cast<size_t>(out.length));
  return outcome;
}

std::string flipped(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x40);
  return s;
}

// A base64 text with one character another.
std::string other_sextet(std::string s, size_t at) {
  s[at] = s[at] == 'A' ? 'B' : 'A';
  return s;
}

// Tampering: a checksum that no longer matches reads as a wrong password;
// bytes spoiled past the checksum's 1024 are damage; a GCM tag fails; a
// stated size that lies, or that the caller will not hold, is refused.
TEST(OdfDecrypt, TamperedPartsAndSizes) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  if (fixture_folder().empty()) GTEST_SKIP() << "python3-cryptography is absent";
  const stored_entry cbc = read_stored(fixture_folder() + "/aes256-sha256.ods", "content.xml");
  const stored_entry gcm = read_stored(fixture_folder() + "/aes256-gcm.ods", "content.xml");
  const stored_entry bf = read_stored(fixture_folder() + "/blowfish-sha1.ods", "content.xml");
  const stored_entry unchecked = read_stored(fixture_folder() + "/aes256-unchecked.ods", "content.xml");
  ASSERT_GT(cbc.bytes.size(), 1100u);
  ASSERT_GT(bf.bytes.size(), 1100u);
  const std::string plain = slurp(fixture_folder() + "/aes256-sha256/content.xml");
  const std::string size_attribute = "manifest:size=\"" + std::to_string(plain.size()) + "\"";
  const size_t checksum_at = cbc.manifest.find("manifest:checksum=\"") + 19;
  const struct {
    const char *what;
    const stored_entry &entry;
    std::string manifest;
    std::string bytes;
    uint64_t limit;
    int outcome;
    int32_t detail;
  } cases[] = {
      {"as written", cbc, cbc.manifest, cbc.bytes, 1 << 20, decrypt_done, detail_none},
      {"checksum changed", cbc, other_sextet(cbc.manifest, checksum_at + 3), cbc.bytes, 1 << 20, decrypt_wrong_password,
       detail_none},
      {"a byte of the first 1024", cbc, cbc.manifest, flipped(cbc.bytes, 100), 1 << 20, decrypt_wrong_password,
       detail_none},
      {"a byte past the first 1024", cbc, cbc.manifest, flipped(cbc.bytes, 1100), 1 << 20, decrypt_damaged,
       detail_odf_inflate},
      {"Blowfish, a byte past the first 1024", bf, bf.manifest, flipped(bf.bytes, 1100), 1 << 20, decrypt_damaged,
       detail_odf_inflate},
      {"cut to whole blocks", cbc, cbc.manifest, cbc.bytes.substr(0, cbc.bytes.size() - 16), 1 << 20, decrypt_damaged,
       detail_odf_inflate},
      {"not whole blocks", cbc, cbc.manifest, cbc.bytes.substr(0, cbc.bytes.size() - 1), 1 << 20, decrypt_damaged,
       detail_odf_cipher_text},
      {"no bytes", cbc, cbc.manifest, "", 1 << 20, decrypt_damaged, detail_odf_cipher_text},
      {"size larger than stated", cbc, replaced(cbc.manifest, size_attribute, "manifest:size=\"100000\""), cbc.bytes,
       1 << 20, decrypt_damaged, detail_odf_size},
      {"size beyond what the bytes hold", cbc,
       replaced(cbc.manifest, size_attribute, "manifest:size=\"999999999999\""), cbc.bytes, uint64_t{1} << 60,
       decrypt_damaged, detail_odf_part_size},
      {"size past the limit", cbc, cbc.manifest, cbc.bytes, plain.size() - 1, decrypt_oversized, detail_none},
      {"size at the limit", cbc, cbc.manifest, cbc.bytes, plain.size(), decrypt_done, detail_none},
      {"GCM tag", gcm, gcm.manifest, flipped(gcm.bytes, gcm.bytes.size() - 1), 1 << 20, decrypt_wrong_password,
       detail_none},
      {"GCM text", gcm, gcm.manifest, flipped(gcm.bytes, 3), 1 << 20, decrypt_wrong_password, detail_none},
      {"GCM shorter than its tag", gcm, gcm.manifest, gcm.bytes.substr(0, 15), 1 << 20, decrypt_damaged,
       detail_odf_cipher_text},
      // Without a checksum, data that does not inflate is a wrong password.
      {"unchecked, spoiled", unchecked, unchecked.manifest, flipped(unchecked.bytes, 40), 1 << 20,
       decrypt_wrong_password, detail_none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    int32_t detail = -1;
    EXPECT_EQ(decrypt_stored(c.manifest, "content.xml", c.bytes, "secret", c.limit, &got, &detail), c.outcome)
        << decrypt_outcome_text(c.outcome, detail);
    EXPECT_EQ(detail, c.detail) << decrypt_outcome_text(c.outcome, detail);
    expect_text_without(c.outcome, detail, "secret");
    arena_trim();
  }
  // With no size stated the part is counted, then held; the limit holds too.
  const stored_entry no_size = read_stored(fixture_folder() + "/aes256-no-size.ods", "content.xml");
  const std::string expected = slurp(fixture_folder() + "/aes256-no-size/content.xml");
  std::string got;
  int32_t detail = -1;
  EXPECT_EQ(decrypt_stored(no_size.manifest, "content.xml", no_size.bytes, "secret", 1 << 20, &got, &detail),
            decrypt_done);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(decrypt_stored(no_size.manifest, "content.xml", no_size.bytes, "secret", expected.size() - 1, &got,
                           &detail),
            decrypt_oversized);
  arena_trim();
}

// A key derivation of the most rounds the manifest may ask for looks for
// an interrupt as it goes, and an interrupt ends it at once: the secrets
// are wiped and the contexts freed (the sanitizers and valgrind see any
// left), and the next decryption runs as before.
TEST(OdfDecrypt, AnInterruptEndsAKeyDerivation) {
#if !defined(QUON_HAVE_CRYPTO)
  GTEST_SKIP() << "built without libcrypto";
#endif
  if (fixture_folder().empty()) GTEST_SKIP() << "python3-cryptography is absent";
  const stored_entry cbc = read_stored(fixture_folder() + "/aes256-sha256.ods", "content.xml");
  const std::string slow = replaced(cbc.manifest, "manifest:iteration-count=\"1000\"",
                                    "manifest:iteration-count=\"10000000\"");
  std::string got;
  int32_t detail = -1;
  interrupt_polls = 0;
  interrupt_at_poll = 3;
  EXPECT_THROW(decrypt_stored(slow, "content.xml", cbc.bytes, "secret", 1 << 20, &got, &detail), std::runtime_error);
  EXPECT_EQ(interrupt_polls, 3);
  interrupt_at_poll = 0;
  arena_trim();
  EXPECT_EQ(decrypt_stored(cbc.manifest, "content.xml", cbc.bytes, "secret", 1 << 20, &got, &detail), decrypt_done);
  arena_trim();
}

// A decrypted part handed out in chunks, as a streamed parse takes them:
// every chunk NUL-terminated with the headroom before it, the last marked,
// one at a time, and together the part; an empty part is one empty chunk.
TEST(OdfDecrypt, ABufferStreamsInChunks) {
  const std::string part = std::string(100, 'a') + "<row r=\"1\"/>" + std::string(77, 'z');
  std::string copy = part;
  for (const char *size : {"16", "17", "1000"}) {
    SCOPED_TRACE(size);
    set_environment("QUON_CHUNK_BYTES", size);
    buffer_chunks chunks;
    open_buffer_chunks(part_buffer{&copy[0], static_cast<int64_t>(copy.size())}, &chunks);
    const chunk_source source = buffer_chunk_source(&chunks);
    EXPECT_EQ(source.headroom, chunk_headroom);
    std::string joined;
    int last = 0;
    for (int n = 0; !last && n < 1000; n++) {
      chunk_slot *slot = source.next(source.data);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(source.next(source.data), nullptr);  // one at a time
      EXPECT_EQ(slot->bytes[source.headroom + slot->length], '\0');
      EXPECT_EQ(slot->failed, 0);
      joined.append(slot->bytes + source.headroom, slot->length);
      last = slot->last;
      source.release(source.data);
    }
    EXPECT_EQ(joined, part);
    EXPECT_EQ(source.next(source.data), nullptr);  // nothing after the last
  }
  set_environment("QUON_CHUNK_BYTES", nullptr);
  buffer_chunks chunks;
  char empty[1] = {0};
  open_buffer_chunks(part_buffer{empty, 0}, &chunks);
  const chunk_source source = buffer_chunk_source(&chunks);
  chunk_slot *slot = source.next(source.data);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->length, 0u);
  EXPECT_EQ(slot->last, 1);
  arena_trim();
}

// Every outcome and detail has words.
TEST(OdfDecrypt, OutcomeTextsNeverHoldThePassword) {
  for (int outcome = decrypt_oversized; outcome <= decrypt_done; outcome++)
    for (int32_t detail = detail_none; detail <= detail_odf_size; detail++)
      expect_text_without(outcome, detail, "1234");
}

}  // namespace
