// The inflater and the CRC-32 of whichever back end this binary is built
// with (Makefile: ISA-L, and zlib as inflate_zlib_test): streams inflated in
// pieces of every size, damaged and cut-off streams, and the whole-part
// extraction built on them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Raw DEFLATE, as ZIP stores entries (zlib makes the test data for both
// back ends).
std::string deflate_raw(const std::string &data, int level = 6) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Worksheet-like text: repetitive, so that it compresses as parts do.
std::string sample(size_t rows) {
  std::string s;
  for (size_t r = 1; r <= rows; r++)
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7919 % 10007) +
         "</v></c></row>";
  return s;
}

// Inflates in pieces of the given size: the text, or "error" / "short".
std::string inflate_in_pieces(const std::string &compressed, size_t piece) {
  inflate_stream *stream = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  if (!inflate_begin(stream, compressed.data(), compressed.size())) return "begin";
  std::string out;
  std::vector<char> buffer(piece);
  while (!stream->finished) {
    const int64_t n = inflate_some(stream, buffer.data(), piece);
    if (n < 0) {
      inflate_end(stream);
      return "error";
    }
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  inflate_end(stream);
  return out;
}

uint32_t reference_crc(const std::string &s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Inflate, PiecesOfEverySizeGiveTheWholeText) {
  const std::string text = sample(20000);
  const std::string compressed = deflate_raw(text);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, text.size(), text.size() * 2})
    EXPECT_EQ(inflate_in_pieces(compressed, piece), text) << piece;
  EXPECT_EQ(inflate_in_pieces(deflate_raw(text, 0), 1000), text);  // stored blocks
  EXPECT_EQ(inflate_in_pieces(deflate_raw(""), 16), "");
}

TEST(Inflate, DamagedOrCutStreamsFail) {
  const std::string compressed = deflate_raw(sample(2000));
  EXPECT_EQ(inflate_in_pieces(compressed.substr(0, compressed.size() / 2), 4096), "error");
  EXPECT_EQ(inflate_in_pieces(compressed.substr(0, compressed.size() - 1), 4096), "error");
  EXPECT_EQ(inflate_in_pieces("", 4096), "error");
  std::string reserved = compressed;
  reserved[0] = static_cast<char>(0x07);  // block type 3 does not exist
  EXPECT_EQ(inflate_in_pieces(reserved, 4096), "error");
}

TEST(Crc32, MatchesTheBitwiseDefinitionInAnyPieces) {
  EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, "", 0), 0u);
  const std::string text = sample(500);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{13}, text.size() / 2, text.size()}) {
    const uint32_t head = crc32_update(0, text.data(), cut);
    EXPECT_EQ(crc32_update(head, text.data() + cut, text.size() - cut), reference_crc(text)) << cut;
  }
}

// One stored or deflated entry run through the job that extract_part uses
// (begun and ended by the caller).
inflate_job job_for(const std::string &stored, int method, uint64_t claimed_size, uint32_t crc,
                    std::vector<char> *target) {
  inflate_job job;
  std::memset(&job, 0, sizeof job);
  target->assign(claimed_size + 1, '\0');
  job.inflater = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  job.source = stored.data();
  job.source_size = stored.size();
  job.target = target->data();
  job.target_size = claimed_size;
  job.method = method;
  job.expected_crc = crc;
  return job;
}

TEST(InflateJob, ExactSizeAndCrcOrFailure) {
  const std::string text = sample(3000);
  const std::string compressed = deflate_raw(text);
  const uint32_t crc = reference_crc(text);
  struct job_case {
    const char *what;
    const std::string *stored;
    int method;
    uint64_t size;
    uint32_t crc;
    int ok;
    int crc_failure;
  };
  const job_case cases[] = {
      {"deflated", &compressed, 8, text.size(), crc, 1, 0},
      {"stored", &text, 0, text.size(), crc, 1, 0},
      {"claims more than the stream gives", &compressed, 8, text.size() + 1, crc, 0, 0},
      {"claims less than the stream gives", &compressed, 8, text.size() - 1, crc, 0, 0},
      {"stored entry shorter than its size", &text, 0, text.size() + 5, crc, 0, 0},
      {"wrong CRC", &compressed, 8, text.size(), crc ^ 1, 0, 1},
  };
  for (const job_case &c : cases) {
    std::vector<char> target;
    inflate_job job = job_for(*c.stored, c.method, c.size, c.crc, &target);
    begin_job(&job);
    run_inflate_job(&job);
    end_job(&job);
    EXPECT_EQ(job.ok, c.ok) << c.what;
    EXPECT_EQ(job.crc_failure, c.crc_failure) << c.what;
    if (c.ok) {
      EXPECT_EQ(std::string(target.data(), text.size()), text) << c.what;
    }
  }
}

}  // namespace
