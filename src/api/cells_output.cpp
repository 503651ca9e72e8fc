// The columns of xlsx_cells(): one element per cell kept, sheet by sheet
// in request order, each sheet's cells by row and then column. Each R
// string is made as its cell is reached; what many cells share (a sheet's
// name, a data type's name, a shared string's formatted characters) is
// made once.
#include "api/cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/deferred_strings.h"
#include "api/errors.h"
#include "api/host.h"
#include "api/r_text.h"
#include "columns/cell_text.h"
#include "columns/deferred_texts.h"
#include "columns/kernels.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/cells/cell_markup.h"
#include "xlsx/cells/formula_shift.h"

namespace {

// The columns, in tidyxl's order, and the hyperlink after them.
enum cell_column {
  col_sheet, col_address, col_row, col_col, col_is_blank, col_content, col_data_type, col_error, col_logical,
  col_numeric, col_date, col_character, col_character_formatted, col_formula, col_is_array, col_formula_ref,
  col_formula_group, col_comment, col_height, col_width, col_row_outline_level, col_col_outline_level,
  col_style_format, col_local_format_id, col_hyperlink, cell_column_count
};

const char *const cell_column_names[cell_column_count] = {
    "sheet", "address", "row", "col", "is_blank", "content", "data_type", "error", "logical", "numeric", "date",
    "character", "character_formatted", "formula", "is_array", "formula_ref", "formula_group", "comment", "height",
    "width", "row_outline_level", "col_outline_level", "style_format", "local_format_id", "hyperlink"};

const SEXPTYPE cell_column_types[cell_column_count] = {
    STRSXP, STRSXP, INTSXP, INTSXP, LGLSXP, STRSXP, STRSXP, STRSXP, LGLSXP, REALSXP, REALSXP, STRSXP, VECSXP,
    STRSXP, LGLSXP, STRSXP, INTSXP, STRSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    STRSXP, INTSXP, STRSXP};

// The formatted characters' columns (tidyxl's), one row per run.
enum run_column {
  run_character, run_bold, run_italic, run_underline, run_strike, run_vert_align, run_size, run_rgb, run_theme,
  run_indexed, run_tint, run_font, run_family, run_scheme, run_column_count
};

const char *const run_column_names[run_column_count] = {
    "character", "bold", "italic", "underline", "strike", "vertAlign", "size", "color_rgb", "color_theme",
    "color_indexed", "color_tint", "font", "family", "scheme"};

const SEXPTYPE run_column_types[run_column_count] = {STRSXP, LGLSXP,  LGLSXP,  STRSXP, LGLSXP, STRSXP, REALSXP,
                                                    STRSXP, INTSXP,  INTSXP,  REALSXP, STRSXP, INTSXP, STRSXP};

enum data_type_word { data_blank, data_character, data_numeric, data_logical, data_error, data_date, data_type_count };
const char *const data_type_names[data_type_count] = {"blank", "character", "numeric", "logical", "error", "date"};

// What every cell's columns are made with: the vectors, and what many
// cells share, protected in `kept`.
struct column_fill {
  SEXP columns[cell_column_count];
  SEXP types[data_type_count];     // the data types' names
  SEXP run_names;             // the formatted characters' names, class and
  SEXP run_class;             //   one-row row names, shared by every frame
  SEXP one_row;
  SEXP plain_columns;         // the missing columns of a plain text's one run, shared
  SEXP shared_frames;         // a shared string's formatted characters, made on first use
  SEXP shared_texts;          // a shared string's text, made on first use (made_texts marks it)
  uint8_t *made_texts;
  SEXP style_texts;           // a cell format's style name, made on first use (made_styles marks it)
  uint8_t *made_styles;
  deferred_text_writer writers[cell_column_count];  // the deferred columns' blocks (texts null: made now)
  const cells_output *out;
  int64_t phantom_dates;      // cells on 29 February 1900 (a date that never was)
  int64_t missing_strings;    // cells whose shared string the workbook lacks
};

inline SEXP text_or_na(text_span text) { return text.ptr == nullptr ? NA_STRING : make_string(text.ptr, text.len); }

// A text of a column that may be deferred: copied into its block, whose
// vector makes the string when it is asked for, or made now.
void put_text(column_fill *fill, int column, R_xlen_t k, const char *bytes, int32_t length) {
  deferred_text_writer *writer = &fill->writers[column];
  if (writer->texts != nullptr) add_deferred_text(writer, k, bytes, length);
  else SET_STRING_ELT(fill->columns[column], k, make_string(bytes, length));
}

// A string made once for every cell that shows it: slot i of `cache`.
SEXP cached_text(SEXP cache, uint8_t *made, int32_t i, text_span text) {
  if (!made[i]) {
    SET_STRING_ELT(cache, i, text_or_na(text));
    made[i] = 1;
  }
  return STRING_ELT(cache, i);
}

// The missing value of each kind, one element long.
SEXP missing_vector(SEXPTYPE type) {
  SEXP v = Rf_allocVector(type, 1);
  if (type == LGLSXP) LOGICAL(v)[0] = NA_LOGICAL;
  else if (type == INTSXP) INTEGER(v)[0] = NA_INTEGER;
  else if (type == REALSXP) REAL(v)[0] = NA_REAL;
  else SET_STRING_ELT(v, 0, NA_STRING);
  return v;
}

// tidyxl's frame: a tibble of the runs.
SEXP run_frame(const column_fill *fill, SEXP *columns, int32_t rows) {
  SEXP frame = PROTECT(Rf_allocVector(VECSXP, run_column_count));
  for (int c = 0; c < run_column_count; c++) SET_VECTOR_ELT(frame, c, columns[c]);
  Rf_setAttrib(frame, R_NamesSymbol, fill->run_names);
  Rf_setAttrib(frame, R_ClassSymbol, fill->run_class);
  if (rows == 1) {
    Rf_setAttrib(frame, R_RowNamesSymbol, fill->one_row);
  } else {
    SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(row_names)[0] = NA_INTEGER;
    INTEGER(row_names)[1] = -rows;
    Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return frame;
}

// A text without runs: one run, the text, and nothing of its font.
SEXP plain_frame(const column_fill *fill, text_span text) {
  SEXP columns[run_column_count];
  for (int c = 1; c < run_column_count; c++) columns[c] = VECTOR_ELT(fill->plain_columns, c);
  SEXP character = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(character, 0, make_string(text.ptr, text.len));
  columns[run_character] = character;
  SEXP frame = run_frame(fill, columns, 1);
  UNPROTECT(1);
  return frame;
}

inline int flag_value(int8_t flag) { return flag < 0 ? NA_LOGICAL : flag; }

// A run's ARGB: as written, else its indexed colour's or its theme colour's.
SEXP run_color(const cell_style_table *styles, const text_run &run) {
  if (run.rgb.ptr != nullptr) return make_string(run.rgb.ptr, run.rgb.len);
  const char *argb = nullptr;
  if (run.indexed >= 0 && run.indexed < palette_size) argb = styles->palette[run.indexed];
  else if (run.indexed < 0 && run.theme >= 0 && run.theme < theme_color_count) argb = styles->theme[run.theme];
  return argb != nullptr && argb[0] != '\0' ? Rf_mkChar(argb) : NA_STRING;
}

// Rich text: one row per run; index numbers from 1, as tidyxl gives them.
SEXP rich_frame(const column_fill *fill, const run_list *list) {
  const int32_t n = list->count;
  SEXP columns[run_column_count];
  for (int c = 0; c < run_column_count; c++) columns[c] = PROTECT(Rf_allocVector(run_column_types[c], n));
  const cell_style_table *styles = fill->out->styles;
  for (int32_t i = 0; i < n; i++) {
    const text_run &run = list->runs[i];
    SET_STRING_ELT(columns[run_character], i, make_string(run.text.ptr, run.text.len));
    LOGICAL(columns[run_bold])[i] = flag_value(run.bold);
    LOGICAL(columns[run_italic])[i] = flag_value(run.italic);
    LOGICAL(columns[run_strike])[i] = flag_value(run.strike);
    SET_STRING_ELT(columns[run_underline], i, text_or_na(run.underline));
    SET_STRING_ELT(columns[run_vert_align], i, text_or_na(run.vert_align));
    REAL(columns[run_size])[i] = std::isnan(run.size) ? NA_REAL : run.size;
    SET_STRING_ELT(columns[run_rgb], i, run_color(styles, run));
    INTEGER(columns[run_theme])[i] = run.theme >= 0 && run.theme < INT32_MAX ? run.theme + 1 : NA_INTEGER;
    INTEGER(columns[run_indexed])[i] = run.indexed >= 0 && run.indexed < INT32_MAX ? run.indexed + 1 : NA_INTEGER;
    REAL(columns[run_tint])[i] = std::isnan(run.tint) ? NA_REAL : run.tint;
    SET_STRING_ELT(columns[run_font], i, text_or_na(run.font));
    INTEGER(columns[run_family])[i] = run.family >= 0 ? run.family : NA_INTEGER;
    SET_STRING_ELT(columns[run_scheme], i, text_or_na(run.scheme));
  }
  SEXP frame = run_frame(fill, columns, n);
  UNPROTECT(run_column_count);
  return frame;
}

// A shared string's frame, made once for every cell that shows it.
SEXP shared_frame(column_fill *fill, int32_t item) {
  SEXP frame = VECTOR_ELT(fill->shared_frames, item);
  if (frame != R_NilValue) return frame;
  const run_list *runs = find_rich_item(fill->out->strings, item);
  frame = runs != nullptr ? rich_frame(fill, runs) : plain_frame(fill, fill->out->model->shared_strings[item]);
  SET_VECTOR_ELT(fill->shared_frames, item, frame);
  return frame;
}

// A sheet's shared formulas: each group's first cell and its text.
struct shared_master {
  int32_t group;
  int32_t row;
  int32_t col;
  text_span text;
};

struct sheet_lookup {
  shared_master *masters;     // by group (the first of a group first)
  int64_t master_count;
  char *shifted;              // room for any master's text shifted
  row_record *rows;           // by row (the last of a row last)
  int64_t row_count;
  double widths[last_cell_col + 1];   // by column, from 1
  int32_t levels[last_cell_col + 1];
};

// Gives columns first..last the attribute where no later col element set
// it: the elements are applied last first, and `next` skips the columns
// already set, so that each column is set once however the elements
// overlap.
int32_t next_unset(int32_t *next, int32_t c) {
  int32_t root = c;
  while (next[root] != root) root = next[root];
  while (next[c] != root) {
    const int32_t up = next[c];
    next[c] = root;
    c = up;
  }
  return root;
}

void apply_columns(const sheet_cells *sheet, sheet_lookup *look) {
  const int32_t n = static_cast<int32_t>(last_cell_col) + 2;
  int32_t *next_width = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  int32_t *next_level = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  for (int32_t c = 0; c < n; c++) next_width[c] = next_level[c] = c;
  for (int32_t c = 0; c <= last_cell_col; c++) {
    look->widths[c] = sheet->default_width;
    look->levels[c] = 0;
  }
  for (int64_t k = sheet->columns.count - 1; k >= 0; k--) {
    const column_record *column = static_cast<const column_record *>(item_at(&sheet->columns, k));
    if (!std::isnan(column->width)) {
      for (int32_t c = next_unset(next_width, column->first); c <= column->last; c = next_unset(next_width, c)) {
        look->widths[c] = column->width;
        next_width[c] = c + 1;
      }
    }
    if (column->level >= 0) {
      for (int32_t c = next_unset(next_level, column->first); c <= column->last; c = next_unset(next_level, c)) {
        look->levels[c] = column->level;
        next_level[c] = c + 1;
      }
    }
  }
}

void prepare_lookup(const sheet_cells *sheet, sheet_lookup *look) {
  apply_columns(sheet, look);
  look->row_count = sheet->rows.count;
  look->rows = static_cast<row_record *>(arena_alloc(sizeof(row_record) * static_cast<uint64_t>(look->row_count + 1)));
  for (int64_t k = 0; k < look->row_count; k++) look->rows[k] = *static_cast<const row_record *>(item_at(&sheet->rows, k));
  std::stable_sort(look->rows, look->rows + look->row_count,
                   [](const row_record &a, const row_record &b) { return a.row < b.row; });
  look->masters = static_cast<shared_master *>(arena_alloc(sizeof(shared_master) * static_cast<uint64_t>(sheet->formulas.count + 1)));
  look->master_count = 0;
  int32_t longest = 0;
  for (int64_t i = 0; i < sheet->cells.count; i++) {
    const cell_record *cell = sheet_cell(sheet, i);
    if (cell->formula < 0) continue;
    const formula_record *f = static_cast<const formula_record *>(item_at(&sheet->formulas, cell->formula));
    if (f->kind != formula_shared) continue;
    look->masters[look->master_count++] = shared_master{f->group, cell->row, cell->col, f->text};
    if (f->text.len > longest) longest = f->text.len;
  }
  std::stable_sort(look->masters, look->masters + look->master_count,
                   [](const shared_master &a, const shared_master &b) { return a.group < b.group; });
  look->shifted = static_cast<char *>(arena_alloc(shifted_formula_room(longest)));
}

// The cell's row's height and outline level: the last row tag of its row.
const row_record *row_of(const sheet_lookup *look, int32_t row) {
  const row_record *first = look->rows;
  const row_record *end = first + look->row_count;
  const row_record *at = std::upper_bound(first, end, row, [](int32_t r, const row_record &x) { return r < x.row; });
  return at > first && at[-1].row == row ? at - 1 : nullptr;
}

// A shared group's member shows the group's text moved by its distance
// from the first cell (into look->shifted); false where its group has no
// first cell.
bool member_formula(const sheet_lookup *look, const cell_record *cell, int32_t group, int32_t *length) {
  const shared_master *first = look->masters;
  const shared_master *end = first + look->master_count;
  const shared_master *m = std::lower_bound(first, end, group,
                                            [](const shared_master &a, int32_t g) { return a.group < g; });
  if (m == end || m->group != group) return false;
  const int64_t n = shift_formula(m->text.ptr, m->text.len, static_cast<int64_t>(cell->row) - m->row,
                                  static_cast<int64_t>(cell->col) - m->col, look->shifted);
  *length = static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX);
  return true;
}

// The cell's formula text (in look->shifted for a group's member); false
// for none.
bool formula_text(const sheet_cells *sheet, const sheet_lookup *look, const cell_record *cell, text_span *out) {
  if (cell->formula < 0) return false;
  const formula_record *f = static_cast<const formula_record *>(item_at(&sheet->formulas, cell->formula));
  if (f->kind != formula_member) {
    *out = f->text;
    return true;
  }
  int32_t length;
  if (!member_formula(look, cell, f->group, &length)) return false;
  *out = text_span{look->shifted, length};
  return true;
}

void fill_formula(column_fill *fill, const sheet_cells *sheet, const sheet_lookup *look, const cell_record *cell,
                  R_xlen_t k) {
  text_span text;
  if (formula_text(sheet, look, cell, &text)) put_text(fill, col_formula, k, text.ptr, text.len);
  if (cell->formula < 0) return;
  const formula_record *f = static_cast<const formula_record *>(item_at(&sheet->formulas, cell->formula));
  LOGICAL(fill->columns[col_is_array])[k] = f->kind == formula_array;
  if (f->kind != formula_member && f->kind != formula_normal) SET_STRING_ELT(fill->columns[col_formula_ref], k, text_or_na(f->ref));
  if (f->group >= 0) INTEGER(fill->columns[col_formula_group])[k] = f->group;
}

// A date cell's value, in seconds since 1970; NA on the day that never was.
double date_value(column_fill *fill, double serial) {
  const int date1904 = fill->out->model->date1904;
  if (std::isnan(serial)) return NA_REAL;
  if (is_phantom_date(serial, date1904)) {
    fill->phantom_dates++;
    return NA_REAL;
  }
  return serial_to_seconds(serial, date1904, date1904 ? origin_1904 : origin_1900);
}

// The value columns of one cell, by its kind.
void fill_value(column_fill *fill, const sheet_cells *sheet, const cell_record *cell, R_xlen_t k) {
  const workbook_model *model = fill->out->model;
  int type = data_character;
  SEXP character = NA_STRING;
  SEXP frame = R_NilValue;
  switch (cell->kind) {
    case held_blank:
      type = data_blank;
      break;
    case held_number: {
      const bool dated = cell->style >= 0 && cell->style < model->date_style_count && model->date_styles[cell->style];
      type = dated ? data_date : data_numeric;
      if (dated) REAL(fill->columns[col_date])[k] = date_value(fill, cell->number);
      else REAL(fill->columns[col_numeric])[k] = cell->number;
      break;
    }
    case held_date_text:
      type = data_date;
      REAL(fill->columns[col_date])[k] = date_value(fill, cell->number);
      break;
    case held_boolean:
      type = data_logical;
      LOGICAL(fill->columns[col_logical])[k] = cell->boolean == 2 ? NA_LOGICAL : cell->boolean;
      break;
    case held_error:
      type = data_error;
      SET_STRING_ELT(fill->columns[col_error], k, make_string(cell->value.ptr, cell->value.len));
      break;
    case held_shared:
      if (cell->string >= 0 && cell->string < model->shared_string_count) {
        character = cached_text(fill->shared_texts, fill->made_texts, cell->string, model->shared_strings[cell->string]);
        frame = shared_frame(fill, cell->string);
      } else {
        fill->missing_strings++;
      }
      break;
    default:
      character = make_string(cell->value.ptr, cell->value.len);
      frame = cell->runs >= 0 ? rich_frame(fill, static_cast<const run_list *>(item_at(&sheet->run_lists, cell->runs)))
                              : plain_frame(fill, cell->value);
  }
  SET_STRING_ELT(fill->columns[col_data_type], k, fill->types[type]);
  LOGICAL(fill->columns[col_is_blank])[k] = type == data_blank;
  if (cell->kind != held_inline && cell->value.ptr != nullptr) put_text(fill, col_content, k, cell->value.ptr, cell->value.len);
  SET_STRING_ELT(fill->columns[col_character], k, character);
  SET_VECTOR_ELT(fill->columns[col_character_formatted], k, frame);
}

// A link's target, and where in it the link goes.
SEXP link_text(const link_record *link) {
  if (link->target.ptr == nullptr) return text_or_na(link->location);
  if (link->location.ptr == nullptr || link->location.len == 0) return make_string(link->target.ptr, link->target.len);
  const int64_t n = static_cast<int64_t>(link->target.len) + 1 + link->location.len;
  char *joined = static_cast<char *>(arena_alloc(static_cast<uint64_t>(n)));
  std::memcpy(joined, link->target.ptr, static_cast<size_t>(link->target.len));
  joined[link->target.len] = '#';
  std::memcpy(joined + link->target.len + 1, link->location.ptr, static_cast<size_t>(link->location.len));
  return make_string(joined, static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX));
}

