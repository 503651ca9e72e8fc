#include "xlsx/cells/cell_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/host.h"

namespace {

void *keep_bytes(pool_cursor *memory, uint64_t size) {
  void *p = pool_alloc(memory, size > 0 ? size : 1);
  if (p == nullptr) arena_exhausted(size);
  return p;
}

text_span keep_text(pool_cursor *memory, const char *bytes, int32_t length) {
  if (length <= 0) return text_span{"", 0};
  char *copy = static_cast<char *>(keep_bytes(memory, static_cast<uint64_t>(length)));
  std::memcpy(copy, bytes, static_cast<size_t>(length));
  return text_span{copy, length};
}

void init_block_list(block_list *list, uint64_t item_size) {
  *list = block_list{nullptr, 0, 0, 0, item_size};
}

// The directory of blocks doubles; the blocks themselves never move.
void *push_item(block_list *list, pool_cursor *memory) {
  if (list->count == list->block_count * block_list_items) {
    if (list->block_count == list->block_room) {
      const int64_t room = list->block_room > 0 ? list->block_room * 2 : 8;
      char **grown = static_cast<char **>(keep_bytes(memory, sizeof(char *) * static_cast<uint64_t>(room)));
      if (list->block_count > 0) std::memcpy(grown, list->blocks, sizeof(char *) * static_cast<size_t>(list->block_count));
      list->blocks = grown;
      list->block_room = room;
    }
    list->blocks[list->block_count++] =
        static_cast<char *>(keep_bytes(memory, list->item_size * static_cast<uint64_t>(block_list_items)));
  }
  void *item = item_at(list, list->count++);
  std::memset(item, 0, list->item_size);
  return item;
}

void init_sheet_cells(sheet_cells *sheet, int64_t index) {
  std::memset(sheet, 0, sizeof *sheet);
  sheet->sheet = index;
  init_block_list(&sheet->cells, sizeof(cell_record));
  init_block_list(&sheet->formulas, sizeof(formula_record));
  init_block_list(&sheet->rows, sizeof(row_record));
  init_block_list(&sheet->columns, sizeof(column_record));
  init_block_list(&sheet->notes, sizeof(note_record));
  init_block_list(&sheet->links, sizeof(link_record));
  init_block_list(&sheet->run_lists, sizeof(run_list));
  sheet->default_height = 15;
  sheet->default_width = 8.38;
}

inline const cell_record *raw_cell(const sheet_cells *sheet, int64_t i) {
  return static_cast<const cell_record *>(item_at(&sheet->cells, i));
}

inline bool cell_before(const cell_record *a, const cell_record *b) {
  return a->row < b->row || (a->row == b->row && a->col < b->col);
}

// Writers put cells in row order, and each row's in column order; only a
// sheet that does not pays for an order (one index per cell), which keeps
// cells of the same place in the order the part has them.
void order_cells(sheet_cells *sheet, pool_cursor *memory) {
  sheet->order = nullptr;
  const int64_t n = sheet->cells.count;
  bool sorted = true;
  for (int64_t i = 1; i < n && sorted; i++) sorted = !cell_before(raw_cell(sheet, i), raw_cell(sheet, i - 1));
  if (sorted) return;
  int64_t *order = static_cast<int64_t *>(keep_bytes(memory, sizeof(int64_t) * static_cast<uint64_t>(n)));
  for (int64_t i = 0; i < n; i++) order[i] = i;
  std::stable_sort(order, order + n,
                   [sheet](int64_t a, int64_t b) { return cell_before(raw_cell(sheet, a), raw_cell(sheet, b)); });
  sheet->order = order;
}

// The first cell at or after (row, col) in the order.
int64_t first_cell_at(const sheet_cells *sheet, int32_t row, int32_t col) {
  int64_t low = 0;
  int64_t high = sheet->cells.count;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    const cell_record *c = sheet_cell(sheet, mid);
    if (c->row < row || (c->row == row && c->col < col)) low = mid + 1;
    else high = mid;
  }
  return low;
}

// Each comment goes to the first cell of its place (the first comment of
// a place winning); a comment on a place that holds no cell makes a blank
// cell there, as the application shows one. Takes the cells in order, and
// leaves them so.
void attach_notes(sheet_cells *sheet, pool_cursor *memory) {
  const int64_t notes = sheet->notes.count;
  if (notes == 0) return;
  int64_t *by_place = static_cast<int64_t *>(keep_bytes(memory, sizeof(int64_t) * static_cast<uint64_t>(notes)));
  for (int64_t k = 0; k < notes; k++) by_place[k] = k;
  const block_list *list = &sheet->notes;
  auto note = [list](int64_t k) { return static_cast<const note_record *>(item_at(list, k)); };
  std::stable_sort(by_place, by_place + notes, [&note](int64_t a, int64_t b) {
    return note(a)->row < note(b)->row || (note(a)->row == note(b)->row && note(a)->col < note(b)->col);
  });
  const int64_t stored = sheet->cells.count;
  for (int64_t i = 0; i < notes; i++) {
    const int64_t k = by_place[i];
    const note_record *n = note(k);
    if (i > 0 && note(by_place[i - 1])->row == n->row && note(by_place[i - 1])->col == n->col) continue;
    const int64_t at = first_cell_at(sheet, n->row, n->col);
    if (at < stored) {
      const int64_t index = sheet->order != nullptr ? sheet->order[at] : at;
      cell_record *cell = static_cast<cell_record *>(item_at(&sheet->cells, index));
      if (cell->row == n->row && cell->col == n->col) {
        cell->note = static_cast<int32_t>(k);
        continue;
      }
    }
    cell_record *cell = static_cast<cell_record *>(push_item(&sheet->cells, memory));
    *cell = cell_record{n->row, n->col, 0, -1, -1, -1, static_cast<int32_t>(k), -1, held_blank, 0, 0, {nullptr, 0}};
  }
  if (sheet->cells.count > stored) order_cells(sheet, memory);
}

// The most cells the links of a sheet look at, per cell: a link over an
// area visits the cells of its rows, and a hostile part of many links over
// the whole sheet must not cost their product.
const int64_t link_visits_per_cell = 64;

// Each hyperlink goes to the cells of its area, the first link of a cell
// winning. Takes the cells in order.
void attach_links(sheet_cells *sheet) {
  int64_t budget = link_visits_per_cell * (sheet->cells.count + 1);
  for (int64_t k = 0; k < sheet->links.count && budget > 0; k++) {
    const link_record *link = static_cast<const link_record *>(item_at(&sheet->links, k));
    for (int64_t i = first_cell_at(sheet, link->first_row, link->first_col); i < sheet->cells.count && budget > 0;
         i++, budget--) {
      const int64_t index = sheet->order != nullptr ? sheet->order[i] : i;
      cell_record *cell = static_cast<cell_record *>(item_at(&sheet->cells, index));
      if (cell->row > link->last_row) break;
      if (cell->col >= link->first_col && cell->col <= link->last_col && cell->link < 0) cell->link = static_cast<int32_t>(k);
    }
  }
}

}  // namespace
