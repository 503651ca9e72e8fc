#include "crypto/odf_encryption.h"

#include <cstring>

#include "runtime/arena.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/package/part_reader.h"

namespace {

// Salts are 16 bytes as written; a longer one is allowed up to this.
const int64_t odf_max_salt = 1024;

// The name after a prefix ("manifest:algorithm" is "algorithm"): the
// manifest's namespace is bound to "manifest" by every writer, but the
// OpenOffice.org 1 namespace and the OASIS one name the same elements.
text_span local_name(const char *name, const char *name_end) {
  const char *local = name;
  for (const char *c = name; c < name_end; c++)
    if (*c == ':') local = c + 1;
  return text_span{local, static_cast<int32_t>(name_end - local)};
}

// An attribute of a start tag's attribute bytes [start, end), found by its
// local name; false where it is absent.
bool local_attribute(const char *start, const char *end, const char *name, text_span *out) {
  xml_attribute attribute;
  for (const char *p = start; p != nullptr && (p = next_attribute(p, end, &attribute)) != nullptr;) {
    if (text_is(local_name(attribute.name.ptr, attribute.name.ptr + attribute.name.len), name)) {
      *out = attribute.value;
      return true;
    }
  }
  return false;
}

// The attribute bytes of the elements of one file entry that say how it is
// encrypted: the first of each inside the entry; null where absent.
struct entry_tags {
  const char *entry, *entry_end;                // file-entry
  const char *data, *data_end;                  // encryption-data
  const char *algorithm, *algorithm_end;        // algorithm
  const char *start_key, *start_key_end;        // start-key-generation
  const char *derivation, *derivation_end;      // key-derivation
};

// A manifest start or end tag: its local name, its attribute bytes and
// whether it closes itself.
struct manifest_tag {
  text_span name;          // local name
  const char *attributes;  // after the name
  const char *attributes_end;  // before "/>" or ">"
  int closing;             // 1: an end tag
  int empty;               // 1: an empty-element tag
};

// The next start or end tag at or after p (comments, processing
// instructions and declarations passed over): 1 found, 0 none, -1 a tag or
// construct cut by the manifest's end. *p moves past it.
int next_manifest_tag(const char **p, const char *end, manifest_tag *tag) {
  const char *lt;
  // Room of two bytes: a '<' that is the last byte counts as cut, so
  // nothing reads past the manifest's end.
  const int step = next_markup_tag(*p, end, 2, &lt);
  if (step == step_end) return 0;
  if (step != step_tag) return -1;
  tag->closing = lt[1] == '/';
  const char *name = lt + 1 + tag->closing;
  const char *name_end = name;
  while (name_end < end && !in_class(tag_boundary_class, *name_end)) name_end++;
  int empty;
  const char *tag_end = end_of_tag(name_end, end, &empty);
  if (tag_end[-1] != '>') return -1;
  tag->empty = empty;
  tag->name = local_name(name, name_end);
  tag->attributes = name_end;
  tag->attributes_end = tag_end - (tag->empty ? 2 : 1);
  *p = tag_end;
  return 1;
}

// The first pass: how many file entries hold encryption data (which
// bounds the entries kept), and whether the manifest has keys for OpenPGP
// (keyinfo elements), which the entries' data then refers to.
int count_encrypted(const char *p, const char *end, int32_t *entries, bool *openpgp) {
  *entries = 0;
  *openpgp = false;
  manifest_tag tag;
  int found;
  while ((found = next_manifest_tag(&p, end, &tag)) == 1) {
    if (tag.closing) continue;
    if (text_is(tag.name, "encryption-data") && *entries < INT32_MAX) (*entries)++;
    if (text_is(tag.name, "keyinfo")) *openpgp = true;
  }
  return found == 0 ? decrypt_done : decrypt_damaged;
}

// The names writers give each algorithm: the IRIs of the XML encryption
// and signature recommendations, the manifest namespace's own, and the
// short names of ODF 1.0 and 1.1.
bool read_cipher(text_span name, odf_entry_crypt *e) {
  static const struct {
    const char *name;
    int32_t cipher;
    int32_t key_bytes;
  } ciphers[] = {
      {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", odf_aes_cbc, 32},
      {"http://www.w3.org/2001/04/xmlenc#aes192-cbc", odf_aes_cbc, 24},
      {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", odf_aes_cbc, 16},
      {"http://www.w3.org/2009/xmlenc11#aes256-gcm", odf_aes_gcm, 32},
      {"http://www.w3.org/2009/xmlenc11#aes192-gcm", odf_aes_gcm, 24},
      {"http://www.w3.org/2009/xmlenc11#aes128-gcm", odf_aes_gcm, 16},
      {"Blowfish CFB", odf_blowfish_cfb, 16},
      {"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#blowfish", odf_blowfish_cfb, 16},
  };
  for (const auto &c : ciphers) {
    if (text_is(name, c.name)) {
      e->cipher = c.cipher;
      e->key_bytes = c.key_bytes;
      return true;
    }
  }
  return false;
}

int32_t start_hash_named(text_span name) {
  if (text_is(name, "SHA1") || text_is(name, "http://www.w3.org/2000/09/xmldsig#sha1")) return hash_sha1;
  if (text_is(name, "SHA256") || text_is(name, "http://www.w3.org/2000/09/xmldsig#sha256") ||
      text_is(name, "http://www.w3.org/2001/04/xmlenc#sha256"))
    return hash_sha256;
  if (text_is(name, "SHA512") || text_is(name, "http://www.w3.org/2001/04/xmlenc#sha512")) return hash_sha512;
  return 0;
}

int32_t checksum_named(text_span name) {
  if (text_is(name, "SHA1/1K") || text_is(name, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha1-1k"))
    return odf_checksum_sha1;
  if (text_is(name, "SHA256/1K") || text_is(name, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k"))
    return odf_checksum_sha256;
  return -1;
}

bool is_pbkdf2(text_span name) {
  return text_is(name, "PBKDF2") || text_is(name, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#pbkdf2");
}

// A base64 attribute, found by its local name, decoded into the arena and
// held to a length in [least, most]. Returns a decrypt_outcome.
int odf_bytes(const char *start, const char *end, const char *name, int64_t least, int64_t most, crypt_bytes *out,
              int32_t *detail) {
  text_span text;
  if (!local_attribute(start, end, name, &text)) return *detail = detail_odf_manifest, decrypt_damaged;
  uint8_t *bytes = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(text.len) / 4 * 3 + 3));
  const int64_t n = decode_base64(text.ptr, text.len, bytes);
  if (n < 0) return *detail = detail_odf_base64, decrypt_damaged;
  if (n < least || n > most) return *detail = detail_odf_sizes, decrypt_damaged;
  out->bytes = bytes;
  out->length = static_cast<int32_t>(n);
  return decrypt_done;
}

// A count attribute that may be absent (then *out keeps its default);
// false where it is present and no count.
bool optional_count(const char *start, const char *end, const char *name, uint64_t *out) {
  text_span text;
  return !local_attribute(start, end, name, &text) || parse_count(text, out);
}

// The algorithm names first: a name quon does not know makes the sizes
// beside it meaningless.
int read_names(const entry_tags *t, bool openpgp, odf_entry_crypt *e, int32_t *detail) {
  text_span name;
  if (t->algorithm == nullptr || !local_attribute(t->algorithm, t->algorithm_end, "algorithm-name", &name))
    return *detail = detail_odf_manifest, decrypt_damaged;
  if (!read_cipher(name, e)) return *detail = detail_odf_cipher, decrypt_unsupported;
  if (t->derivation == nullptr) {
    return openpgp ? (*detail = detail_odf_openpgp, decrypt_unsupported)
                   : (*detail = detail_odf_manifest, decrypt_damaged);
  }
  if (!local_attribute(t->derivation, t->derivation_end, "key-derivation-name", &name))
    return *detail = detail_odf_manifest, decrypt_damaged;
  if (!is_pbkdf2(name)) return *detail = detail_odf_key_derivation, decrypt_unsupported;
  // Writers of ODF 1.0 and 1.1 hash the password with SHA-1 and say nothing.
  e->start_hash = hash_sha1;
  if (t->start_key != nullptr) {
    if (!local_attribute(t->start_key, t->start_key_end, "start-key-generation-name", &name))
      return *detail = detail_odf_manifest, decrypt_damaged;
    e->start_hash = start_hash_named(name);
    if (e->start_hash == 0) return *detail = detail_odf_start_key, decrypt_unsupported;
  }
  e->checksum = odf_checksum_none;
  if (local_attribute(t->data, t->data_end, "checksum-type", &name)) {
    const int32_t checksum = checksum_named(name);
    if (checksum < 0) return *detail = detail_odf_checksum_type, decrypt_unsupported;
    e->checksum = checksum;
  }
  return decrypt_done;
}

// The values, each against what its algorithm takes.
int read_values(const entry_tags *t, odf_entry_crypt *e, int32_t *detail) {
  const int64_t iv_size = e->cipher == odf_aes_cbc ? 16 : e->cipher == odf_aes_gcm ? 12 : 8;
  int outcome = odf_bytes(t->algorithm, t->algorithm_end, "initialisation-vector", iv_size, iv_size, &e->iv, detail);
  if (outcome == decrypt_done)
    outcome = odf_bytes(t->derivation, t->derivation_end, "salt", 1, odf_max_salt, &e->salt, detail);
  if (outcome == decrypt_done && e->checksum != odf_checksum_none)
    outcome = odf_bytes(t->data, t->data_end, "checksum", e->checksum, e->checksum, &e->checksum_value, detail);
  if (outcome != decrypt_done) return outcome;

  text_span text;
  uint64_t iterations = 0;
  if (!local_attribute(t->derivation, t->derivation_end, "iteration-count", &text) ||
      !parse_count(text, &iterations))
    return *detail = detail_odf_manifest, decrypt_damaged;
  if (iterations < 1 || iterations > odf_max_iterations) return *detail = detail_odf_iterations, decrypt_damaged;
  e->iterations = static_cast<uint32_t>(iterations);

  // The key's size is AES's own; Blowfish takes 1 to 56 bytes, 16 unless
  // stated. The start key is its hash, whole.
  uint64_t key_bytes = static_cast<uint64_t>(e->key_bytes);
  uint64_t start_bytes = static_cast<uint64_t>(e->start_hash);
  if (!optional_count(t->derivation, t->derivation_end, "key-size", &key_bytes) ||
      (t->start_key != nullptr && !optional_count(t->start_key, t->start_key_end, "key-size", &start_bytes)))
    return *detail = detail_odf_manifest, decrypt_damaged;
  const bool key_fits = e->cipher == odf_blowfish_cfb ? key_bytes >= 1 && key_bytes <= 56
                                                     : key_bytes == static_cast<uint64_t>(e->key_bytes);
  if (!key_fits || start_bytes != static_cast<uint64_t>(e->start_hash))
    return *detail = detail_odf_sizes, decrypt_damaged;
  e->key_bytes = static_cast<int32_t>(key_bytes);
  return decrypt_done;
}

// One entry's path, its stated size and how it is encrypted. Only a
// manifest without a path is damage to the whole: an entry's other faults
// stay with the entry.
int read_entry_crypt(const entry_tags *t, bool openpgp, odf_entry_crypt *e) {
  std::memset(e, 0, sizeof *e);
  text_span path, size;
  if (!local_attribute(t->entry, t->entry_end, "full-path", &path)) return decrypt_damaged;
  char *decoded = static_cast<char *>(arena_alloc(static_cast<uint64_t>(path.len) + 1));
  e->path_length = decode_entities(path.ptr, path.len, decoded);
  decoded[e->path_length] = '\0';
  e->path = decoded;
  e->size = -1;
  uint64_t stated = 0;
  if (local_attribute(t->entry, t->entry_end, "size", &size)) {
    if (parse_count(size, &stated)) e->size = static_cast<int64_t>(stated);
    else e->detail = detail_odf_manifest, e->outcome = decrypt_damaged;
  }
  if (e->outcome == 0) e->outcome = read_names(t, openpgp, e, &e->detail);
  if (e->outcome == decrypt_done) e->outcome = read_values(t, e, &e->detail);
  if (e->outcome == decrypt_done) e->detail = detail_none;
  return decrypt_done;
}

// Keeps the first of an element's attribute bytes within an entry.
void keep_first(const manifest_tag &tag, const char **start, const char **end) {
  if (*start != nullptr) return;
  *start = tag.attributes;
  *end = tag.attributes_end;
}

// Whether the entries already kept list this path.
bool listed(const odf_manifest *m, const odf_entry_crypt *e) {
  for (int32_t i = 0; i < m->count; i++)
    if (m->entries[i].path_length == e->path_length && std::memcmp(m->entries[i].path, e->path, e->path_length) == 0)
      return true;
  return false;
}

// The second pass: each file entry that holds encryption data, read when
// its end tag closes it.
int read_entries(const char *p, const char *end, bool openpgp, odf_manifest *m, int32_t capacity) {
  entry_tags t;
  std::memset(&t, 0, sizeof t);
  bool in_entry = false;
  manifest_tag tag;
  int found;
  while ((found = next_manifest_tag(&p, end, &tag)) == 1) {
    const bool is_entry = text_is(tag.name, "file-entry");
    if (is_entry && !tag.closing && !tag.empty) {
      if (in_entry) return decrypt_damaged;  // an entry inside an entry
      std::memset(&t, 0, sizeof t);
      t.entry = tag.attributes, t.entry_end = tag.attributes_end;
      in_entry = true;
    } else if (is_entry && tag.closing) {
      if (!in_entry) return decrypt_damaged;
      in_entry = false;
      if (t.data == nullptr || m->count >= capacity) continue;
      odf_entry_crypt *e = &m->entries[m->count];
      if (read_entry_crypt(&t, openpgp, e) != decrypt_done) return decrypt_damaged;
      if (!listed(m, e)) m->count++;
    } else if (in_entry && !tag.closing) {
      if (text_is(tag.name, "encryption-data")) keep_first(tag, &t.data, &t.data_end);
      else if (text_is(tag.name, "algorithm")) keep_first(tag, &t.algorithm, &t.algorithm_end);
      else if (text_is(tag.name, "start-key-generation")) keep_first(tag, &t.start_key, &t.start_key_end);
      else if (text_is(tag.name, "key-derivation")) keep_first(tag, &t.derivation, &t.derivation_end);
    }
  }
  return found == 0 && !in_entry ? decrypt_done : decrypt_damaged;
}

// Reads the manifest's bytes (the part, NUL after them): decrypt_done with
// its encrypted entries (none for a package without encryption), or
// decrypt_damaged with detail_odf_manifest where it is not well-formed or
// an encrypted entry has no path.
int read_odf_manifest(const char *bytes, int64_t length, odf_manifest *out, int32_t *detail) {
  out->entries = nullptr;
  out->count = 0;
  *detail = detail_none;
  if (bytes == nullptr || length < 0) return *detail = detail_odf_manifest, decrypt_damaged;
  const char *start = bytes;
  const char *end = bytes + length;
  if (end - start >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  int32_t capacity = 0;
  bool openpgp = false;
  if (count_encrypted(start, end, &capacity, &openpgp) != decrypt_done)
    return *detail = detail_odf_manifest, decrypt_damaged;
  if (capacity == 0) return decrypt_done;
  // Each encryption-data element takes more than 20 bytes of the manifest,
  // so the array is bounded by its length.
  out->entries = static_cast<odf_entry_crypt *>(arena_alloc(sizeof(odf_entry_crypt) * static_cast<uint64_t>(capacity)));
  if (read_entries(start, end, openpgp, out, capacity) != decrypt_done) {
    out->entries = nullptr;
    out->count = 0;
    return *detail = detail_odf_manifest, decrypt_damaged;
  }
  return decrypt_done;
}

// The encrypted entry of a part, named as the package's parts are looked
// up (ASCII case ignored, backslashes for slashes), or null where the
// manifest lists none: the part is then stored as it is.
const odf_entry_crypt *find_odf_entry(const odf_manifest *manifest, const char *path) {
  for (int32_t i = 0; i < manifest->count; i++)
    if (same_part_name(manifest->entries[i].path, path)) return &manifest->entries[i];
  return nullptr;
}

}  // namespace
