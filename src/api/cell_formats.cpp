/*
 * Turns the cell formats of an opened workbook into nested R lists. read_session_formats picks the
 * reading function by the session's reader and has it fill a formats_model and a formats_source;
 * warn_format_damage then reads both to word its warnings, and cell_formats_list builds the R
 * value from the model. The shape of that value lives in constant tables of format_node, which
 * list_of_nodes walks recursively, adding up byte offsets until leaf_vector can copy one field out
 * of every record. Both halves of the result share one cache of R strings, held in format_rows.
 */
#include "api/cell_formats.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "api/host.h"
#include "api/r_text.h"
#include "api/reader.h"
#include "model/formats.h"
#include "runtime/arena.h"

namespace {

// What the workbook is, for the error of a format whose cell formats are
// not read yet.
const char *workbook_kind(const format_reader *reader) {
  // Readers are told apart by the address of their format_reader object. Each phrase has to fit
  // after "and this is" in the error of read_session_formats.
  if (reader == &xls_format) return "a legacy .xls workbook";
  if (reader == &xlsb_format) return "an .xlsb workbook";
  if (reader == &ods_format) return "an OpenDocument spreadsheet (.ods)";
  if (reader == &fods_format) return "a flat OpenDocument spreadsheet (.fods)";
  return "not an .xlsx workbook";
}

// The session's state is passed on untyped, so the reader test decides which function may
// interpret it: a state must reach the function of its own format. A reader that matches none of
// the three tests ends in the error, with out and source untouched.
void read_session_formats(format_session *session, const workbook_open *open, formats_model *out,
                          formats_source *source) {
  if (session->reader == &xlsx_format) return read_xlsx_cell_formats(session->state, open, out, source);
  if (session->reader == &xlsb_format) return read_xlsb_formats(session->state, open, out, source);
  if (session->reader == &xls_format) return read_xls_formats(session->state, open, out, source);
  host_error("'%s': xlsx_formats() reads the formats of .xlsx workbooks for now, and this is %s", open->path,
             workbook_kind(session->reader));
}

// One warning for each kind of damage, after the part was read and before
// any of the result is made: a warning turned into an error leaves nothing
// behind.
void warn_format_damage(const char *path, const formats_model *model, const formats_source *source) {
  // "part 'xl/styles.xml'", or a legacy workbook's stream.
  const char *place = "the workbook stream";
  if (source->part != nullptr) {
    const char *part = message_text(source->part);
    // The 8 extra bytes are the six of "part '", the closing quote and the terminating null. For
    // "xl/styles.xml", 13 characters, that makes 21 bytes: 20 of text and the null.
    const size_t size = std::strlen(part) + 8;
    // Taken from the arena because place still points at this text in the warnings after the block
    // has ended.
    char *named = static_cast<char *>(arena_alloc(size));
    std::snprintf(named, size, "part '%s'", part);
    place = named;
  }
  // damage holds a single value, so at most one of this warning and the next is given; the counts
  // further down are tested independently of it and can add warnings of their own.
  if (model->damage == damage_cut)
    r_warning("'%s' is damaged: %s %s; the formats it defines before that are read", path, place, source->cut);
  if (model->damage == damage_no_root)
    r_warning("'%s' is damaged: %s holds no %s; its formats are the defaults", path, place, source->root);
  const long long missing = static_cast<long long>(model->missing_references);
  // The small arguments make the grammar agree with the count: 1 gives "1 format of ... refers
  // to", 2 gives "2 formats of ... refer to". The noun near the end follows source->part, as place
  // does.
  if (missing > 0)
    r_warning("'%s' is damaged: %lld format%s of %s refer%s to a font, fill, border or cell style that the "
              "%s does not define; a missing font, fill or border reads as NA, a missing style as the format's "
              "own values", path, missing, missing == 1 ? "" : "s", place, missing == 1 ? "s" : "",
              source->part != nullptr ? "part" : "stream");
  const long long short_records = static_cast<long long>(model->short_records);
  // Seven arguments follow the path and count in step with the text: 1 reads "1 record of ... is
  // too short for the values of its kind; what it lacks", 2 reads "2 records of ... are too short
  // for the values of their kind; what they lack". A change of wording has to keep their order.
  if (short_records > 0)
    r_warning("'%s' is damaged: %lld record%s of %s %s too short for the values of %s kind; what %s lack%s reads "
              "as NA", path, short_records, short_records == 1 ? "" : "s", place, short_records == 1 ? "is" : "are",
              short_records == 1 ? "its" : "their", short_records == 1 ? "it" : "they", short_records == 1 ? "s" : "");
  if (model->left_out > 0)
    r_warning("'%s': %s defines more fonts, fills, borders, number formats or cell formats than the %d of "
              "each that quon reads (Excel writes at most 65,490 cell formats); %lld %s left out",
              path, place, format_table_limit, static_cast<long long>(model->left_out),
              model->left_out == 1 ? "is" : "are");
  if (source->lost_theme != nullptr)
    r_warning("'%s' is damaged: part '%s' cannot be read; the theme's colours have no rgb value", path,
              message_text(source->lost_theme));
}

// The R side's vectors, each described by where its values are: a leaf
// is a field of a cell format, or of the font, fill or border it refers
// to; a list holds the nodes below it, whose fields lie at their offsets
// from the list's; a colour is the list of its four values.
enum node_kind {
  node_list, leaf_flag, leaf_integer, leaf_decimal, leaf_text, leaf_theme, leaf_indexed, leaf_reading_order
};
// What a node's fields are fields of; a node of from_parent's are its
// list's.
enum node_record { from_parent, from_format, from_font, from_fill, from_border };

// One node of the tree that describes the result. Offsets are relative to the enclosing list, so
// one table can be reused wherever its struct is embedded.
struct format_node {
  const char *name;
  int kind;                     // a node_kind
  int record;                   // a node_record
  size_t offset;                // from its list's offset
  const format_node *children;  // a list's
  int child_count;
};

// N is deduced from the array, so child_count follows the table when entries are added or removed.
// The node keeps a pointer to the array, which must therefore outlive it; the tables here have
// static storage.
template <int N>
constexpr format_node list_node(const char *name, int record, size_t offset, const format_node (&children)[N]) {
  return format_node{name, node_list, record, offset, children, N};
}

// A leaf names no record of its own: it takes the one its enclosing list was resolved to, so a
// change of record has to be made on a list node.
constexpr format_node leaf(const char *name, int kind, size_t offset) {
  return format_node{name, kind, from_parent, offset, nullptr, 0};
}

// Offsets count from the start of a format_color, which lets fonts, pattern fills, gradient stops
// and border edges all use this table.
const format_node color_nodes[] = {leaf("rgb", leaf_text, offsetof(format_color, rgb)),
                                   leaf("theme", leaf_theme, offsetof(format_color, theme)),
                                   leaf("indexed", leaf_indexed, offsetof(format_color, indexed)),
                                   leaf("tint", leaf_decimal, offsetof(format_color, tint))};

// The order of entries is the order of the elements in the R list, here and in the other tables;
// it need not match the order of the struct's fields, as the offsets find them.
const format_node font_nodes[] = {
    leaf("bold", leaf_flag, offsetof(format_font, bold)),
    leaf("italic", leaf_flag, offsetof(format_font, italic)),
    leaf("underline", leaf_text, offsetof(format_font, underline)),
    leaf("strike", leaf_flag, offsetof(format_font, strike)),
    leaf("vertAlign", leaf_text, offsetof(format_font, vert_align)),
    leaf("size", leaf_decimal, offsetof(format_font, size)),
    list_node("color", from_parent, offsetof(format_font, color), color_nodes),
    leaf("name", leaf_text, offsetof(format_font, name)),
    leaf("family", leaf_integer, offsetof(format_font, family)),
    leaf("scheme", leaf_text, offsetof(format_font, scheme))};

const format_node pattern_nodes[] = {list_node("fgColor", from_parent, offsetof(format_fill, pattern_fg), color_nodes),
                                     list_node("bgColor", from_parent, offsetof(format_fill, pattern_bg), color_nodes),
                                     leaf("patternType", leaf_text, offsetof(format_fill, pattern_type))};

const format_node stop_nodes[] = {leaf("position", leaf_decimal, offsetof(gradient_stop, position)),
                                  list_node("color", from_parent, offsetof(gradient_stop, color), color_nodes)};

// stop1 and stop2 are the first two elements of the stops array: the second lies one
// sizeof(gradient_stop) after the first, and stop_nodes describes either.
const format_node gradient_nodes[] = {
    leaf("type", leaf_text, offsetof(format_fill, gradient_type)),
    leaf("degree", leaf_integer, offsetof(format_fill, degree)),
    leaf("left", leaf_decimal, offsetof(format_fill, left)),
    leaf("right", leaf_decimal, offsetof(format_fill, right)),
    leaf("top", leaf_decimal, offsetof(format_fill, top)),
    leaf("bottom", leaf_decimal, offsetof(format_fill, bottom)),
    list_node("stop1", from_parent, offsetof(format_fill, stops), stop_nodes),
    list_node("stop2", from_parent, offsetof(format_fill, stops) + sizeof(gradient_stop), stop_nodes)};

// Both lists start at offset 0 because the pattern's and the gradient's fields lie side by side in
// the same format_fill.
const format_node fill_nodes[] = {list_node("patternFill", from_fill, 0, pattern_nodes),
                                  list_node("gradientFill", from_fill, 0, gradient_nodes)};

const format_node edge_nodes[] = {leaf("style", leaf_text, offsetof(border_edge, style)),
                                  list_node("color", from_parent, offsetof(border_edge, color), color_nodes)};

// side is the index of the edge in format_border's edges array, so the side constants must match
// the order in which the edges are stored there.
constexpr format_node edge(const char *name, int side) {
  return list_node(name, from_parent, offsetof(format_border, edges) + sizeof(border_edge) * side, edge_nodes);
}

const format_node border_nodes[] = {
    leaf("diagonalDown", leaf_flag, offsetof(format_border, diagonal_down)),
    leaf("diagonalUp", leaf_flag, offsetof(format_border, diagonal_up)),
    leaf("outline", leaf_flag, offsetof(format_border, outline)),
    edge("left", side_left),     edge("right", side_right),       edge("start", side_start),
    edge("end", side_end),       edge("top", side_top),           edge("bottom", side_bottom),
    edge("diagonal", side_diagonal), edge("vertical", side_vertical), edge("horizontal", side_horizontal)};

const format_node alignment_nodes[] = {
    leaf("horizontal", leaf_text, offsetof(format_alignment, horizontal)),
    leaf("vertical", leaf_text, offsetof(format_alignment, vertical)),
    leaf("wrapText", leaf_flag, offsetof(format_alignment, wrap_text)),
    leaf("readingOrder", leaf_reading_order, offsetof(format_alignment, reading_order)),
    leaf("indent", leaf_integer, offsetof(format_alignment, indent)),
    leaf("justifyLastLine", leaf_flag, offsetof(format_alignment, justify_last_line)),
    leaf("shrinkToFit", leaf_flag, offsetof(format_alignment, shrink_to_fit)),
    leaf("textRotation", leaf_integer, offsetof(format_alignment, text_rotation))};

const format_node protection_nodes[] = {leaf("locked", leaf_flag, offsetof(format_protection, locked)),
                                        leaf("hidden", leaf_flag, offsetof(format_protection, hidden))};

// Font and border switch to another record here, fill one level lower in fill_nodes. A switch does
// not reset the offset added up so far, so a node that names a new record must be reached with a
// sum of 0, as these are. Alignment and protection are embedded in cell_format and so carry real
// offsets instead.
const format_node format_nodes[] = {
    leaf("numFmt", leaf_text, offsetof(cell_format, number_format)),
    list_node("font", from_font, 0, font_nodes),
    list_node("fill", from_parent, 0, fill_nodes),
    list_node("border", from_border, 0, border_nodes),
    list_node("alignment", from_parent, offsetof(cell_format, alignment), alignment_nodes),
    list_node("protection", from_parent, offsetof(cell_format, protection), protection_nodes)};

// The names a theme's colours and reading orders go by.
const char *const theme_names[] = {"background1", "text1",   "background2", "text2",     "accent1",   "accent2",
                                   "accent3",     "accent4", "accent5",     "accent6",   "hyperlink", "followed-hyperlink"};
// The position is the stored value. The length is repeated as 3 in cell_formats_list and as the
// upper bound 2 in leaf_vector, so all three must change together; the same goes for theme_names
// with 12 and 11.
const char *const reading_orders[] = {"context", "left-to-right", "right-to-left"};

// One list of the result (local or style) as it is built. R strings are
// made once per text (strings holds them as they are made) and per name.
struct format_rows {
  const formats_model *model;
  const cell_format *formats;
  R_xlen_t count;
  SEXP names;    // the styles' names, or R_NilValue
  SEXP strings;  // a CHARSXP per text id; R_NilValue until made
  SEXP themes;   // theme_names
  SEXP orders;   // reading_orders
};

// The record a node's values are fields of, for format i; null where the
// format refers to none (its values are NA).
const char *node_record_of(const format_rows *rows, int record, R_xlen_t i) {
  const cell_format &format = rows->formats[i];
  const formats_model *model = rows->model;
  // Table items are untyped, so the address is worked out in bytes: index 2 lies two record sizes
  // past items. Only negative indices are caught here; an index of 0 or more must already lie
  // within its table.
  switch (record) {
    case from_font:
      return format.font < 0 ? nullptr : static_cast<const char *>(model->fonts.items) + sizeof(format_font) * format.font;
    case from_fill:
      return format.fill < 0 ? nullptr : static_cast<const char *>(model->fills.items) + sizeof(format_fill) * format.fill;
    case from_border:
      return format.border < 0 ? nullptr
                               : static_cast<const char *>(model->borders.items) + sizeof(format_border) * format.border;
    default:  // from_format
      return reinterpret_cast<const char *>(&format);
  }
}

// An id outside the text table gives NA. A string made here is stored in rows->strings before
// anything else is allocated, and that list, protected by cell_formats_list, keeps it alive;
// callers need not protect it.
SEXP text_string(const format_rows *rows, int32_t id) {
  if (id < 0 || id >= rows->model->texts.count) return NA_STRING;
  SEXP made = VECTOR_ELT(rows->strings, id);
  if (made != R_NilValue) return made;
  const text_span text = rows->model->texts.items[id];
  made = make_string(text.ptr, text.len);
  SET_VECTOR_ELT(rows->strings, id, made);
  return made;
}

// Builds one R vector with an element per format, reading the same field at the same offset of
// each format's record. A null base, where the format refers to no record, becomes NA of the
// vector's type.
SEXP leaf_vector(const format_rows *rows, int kind, int record, size_t offset) {
  const R_xlen_t n = rows->count;
  const SEXPTYPE type = kind == leaf_flag ? LGLSXP
                        : kind == leaf_integer || kind == leaf_indexed ? INTSXP
                        : kind == leaf_decimal ? REALSXP
                                               : STRSXP;
  // Must stay protected through the loop, since text_string can allocate and so trigger R's
  // garbage collector.
  SEXP out = PROTECT(Rf_allocVector(type, n));
  for (R_xlen_t i = 0; i < n; i++) {
    const char *base = node_record_of(rows, record, i);
    const char *field = base != nullptr ? base + offset : nullptr;
    int32_t value = 0;
    // The integer kinds and the ids are four bytes wide. Flags are a single byte and decimals a
    // double, so they are left out here and read in their own cases. Where field is null, value
    // stays 0, which is why each case tests field before using it.
    if (field != nullptr && kind != leaf_decimal && kind != leaf_flag) std::memcpy(&value, field, sizeof value);
    switch (kind) {
      case leaf_flag:
        LOGICAL(out)[i] = field == nullptr || *reinterpret_cast<const int8_t *>(field) == flag_na
                              ? NA_LOGICAL
                              : *reinterpret_cast<const int8_t *>(field);
        break;
      case leaf_integer:
        INTEGER(out)[i] = field == nullptr || value == number_none ? NA_INTEGER : value;
        break;
      case leaf_indexed:
        // Counted from 1 (R's counting), as tidyxl gives it.
        INTEGER(out)[i] = field == nullptr || value == number_none ? NA_INTEGER : value + 1;
        break;
      case leaf_decimal: {
        // Starting from NaN lets a missing record and a stored NaN take the same path: both are
        // written as NA_REAL, which R tells apart from an ordinary NaN.
        double x = NAN;
        if (field != nullptr) std::memcpy(&x, field, sizeof x);
        REAL(out)[i] = std::isnan(x) ? NA_REAL : x;
        break;
      }
      case leaf_text:
        SET_STRING_ELT(out, i, field == nullptr ? NA_STRING : text_string(rows, value));
        break;
      case leaf_theme:
        // Twelve names are numbered from 0, so 11, "followed-hyperlink", is the last; a value
        // beyond either end reads as NA.
        SET_STRING_ELT(out, i, field == nullptr || value < 0 || value > 11 ? NA_STRING : STRING_ELT(rows->themes, value));
        break;
      default:
        SET_STRING_ELT(out, i, field == nullptr || value < 0 || value > 2 ? NA_STRING : STRING_ELT(rows->orders, value));
        break;
    }
  }
  if (rows->names != R_NilValue) Rf_setAttrib(out, R_NamesSymbol, rows->names);
  UNPROTECT(1);
  return out;
}

// The list of a node's children, whose fields are at `offset` (plus their
// own) in records of the kind `record`.
SEXP list_of_nodes(const format_rows *rows, const format_node *list, int record, size_t offset) {
  const int count = list->child_count;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int k = 0; k < count; k++) {
    const format_node *child = &list->children[k];
    // The record is inherited down the tree until a node names another. For the rgb value of a
    // left border's colour, "border" sets from_border, and the edge, colour and leaf below it keep
    // that while their offsets add up within one format_border.
    const int child_record = child->record == from_parent ? record : child->record;
    SET_STRING_ELT(labels, k, Rf_mkChar(child->name));
    // Each finished child is stored in the protected list at once, so it needs no protection of
    // its own while later children are built. The recursion ends at the leaves.
    SET_VECTOR_ELT(out, k, child->kind == node_list ? list_of_nodes(rows, child, child_record, offset + child->offset)
                                                    : leaf_vector(rows, child->kind, child_record, offset + child->offset));
  }
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}

