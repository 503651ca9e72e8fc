#include "crypto/odf_decrypt.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/package/inflate.h"

#if defined(QUON_HAVE_CRYPTO)
#include <openssl/crypto.h>
#include <openssl/evp.h>
#if !defined(OPENSSL_NO_BF)
#include <openssl/blowfish.h>
#endif
#endif

namespace {

// The manifest's name in every package.
const char odf_manifest_part[] = "META-INF/manifest.xml";

// The checksum covers at most this many of the decrypted bytes.
const int64_t odf_checksum_span = 1024;

// GCM's tag, after the cipher text.
const int64_t gcm_tag_size = 16;

// One part's decryption: its stored bytes, decrypted in place, and how it
// ended.
struct odf_job {
  const odf_entry_crypt *entry;
  uint8_t *data;         // the stored bytes (arena), the DEFLATE data once decrypted
  int64_t length;        // bytes at data
  const uint8_t *plain;  // out: the decrypted DEFLATE data (after a GCM IV written before it)
  int64_t plain_length;  // out: its length, padding and tag left out
  int32_t outcome;       // out: a decrypt_outcome
  int32_t bad_padding;   // out: AES-CBC's last byte is no padding length
};

// What can be told of an entry before anything is derived: its own
// outcome, stored bytes of a length its cipher makes, and a stated size
// its stored bytes can hold and the caller can hold whole.
int check_stored(const odf_entry_crypt *e, int64_t length, uint64_t size_limit, int32_t *detail) {
  if (e->outcome != decrypt_done) return *detail = e->detail, e->outcome;
  const bool fits = e->cipher == odf_aes_cbc   ? length > 0 && length % 16 == 0
                    : e->cipher == odf_aes_gcm ? length >= gcm_tag_size
                                               : length >= 0;
  if (!fits) return *detail = detail_odf_cipher_text, decrypt_damaged;
  if (e->size < 0) return decrypt_done;
  // DEFLATE expands at most 1032-fold (as plausible_size has it).
  if (static_cast<uint64_t>(e->size) > static_cast<uint64_t>(length) * 1032 + 258)
    return *detail = detail_odf_part_size, decrypt_damaged;
  if (static_cast<uint64_t>(e->size) > size_limit) return decrypt_oversized;
  return decrypt_done;
}

#if defined(QUON_HAVE_CRYPTO)

// Keys kept for reuse within one call: writers give each entry a salt of
// its own, or one salt to all, so a few suffice.
const int32_t odf_key_slots = 8;

// PBKDF2 looks at the host this often: 100,000 rounds take about 12 ms.
const uint32_t pbkdf2_poll_rounds = 100000;

// Everything derived from the password lives here, in the caller's frame,
// and is wiped however the call ends.
struct odf_secrets {
  uint8_t start[3][64];               // the start keys: the password's SHA-1, SHA-256 and SHA-512
  uint8_t keys[odf_key_slots][56];    // derived keys, by slot
  uint8_t pad[64];                    // the HMAC key padded and XORed
  uint8_t u[20];                      // PBKDF2's running value
  uint8_t t[20];                      // PBKDF2's block being summed
#if !defined(OPENSSL_NO_BF)
  BF_KEY blowfish;                    // Blowfish's key schedule
#endif
};

// What a derived key was derived from (none of it secret).
struct odf_key_slot {
  const uint8_t *salt;
  int32_t salt_length;
  uint32_t iterations;
  int32_t start_hash;
  int32_t key_bytes;  // 0: the slot is free
};

// The libcrypto state of one call: created together, freed together.
struct odf_state {
  EVP_MD_CTX *hash;        // a digest being computed
  EVP_MD_CTX *inner;       // HMAC-SHA-1's inner hash, keyed
  EVP_MD_CTX *outer;       // its outer hash, keyed
  EVP_CIPHER_CTX *cipher;  // the cipher in use
  int32_t have_start[3];   // whether start[i] is made
  odf_key_slot slots[odf_key_slots];
  int32_t next_slot;       // the slot a new key takes (round robin)
  odf_secrets secrets;
};

int32_t start_index(int32_t hash) { return hash == hash_sha1 ? 0 : hash == hash_sha256 ? 1 : 2; }

const EVP_MD *odf_digest(int32_t hash) {
  return hash == hash_sha1 ? EVP_sha1() : hash == hash_sha256 ? EVP_sha256() : EVP_sha512();
}

// The start key: the password's hash, made once per hash.
const uint8_t *start_key(odf_state *s, int32_t hash, const char *password, int64_t length) {
  const int32_t i = start_index(hash);
  if (!s->have_start[i]) {
    if (EVP_DigestInit_ex(s->hash, odf_digest(hash), nullptr) != 1 ||
        EVP_DigestUpdate(s->hash, password, static_cast<size_t>(length)) != 1 ||
        EVP_DigestFinal_ex(s->hash, s->secrets.start[i], nullptr) != 1)
      return nullptr;
    s->have_start[i] = 1;
  }
  return s->secrets.start[i];
}

// One HMAC-SHA-1 of the keyed inner and outer hashes over a message.
bool hmac_sha1(odf_state *s, const uint8_t *a, size_t a_length, const uint8_t *b, size_t b_length, uint8_t *out) {
  return EVP_MD_CTX_copy_ex(s->hash, s->inner) == 1 && EVP_DigestUpdate(s->hash, a, a_length) == 1 &&
         EVP_DigestUpdate(s->hash, b, b_length) == 1 && EVP_DigestFinal_ex(s->hash, out, nullptr) == 1 &&
         EVP_MD_CTX_copy_ex(s->hash, s->outer) == 1 && EVP_DigestUpdate(s->hash, out, 20) == 1 &&
         EVP_DigestFinal_ex(s->hash, out, nullptr) == 1;
}

// PBKDF2 with HMAC-SHA-1 (RFC 8018), written out so that it can look for an
// interrupt between runs of rounds: key blocks of 20 bytes, block i the XOR
// of U1 = HMAC(P, salt + i) and Uj = HMAC(P, Uj-1). The inner and outer
// hashes are keyed once and copied for each HMAC. The start key is at most
// 64 bytes, SHA-1's block, so it is the HMAC key as it is.
bool pbkdf2_sha1(odf_state *s, const uint8_t *key, int32_t key_length, const odf_entry_crypt *e, uint8_t *out) {
  odf_secrets &k = s->secrets;
  for (int half = 0; half < 2; half++) {
    std::memset(k.pad, half == 0 ? 0x36 : 0x5C, sizeof k.pad);
    for (int32_t i = 0; i < key_length; i++) k.pad[i] ^= key[i];
    EVP_MD_CTX *ctx = half == 0 ? s->inner : s->outer;
    if (EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1 || EVP_DigestUpdate(ctx, k.pad, sizeof k.pad) != 1)
      return false;
  }
  for (int32_t block = 1, done = 0; done < e->key_bytes; block++, done += 20) {
    const uint8_t index[4] = {0, 0, 0, static_cast<uint8_t>(block)};
    if (!hmac_sha1(s, e->salt.bytes, static_cast<size_t>(e->salt.length), index, 4, k.u)) return false;
    std::memcpy(k.t, k.u, 20);
    for (uint32_t round = 1; round < e->iterations;) {
      const uint32_t stop = e->iterations - round > pbkdf2_poll_rounds ? round + pbkdf2_poll_rounds : e->iterations;
      for (; round < stop; round++) {
        if (!hmac_sha1(s, k.u, 20, nullptr, 0, k.u)) return false;
        for (int j = 0; j < 20; j++) k.t[j] ^= k.u[j];
      }
      if (round < e->iterations) poll_interrupt();
    }
    const int32_t n = e->key_bytes - done < 20 ? e->key_bytes - done : 20;
    std::memcpy(out + done, k.t, static_cast<size_t>(n));
  }
  return true;
}

bool same_derivation(const odf_key_slot &slot, const odf_entry_crypt *e) {
  return slot.key_bytes == e->key_bytes && slot.iterations == e->iterations && slot.start_hash == e->start_hash &&
         slot.salt_length == e->salt.length &&
         std::memcmp(slot.salt, e->salt.bytes, static_cast<size_t>(e->salt.length)) == 0;
}

// The entry's key, derived or found among those derived before.
const uint8_t *entry_key(odf_state *s, const odf_entry_crypt *e, const char *password, int64_t length) {
  for (int32_t i = 0; i < odf_key_slots; i++)
    if (same_derivation(s->slots[i], e)) return s->secrets.keys[i];
  const uint8_t *start = start_key(s, e->start_hash, password, length);
  const int32_t i = s->next_slot;
  s->next_slot = (i + 1) % odf_key_slots;
  s->slots[i].key_bytes = 0;
  if (start == nullptr || !pbkdf2_sha1(s, start, e->start_hash, e, s->secrets.keys[i])) return nullptr;
  s->slots[i] = odf_key_slot{e->salt.bytes, e->salt.length, e->iterations, e->start_hash, e->key_bytes};
  return s->secrets.keys[i];
}

const EVP_CIPHER *odf_aes(int32_t cipher, int32_t key_bytes) {
  const bool gcm = cipher == odf_aes_gcm;
  switch (key_bytes) {
    case 16: return gcm ? EVP_aes_128_gcm() : EVP_aes_128_cbc();
    case 24: return gcm ? EVP_aes_192_gcm() : EVP_aes_192_cbc();
    default: return gcm ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
  }
}

// Runs the keyed context over length bytes in place; EVP takes an int
// length, so large parts go a mebibyte at a time.
bool cipher_run(odf_state *s, uint8_t *data, int64_t length) {
  for (int64_t done = 0; done < length;) {
    const int piece = static_cast<int>(length - done < (1 << 20) ? length - done : (1 << 20));
    int written = 0;
    if (EVP_DecryptUpdate(s->cipher, data + done, &written, data + done, piece) != 1 || written != piece) return false;
    done += piece;
  }
  return true;
}

// AES in CBC, padding taken off by hand: XML encryption's padding says
// its length in its last byte (1 to 16) and leaves the others to chance
// (LibreOffice's are random). A last byte out of range is left for the
// checksum to judge: a wrong key, or damage after the first 1024 bytes.
int odf_aes_cbc_run(odf_state *s, odf_job *job, const uint8_t *key) {
  const odf_entry_crypt *e = job->entry;
  if (EVP_DecryptInit_ex(s->cipher, odf_aes(e->cipher, e->key_bytes), nullptr, key, e->iv.bytes) != 1 ||
      EVP_CIPHER_CTX_set_padding(s->cipher, 0) != 1 || !cipher_run(s, job->data, job->length))
    return decrypt_library_failed;
  const uint8_t pad = job->data[job->length - 1];
  job->plain = job->data;
  job->bad_padding = pad < 1 || pad > 16;
  job->plain_length = job->bad_padding ? job->length : job->length - pad;
  return decrypt_done;
}

// AES in GCM: the tag is the last 16 bytes. XML encryption 1.1 writes the
// IV before the cipher text too; where the stored bytes begin with the
// manifest's IV they are taken to (a chance match is 1 in 2^96). A tag
// that fails is a wrong key, or damage, which cannot be told apart.
int odf_aes_gcm_run(odf_state *s, odf_job *job, const uint8_t *key) {
  const odf_entry_crypt *e = job->entry;
  int64_t skip = 0;
  if (job->length >= e->iv.length + gcm_tag_size &&
      std::memcmp(job->data, e->iv.bytes, static_cast<size_t>(e->iv.length)) == 0)
    skip = e->iv.length;
  uint8_t *text = job->data + skip;
  const int64_t text_length = job->length - skip - gcm_tag_size;
  int final_length = 0;
  if (EVP_DecryptInit_ex(s->cipher, odf_aes(e->cipher, e->key_bytes), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(s->cipher, EVP_CTRL_GCM_SET_IVLEN, e->iv.length, nullptr) != 1 ||
      EVP_DecryptInit_ex(s->cipher, nullptr, nullptr, key, e->iv.bytes) != 1 || !cipher_run(s, text, text_length) ||
      EVP_CIPHER_CTX_ctrl(s->cipher, EVP_CTRL_GCM_SET_TAG, gcm_tag_size, text + text_length) != 1)
    return decrypt_library_failed;
  if (EVP_DecryptFinal_ex(s->cipher, text + text_length, &final_length) != 1) return decrypt_wrong_password;
  job->plain = text;
  job->plain_length = text_length;
  return decrypt_done;
}

// Blowfish in CFB with 64-bit feedback, the mode OpenOffice.org wrote as
// "Blowfish CFB". OpenSSL 3 offers Blowfish only through its legacy
// provider, which a process need not have, so the cipher's own functions
// are called (deprecated, not removed).
int odf_blowfish_run(odf_state *s, odf_job *job, const uint8_t *key) {
#if defined(OPENSSL_NO_BF)
  (void)s, (void)job, (void)key;
  return decrypt_unsupported;
#else
  const odf_entry_crypt *e = job->entry;
  uint8_t iv[8];
  std::memcpy(iv, e->iv.bytes, 8);
  int feedback = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BF_set_key(&s->secrets.blowfish, e->key_bytes, key);
  for (int64_t done = 0; done < job->length;) {
    const int64_t piece = job->length - done < (1 << 20) ? job->length - done : (1 << 20);
    BF_cfb64_encrypt(job->data + done, job->data + done, static_cast<long>(piece), &s->secrets.blowfish, iv,
                     &feedback, BF_DECRYPT);
    done += piece;
  }
#pragma GCC diagnostic pop
  job->plain = job->data;
  job->plain_length = job->length;
  return decrypt_done;
#endif
}

// The checksum of the first 1024 decrypted bytes. Where the part is
// shorter than that and padded, writers may have summed the padding too:
// either sum is taken.
int check_checksum(const odf_job *job) {
  const odf_entry_crypt *e = job->entry;
  if (e->checksum == odf_checksum_none) return decrypt_done;
  const EVP_MD *md = e->checksum == odf_checksum_sha1 ? EVP_sha1() : EVP_sha256();
  uint8_t sum[32];
  const int64_t lengths[2] = {job->plain_length, job->length};
  for (int i = 0; i < 2; i++) {
    if (i == 1 && (e->cipher != odf_aes_cbc || job->length == job->plain_length)) break;
    const int64_t n = lengths[i] < odf_checksum_span ? lengths[i] : odf_checksum_span;
    if (EVP_Digest(job->plain, static_cast<size_t>(n), sum, nullptr, md, nullptr) != 1) return decrypt_library_failed;
    if (CRYPTO_memcmp(sum, e->checksum_value.bytes, static_cast<size_t>(e->checksum)) == 0) return decrypt_done;
  }
  return decrypt_wrong_password;
}

int decrypt_job(odf_state *s, odf_job *job, const char *password, int64_t length, int32_t *detail) {
  const odf_entry_crypt *e = job->entry;
  const uint8_t *key = entry_key(s, e, password, length);
  if (key == nullptr) return decrypt_library_failed;
  const int outcome = e->cipher == odf_aes_cbc   ? odf_aes_cbc_run(s, job, key)
                      : e->cipher == odf_aes_gcm ? odf_aes_gcm_run(s, job, key)
                                                 : odf_blowfish_run(s, job, key);
  if (outcome != decrypt_done) return outcome;
  const int checked = check_checksum(job);
  if (checked != decrypt_done || !job->bad_padding) return checked;
  return e->checksum != odf_checksum_none ? (*detail = detail_odf_inflate, decrypt_damaged) : decrypt_wrong_password;
}

// One call's decryptions, for the guard they run under.
struct odf_step {
  odf_state *state;      // its libcrypto state and secrets, in the caller's frame
  odf_job *jobs;
  int32_t count;
  const char *password;  // UTF-8, password_length bytes
  int64_t password_length;
  int32_t *detail;       // out: what a damaged outcome is about
};

// Everything that touches the password: each job's key derived (or found)
// and its bytes decrypted and checked. It calls the host only to poll for
// an interrupt; its memory was taken before.
void decrypt_odf_jobs(void *data) {
  odf_step *step = static_cast<odf_step *>(data);
  odf_state *s = step->state;
  s->hash = EVP_MD_CTX_new();
  s->inner = EVP_MD_CTX_new();
  s->outer = EVP_MD_CTX_new();
  s->cipher = EVP_CIPHER_CTX_new();
  const bool ready = s->hash != nullptr && s->inner != nullptr && s->outer != nullptr && s->cipher != nullptr;
  for (int32_t i = 0; i < step->count; i++) {
    odf_job *job = &step->jobs[i];
    if (job->entry == nullptr) continue;
    job->outcome =
        ready ? decrypt_job(s, job, step->password, step->password_length, step->detail) : decrypt_library_failed;
    if (job->outcome != decrypt_done) return;
  }
}

// Every secret wiped and every context freed, whether the decryption
// returned or an interrupt is unwinding through it.
void end_odf_decryption(void *data, bool) {
  odf_state *s = static_cast<odf_state *>(data);
  OPENSSL_cleanse(&s->secrets, sizeof s->secrets);
  EVP_MD_CTX_free(s->hash);
  EVP_MD_CTX_free(s->inner);
  EVP_MD_CTX_free(s->outer);
  EVP_CIPHER_CTX_free(s->cipher);
  s->hash = s->inner = s->outer = nullptr;
  s->cipher = nullptr;
}

#endif

// The jobs decrypted under one guard, keys shared (a job without an entry
// has nothing to decrypt). Returns the first outcome other than done, with
// *failed its job; the jobs after it are left undone.
int run_odf_jobs(odf_job *jobs, int32_t count, const char *password, int64_t password_length, int32_t *failed,
                 int32_t *detail) {
  bool any = false;
  for (int32_t i = 0; i < count; i++) {
    if (jobs[i].outcome != decrypt_done) return *failed = i, jobs[i].outcome;
    any = any || jobs[i].entry != nullptr;
  }
  if (!any) return decrypt_done;
#if defined(QUON_HAVE_CRYPTO)
  odf_state state;
  std::memset(&state, 0, sizeof state);
  odf_step step = {&state, jobs, count, password, password_length, detail};
  host_guard(decrypt_odf_jobs, &step, end_odf_decryption, &state);
  for (int32_t i = 0; i < count; i++)
    if (jobs[i].outcome != decrypt_done) return *failed = i, jobs[i].outcome;
  return decrypt_done;
#else
  (void)password, (void)password_length, (void)detail;
  *failed = 0;
  return decrypt_unavailable;
#endif
}

// Part bytes are inflated in pieces of this size, between looks for an
// interrupt.
const uint64_t odf_inflate_piece = 8 << 20;

// Inflates the whole DEFLATE stream, into out where it is given (exactly
// size bytes), or only counting its bytes, at most `most`. Returns the
// bytes it makes, -1 where the data is no DEFLATE stream, -2 where it
// makes more than `most`, -3 where it ends before size bytes or runs on
// past them.
int64_t inflate_odf(inflate_stream *stream, const uint8_t *data, int64_t length, char *out, uint64_t size,
                    uint64_t most, char *scratch, uint64_t scratch_size) {
  if (!inflate_begin(stream, data, static_cast<uint64_t>(length))) return -1;
  uint64_t made = 0;
  int64_t result = 0;
  while (result == 0 && !stream->finished) {
    poll_interrupt();
    char *into = out != nullptr ? out + made : scratch;
    uint64_t room = out != nullptr ? size - made : scratch_size;
    if (room > odf_inflate_piece) room = odf_inflate_piece;
    // A full output takes one more try, into the scratch: the stream must
    // end there without another byte.
    if (room == 0) into = scratch, room = 1;
    const int64_t got = inflate_some(stream, into, room);
    if (got < 0 || (got == 0 && !stream->finished)) result = -1;
    else if (into == scratch && out != nullptr && got > 0) result = -3;
    made += static_cast<uint64_t>(got > 0 ? got : 0);
    if (result == 0 && made > most) result = -2;
  }
  inflate_end(stream);
  if (result == 0 && out != nullptr && made != size) result = -3;
  return result < 0 ? result : static_cast<int64_t>(made);
}

// A decrypted job's part: its DEFLATE data inflated into a buffer of the
// stated size (counted first where the manifest states none), NUL after
// it, and in UTF-8. A wrong password that no checksum or tag caught shows
// here, as data that does not inflate.
int inflate_job_part(const odf_job *job, uint64_t size_limit, part_buffer *out, int32_t *detail) {
  const odf_entry_crypt *e = job->entry;
  const bool checked = e->checksum != odf_checksum_none || e->cipher == odf_aes_gcm;
  inflate_stream *stream = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  const uint64_t scratch_size = 1 << 16;
  char *scratch = static_cast<char *>(arena_alloc(scratch_size));
  int64_t size = e->size;
  if (size < 0) {
    const uint64_t most = static_cast<uint64_t>(job->plain_length) * 1032 + 258;
    size = inflate_odf(stream, job->plain, job->plain_length, nullptr, 0, most < size_limit ? most : size_limit,
                       scratch, scratch_size);
    if (size == -2 && most > size_limit) return decrypt_oversized;
    if (size < 0) return checked ? (*detail = detail_odf_inflate, decrypt_damaged) : decrypt_wrong_password;
  }
  char *bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(size) + 1));
  const int64_t made = inflate_odf(stream, job->plain, job->plain_length, bytes, static_cast<uint64_t>(size),
                                   static_cast<uint64_t>(size), scratch, scratch_size);
  if (made < 0) return checked ? (*detail = made == -3 ? detail_odf_size : detail_odf_inflate, decrypt_damaged)
                               : decrypt_wrong_password;
  bytes[size] = '\0';
  const part_buffer part = {bytes, size};
  *out = is_utf16_xml(part.bytes, part.length) ? utf16_part_as_utf8(part) : part;
  return decrypt_done;
}

