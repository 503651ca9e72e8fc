#include "xlsb/styles.h"

#include <algorithm>
#include <cstring>

#include "runtime/arena.h"
#include "xlsb/records.h"
#include "xlsb/workbook.h"

namespace {

// An arena array of 32-bit items that doubles when full.
struct id_list {
  int32_t *items;
  int64_t count;
  int64_t capacity;
};

void append(id_list *list, int32_t value) {
  if (list->count == list->capacity) {
    const int64_t more = list->capacity > 0 ? 2 * list->capacity : 64;
    int32_t *grown = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(more)));
    if (list->count > 0) std::memcpy(grown, list->items, sizeof(int32_t) * static_cast<size_t>(list->count));
    list->items = grown;
    list->capacity = more;
  }
  list->items[list->count++] = value;
}

// A BrtFmt: ifmt (2 bytes), then stFmtCode (a wide string). Only the ASCII
// letters of the code matter to the date rule.
void read_format(const xlsb_record &record, id_list *dates) {
  if (record.size < 2) return;
  const uint8_t *p = record.data + 2;
  xlsb_wide_string code;
  if (!read_wide_string(&p, record.data + record.size, &code, false)) return;
  if (is_date_format_code(wide_text(code))) append(dates, read_le16(record.data));
}

int read_xlsb_date_styles(part_buffer part, workbook_model *model) {
  model->date_styles = nullptr;
  model->date_style_count = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.bytes);
  const uint8_t *end = p + (part.bytes != nullptr ? part.length : 0);
  id_list dates = {nullptr, 0, 0};
  id_list cell_formats = {nullptr, 0, 0};
  bool in_cell_formats = false;
  xlsb_record record;
  int step;
  while ((step = next_xlsb_record(&p, end, &record)) == xlsb_read) {
    switch (record.type) {
      case brt_fmt: read_format(record, &dates); break;
      case brt_begin_cell_xfs: in_cell_formats = true; break;
      case brt_end_cell_xfs: in_cell_formats = false; break;
      case brt_xf:
        // ixfeParent (2 bytes), then iFmt (2): every XF takes its place in
        // the index, a short one without a format.
        if (in_cell_formats) append(&cell_formats, record.size >= 4 ? read_le16(record.data + 2) : 0);
        break;
      default: break;
    }
  }
  // Sorted, so that each cell format costs a binary search however many
  // formats the part defines.
  std::sort(dates.items, dates.items + dates.count);
  uint8_t *flags = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(cell_formats.count) + 1));
  for (int64_t i = 0; i < cell_formats.count; i++) {
    const int32_t id = cell_formats.items[i];
    flags[i] = is_builtin_date_format(id) || std::binary_search(dates.items, dates.items + dates.count, id);
  }
  model->date_styles = flags;
  model->date_style_count = static_cast<int32_t>(cell_formats.count);
  return step == xlsb_end ? xlsb_part_read : xlsb_part_damaged;
}

}  // namespace