// texts must hold at least count entries, as nothing here checks its length.
SEXP string_vector(const char *const *texts, int count) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, count));
  for (int k = 0; k < count; k++) SET_STRING_ELT(out, k, Rf_mkChar(texts[k]));
  UNPROTECT(1);
  return out;
}

// list(local = ..., style = ...): the same lists of vectors, with one
// element per cell format and per cell style; the style's vectors are
// named by the styles' names.
SEXP cell_formats_list(const formats_model *model) {
  // A new R list is filled with R_NilValue, which text_string takes to mean "not made yet". Local
  // and style formats share this list, so a text used by both is converted once.
  SEXP strings = PROTECT(Rf_allocVector(VECSXP, model->texts.count));
  SEXP themes = PROTECT(string_vector(theme_names, 12));
  SEXP orders = PROTECT(string_vector(reading_orders, 3));
  const R_xlen_t style_count = model->styles.count;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, style_count));
  format_rows local = {model, static_cast<const cell_format *>(model->local.items), model->local.count,
                       R_NilValue, strings, themes, orders};
  format_rows style = {model, static_cast<const cell_format *>(model->styles.items), style_count, names,
                       strings, themes, orders};
  // The names must be filled in before the style lists are built, as leaf_vector attaches this
  // vector to each of them. text_string needs just the model and the strings from its rows, so
  // calling it with the style rows is possible already.
  for (R_xlen_t i = 0; i < style_count; i++) SET_STRING_ELT(names, i, text_string(&style, model->style_names[i]));
  static const char *const halves[] = {"local", "style"};
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  static const format_node root = list_node("formats", from_format, 0, format_nodes);
  SET_VECTOR_ELT(out, 0, list_of_nodes(&local, &root, from_format, 0));
  SET_VECTOR_ELT(out, 1, list_of_nodes(&style, &root, from_format, 0));
  Rf_setAttrib(out, R_NamesSymbol, string_vector(halves, 2));
  // Balances strings, themes, orders, names and out; another PROTECT above has to raise this
  // count.
  UNPROTECT(5);
  return out;
}

}  // namespace