// "B12": the column's letters and the row's digits; the bytes written.
int cell_address(const cell_record *cell, char *out) {
  int n = column_letters(cell->col, out);
  char digits[12];
  int k = 0;
  for (uint32_t row = static_cast<uint32_t>(cell->row); row > 0 || k == 0; row /= 10) digits[k++] = static_cast<char>('0' + row % 10);
  while (k > 0) out[n++] = digits[--k];
  return n;
}

inline bool kept_cell(const cells_output *out, const cell_record *cell) {
  return out->include_blank || cell->kind != held_blank || cell->formula >= 0;
}

// Every missing value first, as the column holds for a cell without it.
void fill_missing(SEXP v, int column, R_xlen_t n) {
  switch (TYPEOF(v)) {
    case LGLSXP:
      for (R_xlen_t i = 0; i < n; i++) LOGICAL(v)[i] = column == col_is_array ? 0 : NA_LOGICAL;
      break;
    case INTSXP:
      for (R_xlen_t i = 0; i < n; i++) INTEGER(v)[i] = NA_INTEGER;
      break;
    case REALSXP:
      for (R_xlen_t i = 0; i < n; i++) REAL(v)[i] = NA_REAL;
      break;
    case STRSXP:
      for (R_xlen_t i = 0; i < n; i++) SET_STRING_ELT(v, i, NA_STRING);
      break;
    default:
      break;
  }
}

