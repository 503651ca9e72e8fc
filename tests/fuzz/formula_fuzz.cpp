// The formula decoder over arbitrary tokens: the first byte chooses the
// layout (bit 0: BIFF12) and a small output buffer (bit 1: as many bytes
// as the second byte says); the next six give the cell (row, column) and
// the count of token bytes; the tokens follow, and what is left is their
// extra data. Tokens, extra data and output each lie in memory of exactly
// their size, so that a read or write past one is AddressSanitizer's
// finding. Every outcome is one of the decoder's, a decoded text lies
// within its buffer and is valid UTF-8, and the token that stopped a
// decoding lies within the tokens.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz.h"

namespace {

// Sheets, names and external names of every kind a resolver gives: plain,
// quoted, beyond ASCII, deleted, and none.
int put_fuzz_sheets(formula_buffer *out, const void *, uint32_t ixti) {
  static const char *const names[] = {"Data", "My 'sheet'", "\xC3\xA9t\xC3\xA9", "R1C1"};
  if (ixti % 6 == 4) {
    put_text(out, "#REF!");
    return sheet_deleted;
  }
  if (ixti % 6 == 5) return sheet_none;
  const char *name = names[ixti % 6];
  if (ixti & 8) put_book_sheet(out, static_cast<int32_t>(ixti >> 4), text_span{name, static_cast<int32_t>(std::strlen(name))});
  else put_sheet(out, text_span{name, static_cast<int32_t>(std::strlen(name))});
  put_text(out, "!");
  return sheet_named;
}
bool put_fuzz_name(formula_buffer *out, const void *, uint32_t index) {
  static const char *const names[] = {"Rate", "_xlfn.XLOOKUP", "_xlfn.ISO.CEILING", "_xlfn."};
  if (index % 5 == 4) return false;
  put_text(out, names[index % 5]);
  return true;
}
bool put_fuzz_external_name(formula_buffer *out, const void *, uint32_t ixti, uint32_t index) {
  if ((ixti + index) % 3 == 0) return false;
  put_text(out, index % 2 ? "_xlfn.IFERROR" : "[1]!Rate");
  return true;
}
const formula_resolver fuzz_resolver = {put_fuzz_sheets, put_fuzz_name, put_fuzz_external_name, nullptr};

void check_utf8(const char *text, int32_t length) {
  for (const char *p = text, *end = text + length; p < end;) {
    uint32_t code_point;
    const int n = decode_utf8_char(p, end, &code_point);
    if (n == 0) std::abort();
    p += n;
  }
}

// Memory of exactly n bytes (at least one, so that the pointer is real):
// a copy of the input's, or room for the output.
uint8_t *exact_copy(const uint8_t *bytes, size_t n) {
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(n > 0 ? n : 1));
  if (n > 0 && bytes != nullptr) std::memcpy(copy, bytes, n);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  const bool biff12 = data[0] & 1;
  const int32_t room = data[0] & 2 ? data[1] : formula_text_room;
  const int64_t row = static_cast<int64_t>(data[2] | data[3] << 8 | data[4] << 16) - (data[0] & 4 ? 0x800000 : 0);
  const int32_t col = data[5] | (data[6] & 0x3F) << 8;
  const size_t body = size - 8;
  const size_t cce = std::min(body, static_cast<size_t>(data[7] | (data[6] & 0xC0) << 2));
  uint8_t *tokens = exact_copy(data + 8, cce);
  uint8_t *extra = exact_copy(data + 8 + cce, body - cce);
  char *text = reinterpret_cast<char *>(exact_copy(nullptr, static_cast<size_t>(room)));
  formula_buffer out = {text, 0, room, false};
  const formula_tokens in = {tokens, static_cast<int32_t>(cce), body > cce ? extra : nullptr,
                             static_cast<int32_t>(body - cce), row, col, (data[0] & 8) != 0};
  formula_result result;
  const int outcome = formula_text(&in, biff12 ? &biff12_layout : &biff8_layout, &fuzz_resolver, &out, &result);
  if (outcome != result.outcome || outcome < formula_unresolved || outcome > formula_decoded) std::abort();
  if (result.offset < -1 || result.offset >= static_cast<int32_t>(cce) + (cce == 0)) std::abort();
  if (outcome == formula_decoded) {
    if (result.offset != -1 || out.failed || out.length < 0 || out.length > room) std::abort();
    check_utf8(out.bytes, out.length);
  }
  if (outcome == formula_elsewhere && (result.row < 0 || result.col < 0)) std::abort();
  std::free(tokens);
  std::free(extra);
  std::free(text);
  return 0;
}