// The checks every part passes before its decryption, in the order the
// user can act on them: what the entry itself says, then whether this
// build decrypts at all, then the password.
int prepare_job(const odf_entry_crypt *e, part_buffer stored, const char *password, uint64_t size_limit,
                odf_job *job, int32_t *detail) {
  std::memset(job, 0, sizeof *job);
  job->entry = e;
  job->data = reinterpret_cast<uint8_t *>(stored.bytes);
  job->length = stored.length;
  int outcome = check_stored(e, stored.length, size_limit, detail);
#if !defined(QUON_HAVE_CRYPTO)
  if (outcome == decrypt_done) outcome = decrypt_unavailable;
#endif
  if (outcome == decrypt_done && password == nullptr) outcome = decrypt_needs_password;
  job->outcome = outcome;
  return outcome;
}

int decrypt_odf_bytes(const odf_entry_crypt *entry, part_buffer stored, const char *password, int64_t password_length,
                      uint64_t size_limit, part_buffer *out, int32_t *detail) {
  out->bytes = nullptr;
  out->length = 0;
  *detail = detail_none;
  if (password_length < 0) password_length = 0;
  odf_job job;
  int outcome = prepare_job(entry, stored, password, size_limit, &job, detail);
  int32_t failed = 0;
  if (outcome == decrypt_done) outcome = run_odf_jobs(&job, 1, password, password_length, &failed, detail);
  if (outcome == decrypt_done) outcome = inflate_job_part(&job, size_limit, out, detail);
  return outcome;
}