// What a column of texts would hold: its texts and their bytes, counted
// before anything is made, to choose whether its strings are deferred.
struct text_measure {
  bool deferrable;
  int64_t entries;
  int64_t bytes;
};

inline void measure(text_measure *m, int64_t length) {
  m->entries++;
  m->bytes += length;
}

// The cells kept; the addresses', contents' and formulas' texts counted.
R_xlen_t measure_texts(const cells_output *out, text_measure *measures) {
  R_xlen_t n = 0;
  measures[col_address].deferrable = measures[col_content].deferrable = measures[col_formula].deferrable = true;
  for (int64_t s = 0; s < out->sheet_count; s++) {
    const sheet_cells *sheet = &out->sheets[s];
    const arena_mark mark = arena_position();
    sheet_lookup *look = static_cast<sheet_lookup *>(arena_alloc(sizeof(sheet_lookup)));
    prepare_lookup(sheet, look);
    for (int64_t i = 0; i < sheet->cells.count; i++) {
      const cell_record *cell = sheet_cell(sheet, i);
      if (!kept_cell(out, cell)) continue;
      n++;
      char address[24];
      measure(&measures[col_address], cell_address(cell, address));
      if (cell->kind != held_inline && cell->value.ptr != nullptr) measure(&measures[col_content], cell->value.len);
      text_span text;
      if (formula_text(sheet, look, cell, &text)) measure(&measures[col_formula], text.len);
    }
    arena_rewind(mark);
  }
  return n;
}

