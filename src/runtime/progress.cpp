#include "runtime/progress.h"

#include <cstdio>
#include <cstring>

#include "runtime/utf8.h"

namespace {

void progress_sheet(int32_t sheet, int32_t sheet_count, const char *name) {
  reading_progress.sheet = sheet;
  reading_progress.sheet_count = sheet_count;
  reading_progress.name = name;
  progress_step(step_sheet);
}

void progress_reset() {
  reading_progress.sheet = 0;
  reading_progress.sheet_count = 0;
  reading_progress.name = nullptr;
  progress_step(step_idle);
}

// Columns a code point takes on a terminal: two for the wide scripts of
// East Asia and for emoji, one for the rest.
int code_point_columns(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                 (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                 (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD)
             ? 2
             : 1;
}

// Code points a terminal acts on rather than shows: the C0 and C1
// controls, and the line separators and direction overrides, which would
// reorder or break the line.
bool unsafe_code_point(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// One character of a name: its bytes as shown, the bytes it took, and the
// columns it fills. Invalid UTF-8 takes one byte and shows as '?'.
struct shown_char {
  char bytes[4];
  int length;
  int consumed;
  int columns;
};

shown_char next_shown_char(const unsigned char *s, bool utf8) {
  shown_char out = {{'?'}, 1, 1, 1};
  if (!utf8 || s[0] < 0x80) {
    if (!unsafe_code_point(s[0])) out.bytes[0] = static_cast<char>(s[0]);
    return out;
  }
  // The terminator bounds the sequence: a name cut short decodes as invalid.
  const char *p = reinterpret_cast<const char *>(s);
  uint32_t c;
  const int length = decode_utf8_char(p, p + strnlen(p, 4), &c);
  if (length == 0) return out;
  out.consumed = length;
  if (unsafe_code_point(c)) return out;
  std::memcpy(out.bytes, p, static_cast<size_t>(length));
  out.length = length;
  out.columns = code_point_columns(c);
  return out;
}

// A line being written into a fixed buffer; what does not fit is left out.
struct line_builder {
  char *out;
  size_t cap;
  size_t length;
  int columns;
};

void put_bytes(line_builder *b, const char *bytes, size_t n, int columns) {
  if (b->length + n >= b->cap) return;
  std::memcpy(b->out + b->length, bytes, n);
  b->length += n;
  b->out[b->length] = '\0';
  b->columns += columns;
}

void put_text(line_builder *b, const char *text) {
  const size_t n = std::strlen(text);
  put_bytes(b, text, n, static_cast<int>(n));
}

// The name's characters while they fit in `most` columns: the columns the
// whole name takes, or -1 when it was cut short.
int put_name(line_builder *b, const char *name, bool utf8, int most) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
  int used = 0;
  while (*s != '\0') {
    const shown_char c = next_shown_char(s, utf8);
    if (used + c.columns > most) return -1;
    if (b != nullptr) put_bytes(b, c.bytes, static_cast<size_t>(c.length), c.columns);
    used += c.columns;
    s += c.consumed;
  }
  return used;
}

const char *step_label(int32_t step) {
  switch (step) {
    case step_decrypting: return "Decrypting workbook";
    case step_strings: return "Reading shared strings";
    case step_sheet: return "Reading";
    case step_converting: return "Converting";
    default: return "Opening workbook";
  }
}

const int bar_cells = 20;

int progress_line(const read_progress *p, double seconds, int frame, int width, bool utf8, char *out, size_t cap) {
  static const char frames[] = {'|', '/', '-', '\\'};
  const uint64_t total = __atomic_load_n(&p->total, __ATOMIC_RELAXED);
  const uint64_t done = __atomic_load_n(&p->done, __ATOMIC_RELAXED);
  const bool named = (p->step == step_sheet || p->step == step_converting) && p->name != nullptr;
  if (width < progress_min_width) width = progress_min_width;

  char place[48] = "";
  if (named && p->sheet_count > 1) std::snprintf(place, sizeof place, " (sheet %d of %d)", p->sheet, p->sheet_count);
  char bar[bar_cells + 3] = "";
  char percent[8] = "";
  if (total > 0 && p->step != step_converting) {
    const int share = done >= total ? 100 : static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100);
    std::snprintf(percent, sizeof percent, " %3d%%", share);
    const int filled = share * bar_cells / 100;
    bar[0] = '[';
    for (int k = 0; k < bar_cells; k++) bar[k + 1] = k < filled ? '=' : k == filled ? '>' : ' ';
    bar[bar_cells + 1] = ']';
    bar[bar_cells + 2] = '\0';
  }
  char time[32];
  const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  if (whole < 60) std::snprintf(time, sizeof time, "  %ld s", whole);
  else std::snprintf(time, sizeof time, "  %ld min %02ld s", whole / 60, whole % 60);

  // What fits: the bar goes first; then the name is cut, down to 8
  // columns; then the time, the sheet's place and the percentage go; then
  // the name is cut further.
  const char *label = step_label(p->step);
  const int name_columns = named ? put_name(nullptr, p->name, utf8, 1 << 30) : 0;
  bool show_bar = bar[0] != '\0', show_time = true, show_place = true, show_percent = true;
  auto others = [&]() {
    return static_cast<int>(2 + std::strlen(label) + (named ? 3 : 0) + (show_place ? std::strlen(place) : 0) +
                            (show_bar ? bar_cells + 4 : 0) + (show_percent ? std::strlen(percent) : 0) +
                            (show_time ? std::strlen(time) : 0));
  };
  if (show_bar && others() + name_columns > width) show_bar = false;
  const int kept = name_columns < 8 ? name_columns : 8;
  const int kept_cost = kept + (kept < name_columns ? 3 : 0);
  bool *parts[] = {&show_time, &show_place, &show_percent};
  for (bool *part : parts)
    if (others() + kept_cost > width) *part = false;
  int name_room = 1 << 30;
  if (others() + name_columns > width) name_room = width - others() - 3;
  if (name_room < 1) name_room = 1;

  line_builder b = {out, cap, 0, 0};
  out[0] = '\0';
  const char spinner[2] = {frames[frame & 3], '\0'};
  put_text(&b, spinner);
  put_text(&b, " ");
  put_text(&b, label);
  if (named) {
    put_text(&b, " '");
    if (put_name(&b, p->name, utf8, name_room) < 0) put_text(&b, "...");
    put_text(&b, "'");
  }
  if (show_place) put_text(&b, place);
  if (show_bar) {
    put_text(&b, "  ");
    put_text(&b, bar);
  }
  if (show_percent) put_text(&b, percent);
  if (show_time) put_text(&b, time);
  return b.columns;
}

}  // namespace