int read_package_manifest(xlsx_package *package, odf_manifest *out, int32_t *detail) {
  out->entries = nullptr;
  out->count = 0;
  *detail = detail_none;
  part_buffer manifest;
  const int found = extract_part(package, odf_manifest_part, &manifest);
  if (found == extract_absent) return decrypt_not_encrypted;
  if (found != extract_done) return *detail = detail_odf_entry, decrypt_damaged;
  manifest.length = strip_comments(manifest.bytes, manifest.length);
  const int outcome = read_odf_manifest(manifest.bytes, manifest.length, out, detail);
  if (outcome != decrypt_done) return outcome;
  return out->count > 0 ? decrypt_done : decrypt_not_encrypted;
}

// A part the manifest does not list as encrypted, extracted as it is; its
// job has nothing to decrypt.
int plain_part(xlsx_package *package, const char *name, odf_job *job, part_buffer *out, int32_t *detail) {
  std::memset(job, 0, sizeof *job);
  job->outcome = decrypt_done;
  const int found = extract_part(package, name, out);
  if (found == extract_done || found == extract_absent) return decrypt_done;
  return *detail = detail_odf_entry, decrypt_damaged;
}

// An encrypted part's stored bytes, read and checked.
int encrypted_part(xlsx_package *package, const odf_entry_crypt *e, const char *name, const char *password,
                   uint64_t size_limit, odf_job *job, int32_t *detail) {
  part_buffer stored;
  if (extract_part_bytes(package, name, &stored) != extract_done) {
    std::memset(job, 0, sizeof *job);
    return *detail = detail_odf_entry, decrypt_damaged;
  }
  return prepare_job(e, stored, password, size_limit, job, detail);
}