void fill_sheet(column_fill *fill, const sheet_cells *sheet, R_xlen_t *k) {
  const cells_output *out = fill->out;
  const arena_mark mark = arena_position();
  sheet_lookup *look = static_cast<sheet_lookup *>(arena_alloc(sizeof(sheet_lookup)));
  prepare_lookup(sheet, look);
  const text_span name = out->model->sheets[sheet->sheet].name;
  SEXP sheet_name = PROTECT(make_string(name.ptr, name.len));
  const cell_style_table *styles = out->styles;
  for (int64_t i = 0; i < sheet->cells.count; i++) {
    const cell_record *cell = sheet_cell(sheet, i);
    if (!kept_cell(out, cell)) continue;
    if ((*k & 65535) == 65535) poll_interrupt();
    const R_xlen_t at = (*k)++;
    SET_STRING_ELT(fill->columns[col_sheet], at, sheet_name);
    char address[24];
    put_text(fill, col_address, at, address, cell_address(cell, address));
    INTEGER(fill->columns[col_row])[at] = cell->row;
    INTEGER(fill->columns[col_col])[at] = cell->col;
    fill_value(fill, sheet, cell, at);
    fill_formula(fill, sheet, look, cell, at);
    if (cell->note >= 0)
      SET_STRING_ELT(fill->columns[col_comment], at, text_or_na(static_cast<const note_record *>(item_at(&sheet->notes, cell->note))->text));
    if (cell->link >= 0)
      SET_STRING_ELT(fill->columns[col_hyperlink], at, link_text(static_cast<const link_record *>(item_at(&sheet->links, cell->link))));
    const row_record *row = row_of(look, cell->row);
    REAL(fill->columns[col_height])[at] = row != nullptr && !std::isnan(row->height) ? row->height : sheet->default_height;
    REAL(fill->columns[col_row_outline_level])[at] = (row != nullptr ? row->level : 0) + 1.0;
    REAL(fill->columns[col_width])[at] = look->widths[cell->col];
    REAL(fill->columns[col_col_outline_level])[at] = look->levels[cell->col] + 1.0;
    const bool styled = cell->style >= 0 && cell->style < styles->count;
    SET_STRING_ELT(fill->columns[col_style_format], at,
                   styled ? cached_text(fill->style_texts, fill->made_styles, cell->style, styles->style_names[cell->style])
                          : NA_STRING);
    INTEGER(fill->columns[col_local_format_id])[at] = cell->style < INT32_MAX ? cell->style + 1 : NA_INTEGER;
  }
  UNPROTECT(1);
  arena_rewind(mark);
}