// Every part's stored bytes are read and checked first (reading may end
// the call: no secret exists yet), then all are decrypted under one guard,
// then inflated.
int decrypt_odf_parts(xlsx_package *package, const odf_manifest *manifest, const char *const *names, int32_t count,
                      const char *password, int64_t password_length, uint64_t size_limit, part_buffer *out,
                      int32_t *failed, int32_t *detail) {
  *detail = detail_none;
  *failed = 0;
  if (password_length < 0) password_length = 0;
  const arena_mark before = arena_position();
  for (int32_t i = 0; i < count; i++) out[i] = part_buffer{nullptr, 0};
  odf_job *jobs = static_cast<odf_job *>(arena_alloc(sizeof(odf_job) * static_cast<uint64_t>(count > 0 ? count : 1)));
  int outcome = decrypt_done;
  for (int32_t i = 0; i < count && outcome == decrypt_done; i++) {
    const odf_entry_crypt *e = find_odf_entry(manifest, names[i]);
    outcome = e == nullptr ? plain_part(package, names[i], &jobs[i], &out[i], detail)
                           : encrypted_part(package, e, names[i], password, size_limit, &jobs[i], detail);
    if (outcome != decrypt_done) *failed = i;
  }
  if (outcome == decrypt_done) outcome = run_odf_jobs(jobs, count, password, password_length, failed, detail);
  for (int32_t i = 0; i < count && outcome == decrypt_done; i++) {
    if (jobs[i].entry == nullptr) continue;
    outcome = inflate_job_part(&jobs[i], size_limit, &out[i], detail);
    if (outcome != decrypt_done) *failed = i;
  }
  if (outcome != decrypt_done) {
    for (int32_t i = 0; i < count; i++) out[i] = part_buffer{nullptr, 0};
    arena_rewind(before);
  }
  return outcome;
}

int decrypt_odf_part(xlsx_package *package, const odf_manifest *manifest, const char *name, const char *password,
                     int64_t password_length, uint64_t size_limit, part_buffer *out, int32_t *detail) {
  int32_t failed = 0;
  return decrypt_odf_parts(package, manifest, &name, 1, password, password_length, size_limit, out, &failed, detail);
}

}  // namespace