// What the read of a sheet passed over, said once for the sheet.
void warn_sheet_damage(const cells_output *out, const sheet_cells *sheet) {
  const char *name = sheet_label(out->model->sheets[sheet->sheet].name);
  if (sheet->damage.truncated_row != 0)
    r_warning("sheet '%s' is truncated: its worksheet part ends in row %lld; only the cells up to there are read", name,
              static_cast<long long>(sheet->damage.truncated_row));
  const int64_t past = sheet->damage.cells_past_limit;
  if (past > 0)
    r_warning("sheet '%s': %lld cell%s with a reference past column XFD or row %d, the last a sheet has, %s left out",
              name, static_cast<long long>(past), past == 1 ? "" : "s", 1048576, past == 1 ? "was" : "were");
}

}  // namespace

namespace {

SEXP make_cell_columns(const cells_output *out) {
  text_measure measures[cell_column_count];
  std::memset(measures, 0, sizeof measures);
  const R_xlen_t n = measure_texts(out, measures);
  column_fill fill;
  std::memset(&fill, 0, sizeof fill);
  fill.out = out;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, cell_column_count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, cell_column_count));
  const int mode = deferral_setting();
  for (int c = 0; c < cell_column_count; c++) {
    SET_STRING_ELT(names, c, Rf_mkChar(cell_column_names[c]));
    const text_measure &m = measures[c];
    const bool defer = m.deferrable && m.entries < INT32_MAX && n < static_cast<R_xlen_t>(UINT32_MAX) &&
                       (mode == defer_always || (mode == defer_when_worth && m.entries >= deferred_min_strings));
    if (defer) {
      SEXP vector = start_deferred_column(n);
      SET_VECTOR_ELT(result, c, vector);
      deferred_texts *texts = alloc_deferred_texts(n, m.entries, 0, m.bytes);
      if (finish_deferred_column(vector, texts) != R_NilValue) {
        fill.columns[c] = vector;
        fill.writers[c] = deferred_text_writer{texts, 0, 0};
        continue;
      }
    }
    fill.columns[c] = Rf_allocVector(cell_column_types[c], n);
    SET_VECTOR_ELT(result, c, fill.columns[c]);
    fill_missing(fill.columns[c], c, n);
  }
  Rf_setAttrib(result, R_NamesSymbol, names);
  SEXP kept = PROTECT(Rf_allocVector(VECSXP, 8));
  SEXP types = Rf_allocVector(STRSXP, data_type_count);
  SET_VECTOR_ELT(kept, 0, types);
  for (int t = 0; t < data_type_count; t++) {
    SET_STRING_ELT(types, t, Rf_mkChar(data_type_names[t]));
    fill.types[t] = STRING_ELT(types, t);
  }
  fill.run_names = Rf_allocVector(STRSXP, run_column_count);
  SET_VECTOR_ELT(kept, 1, fill.run_names);
  for (int c = 0; c < run_column_count; c++) SET_STRING_ELT(fill.run_names, c, Rf_mkChar(run_column_names[c]));
  fill.run_class = Rf_allocVector(STRSXP, 3);
  SET_VECTOR_ELT(kept, 2, fill.run_class);
  SET_STRING_ELT(fill.run_class, 0, Rf_mkChar("tbl_df"));
  SET_STRING_ELT(fill.run_class, 1, Rf_mkChar("tbl"));
  SET_STRING_ELT(fill.run_class, 2, Rf_mkChar("data.frame"));
  fill.one_row = Rf_allocVector(INTSXP, 2);
  SET_VECTOR_ELT(kept, 3, fill.one_row);
  INTEGER(fill.one_row)[0] = NA_INTEGER;
  INTEGER(fill.one_row)[1] = -1;
  fill.plain_columns = Rf_allocVector(VECSXP, run_column_count);
  SET_VECTOR_ELT(kept, 4, fill.plain_columns);
  for (int c = 1; c < run_column_count; c++) SET_VECTOR_ELT(fill.plain_columns, c, missing_vector(run_column_types[c]));
  const int32_t strings = out->model->shared_string_count;
  fill.shared_frames = Rf_allocVector(VECSXP, strings);
  SET_VECTOR_ELT(kept, 5, fill.shared_frames);
  fill.shared_texts = Rf_allocVector(STRSXP, strings);
  SET_VECTOR_ELT(kept, 6, fill.shared_texts);
  fill.made_texts = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(strings) + 1));
  std::memset(fill.made_texts, 0, static_cast<size_t>(strings) + 1);
  const int32_t styles = out->styles->count;
  fill.style_texts = Rf_allocVector(STRSXP, styles);
  SET_VECTOR_ELT(kept, 7, fill.style_texts);
  fill.made_styles = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(styles) + 1));
  std::memset(fill.made_styles, 0, static_cast<size_t>(styles) + 1);

  R_xlen_t k = 0;
  for (int64_t s = 0; s < out->sheet_count; s++) {
    const int64_t phantom = fill.phantom_dates;
    const int64_t missing = fill.missing_strings;
    fill_sheet(&fill, &out->sheets[s], &k);
    const char *name = sheet_label(out->model->sheets[out->sheets[s].sheet].name);
    const int64_t phantoms = fill.phantom_dates - phantom;
    if (phantoms > 0)
      r_warning("sheet '%s': %lld date cell%s on 29 February 1900, a day the 1900 date system counts but that never "
                "was; %s NA", name, static_cast<long long>(phantoms), phantoms == 1 ? " falls" : "s fall",
                phantoms == 1 ? "its date is" : "their dates are");
    if (fill.missing_strings > missing)
      r_warning("sheet '%s': %lld cell%s point%s at shared strings the workbook lacks and became NA", name,
                static_cast<long long>(fill.missing_strings - missing), fill.missing_strings - missing == 1 ? "" : "s",
                fill.missing_strings - missing == 1 ? "s" : "");
    warn_sheet_damage(out, &out->sheets[s]);
  }
  UNPROTECT(3);
  return result;
}

}  // namespace
