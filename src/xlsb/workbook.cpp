#include "xlsb/workbook.h"

#include <cstdio>
#include <cstring>

#include "runtime/arena.h"
#include "xls/names.h"
#include "xlsb/records.h"
#include "xlsx/package/package_kind.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// The records a name's formula needs, kept while the part is walked: the
// names, the workbooks that references point into (in order: a sheet table
// entry names one by its position) and the sheet table.
struct xlsb_name_records {
  xlsb_record *names;
  int64_t name_count;
  int64_t name_capacity;
  uint32_t *books;  // the type of each supporting workbook's record (brt_sup_self: this one)
  int64_t book_count;
  int64_t book_capacity;
  xlsb_record sheet_table;  // BrtExternSheet; data null where the part has none
};

// Appends to an arena array that doubles when full (the old copy stays in
// the arena: at most as much again).
template <typename T>
void keep_item(T **items, int64_t *count, int64_t *capacity, const T &item) {
  if (*count == *capacity) {
    const int64_t more = *capacity > 0 ? 2 * *capacity : 16;
    T *grown = static_cast<T *>(arena_alloc(sizeof(T) * static_cast<uint64_t>(more)));
    if (*count > 0) std::memcpy(grown, *items, sizeof(T) * static_cast<uint64_t>(*count));
    *items = grown;
    *capacity = more;
  }
  (*items)[(*count)++] = item;
}

// A BrtBundleSh record: hsState (4 bytes: 0 visible, 1 hidden, 2 very
// hidden), iTabID (4), strRelID (a nullable wide string: the relationship
// that names the sheet's part), strName (a wide string), which end the
// record. Some writers put four more bytes before iTabID; where the
// strings do not end the record at byte 8, they are looked for at byte 12.
// False where they fit neither way.
bool read_bundle_strings(const xlsb_record &record, uint32_t at, xlsb_wide_string *relationship,
                         xlsb_wide_string *name, bool *whole) {
  const uint8_t *end = record.data + record.size;
  const uint8_t *p = record.data + at;
  if (record.size < at) return false;
  if (!read_wide_string(&p, end, relationship, true) || !read_wide_string(&p, end, name, false)) return false;
  *whole = p == end;
  return true;
}

bool read_bundle_sheet(const xlsb_record &record, sheet_entry *out) {
  xlsb_wide_string relationship;
  xlsb_wide_string name;
  bool whole = false;
  const bool found = read_bundle_strings(record, 8, &relationship, &name, &whole);
  if (!found || !whole) {
    xlsb_wide_string later_relationship;
    xlsb_wide_string later_name;
    bool later_whole = false;
    if (read_bundle_strings(record, 12, &later_relationship, &later_name, &later_whole) && later_whole) {
      relationship = later_relationship;
      name = later_name;
    } else if (!found) {
      return false;
    }
  }
  const uint32_t state = read_le32(record.data);
  out->name = wide_text(name);
  out->kind = sheet_unknown;
  out->visibility = state == 1 ? sheet_hidden : state == 2 ? sheet_very_hidden : sheet_visible;
  out->locator = relationship.null ? text_span{nullptr, 0} : wide_text(relationship);
  out->offset = 0;
  out->dimension = text_span{nullptr, 0};
  return true;
}

// The sheet (or sheets) of entry ixti of the sheet table (BrtExternSheet:
// a count, then 12 bytes an entry: the supporting workbook's position, the
// first and the last sheet), and "!"; "#REF!" where they were deleted.
// sheet_none where the entry points into another workbook.
struct xlsb_sheet_context {
  const xlsb_name_records *kept;
  const workbook_model *model;
};

int put_xlsb_sheets(formula_buffer *out, const void *context, uint32_t ixti) {
  const xlsb_sheet_context *at = static_cast<const xlsb_sheet_context *>(context);
  const xlsb_record &table = at->kept->sheet_table;
  if (table.data == nullptr || table.size < 4) return sheet_none;
  if (ixti >= read_le32(table.data) || 4 + 12 * (static_cast<uint64_t>(ixti) + 1) > table.size) return sheet_none;
  const uint8_t *xti = table.data + 4 + 12 * ixti;
  const uint32_t book = read_le32(xti);
  const int64_t first = static_cast<int32_t>(read_le32(xti + 4));
  const int64_t last = static_cast<int32_t>(read_le32(xti + 8));
  if (book >= at->kept->book_count || at->kept->books[book] != brt_sup_self) return sheet_none;
  if (first < 0 || last < first || last >= at->model->sheet_count) {
    put_text(out, "#REF!", 5);
    return sheet_deleted;
  }
  put_sheet(out, at->model->sheets[first].name);
  if (last != first) {
    put_text(out, ":", 1);
    put_sheet(out, at->model->sheets[last].name);
  }
  put_text(out, "!", 1);
  return sheet_named;
}

// The name of a BrtName whose fBuiltin flag is set, as xlsx writes it: the
// record holds "Print_Area", xlsx "_xlnm.Print_Area".
text_span builtin_name_text(text_span name) {
  static const char prefix[] = "_xlnm.";
  const int32_t n = static_cast<int32_t>(sizeof prefix - 1);
  if (name.len >= n && std::memcmp(name.ptr, prefix, static_cast<size_t>(n)) == 0) return name;
  char *text = static_cast<char *>(arena_alloc(static_cast<uint64_t>(name.len) + n + 1));
  std::memcpy(text, prefix, static_cast<size_t>(n));
  if (name.len > 0) std::memcpy(text + n, name.ptr, static_cast<size_t>(name.len));
  return text_span{text, name.len + n};
}

// One BrtName: flags (4 bytes: fHidden bit 0, fOB bit 2, fBuiltin bit 5,
// fFutureFunction bit 17), chKey (1), itab (4: the sheet whose name it is,
// 0xFFFFFFFF for the workbook's), the name (a wide string), then the
// formula's cce (4) and its tokens. False where it names nothing a listing
// can show, and that xlsx does not list either: a name cut short, without
// a name or a formula, scoped to a sheet past the list, a function of a
// later version ("_xlfn.UNIQUE") or a macro's procedure.
bool read_name(const xlsb_record &record, const formula_resolver *resolver, formula_buffer *scratch,
               const workbook_model *model, defined_name *out) {
  const uint8_t *end = record.data + record.size;
  if (record.size < 9) return false;
  const uint32_t flags = read_le32(record.data);
  const uint32_t itab = read_le32(record.data + 5);
  const uint8_t *p = record.data + 9;
  xlsb_wide_string name;
  if (!read_wide_string(&p, end, &name, false) || name.count == 0 || end - p < 4) return false;
  if (itab != 0xFFFFFFFFu && itab >= static_cast<uint64_t>(model->sheet_count)) return false;
  const uint32_t cce = read_le32(p);
  p += 4;
  if ((flags & 0x20004) != 0 || cce == 0) return false;
  *out = defined_name{wide_text(name), itab == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(itab), text_span{nullptr, 0},
                      static_cast<int32_t>(flags & 1), -1, text_span{nullptr, 0}};
  if (flags & 0x20) out->name = builtin_name_text(out->name);
  if (static_cast<uint64_t>(end - p) >= cce && cce <= INT32_MAX)
    out->formula = render_formula(p, static_cast<int32_t>(cce), &biff12_layout, resolver, scratch);
  return true;
}

// The kept names into model->names, once the sheet list is whole. A name
// is never worth failing a read: damaged ones are passed over.
void read_xlsb_names(const xlsb_name_records *kept, workbook_model *model) {
  model->names = nullptr;
  model->name_count = 0;
  if (kept->name_count == 0) return;
  model->names = static_cast<defined_name *>(arena_alloc(sizeof(defined_name) * static_cast<uint64_t>(kept->name_count)));
  const xlsb_sheet_context context = {kept, model};
  const formula_resolver resolver = {put_xlsb_sheets, nullptr, nullptr, &context};
  formula_buffer scratch = name_scratch();
  for (int64_t i = 0; i < kept->name_count; i++)
    if (read_name(kept->names[i], &resolver, &scratch, model, &model->names[model->name_count])) model->name_count++;
}

// The records a name needs, where names are asked for.
void keep_xlsb_name_record(xlsb_name_records *kept, const xlsb_record &record) {
  switch (record.type) {
    case brt_name: keep_item(&kept->names, &kept->name_count, &kept->name_capacity, record); break;
    case brt_sup_self:
    case brt_sup_same:
    case brt_sup_book_src:
    case brt_sup_addin: keep_item(&kept->books, &kept->book_count, &kept->book_capacity, record.type); break;
    case brt_extern_sheet:
      if (kept->sheet_table.data == nullptr) kept->sheet_table = record;
      break;
    default: break;
  }
}

int read_xlsb_workbook(part_buffer part, workbook_model *model, bool names) {
  model->sheets = nullptr;
  model->sheet_count = 0;
  model->date1904 = 0;
  model->names = nullptr;
  model->name_count = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.bytes);
  const uint8_t *end = p + (part.bytes != nullptr ? part.length : 0);
  // A BrtBundleSh takes at least 18 bytes with its header: the part bounds
  // how many sheets there can be.
  const int64_t most_sheets = (end - p) / 18 + 1;
  model->sheets = static_cast<sheet_entry *>(arena_alloc(sizeof(sheet_entry) * static_cast<uint64_t>(most_sheets)));
  xlsb_name_records kept;
  std::memset(&kept, 0, sizeof kept);
  xlsb_record record;
  int step;
  while ((step = next_xlsb_record(&p, end, &record)) == xlsb_read) {
    if (record.type == brt_bundle_sh) {
      if (model->sheet_count >= most_sheets || !read_bundle_sheet(record, &model->sheets[model->sheet_count]))
        return xlsb_part_damaged;
      model->sheet_count++;
    } else if (record.type == brt_wb_prop) {
      // flags, 4 bytes: f1904 is bit 0.
      if (record.size >= 4) model->date1904 = record.data[0] & 1;
    } else if (names) {
      keep_xlsb_name_record(&kept, record);
    }
  }
  if (step != xlsb_end) return xlsb_part_damaged;
  if (names) read_xlsb_names(&kept, model);
  return xlsb_part_read;
}

int extract_xlsb_part(xlsx_package *package, const char *name, part_buffer *out) {
  const int64_t claimed = claimed_part_size(package, name);
  if (claimed > static_cast<int64_t>(whole_part_limit)) {
    if (package->oversized_part[0] == '\0') {
      std::snprintf(package->oversized_part, part_path_size, "%s", name);
      package->oversized_part_size = claimed;
    }
    return extract_damaged;
  }
  return extract_part(package, name, out);
}

// The workbook part the root relationship names where it is a binary
// part the archive holds, else xl/workbook.bin: a package found to be a
// binary workbook by that entry alone (no root relationships) is read
// from it. Returns extract_xlsb_part's result; workbook_path names the
// part.
int extract_xlsb_workbook(xlsx_package *package) {
  char named[part_path_size];
  if (named_workbook_part(package, named) && is_binary_workbook_part(named)) {
    const int result = extract_xlsb_part(package, named, &package->workbook);
    std::memcpy(package->workbook_path, named, sizeof named);
    if (result != 0) return result;
  }
  std::snprintf(package->workbook_path, part_path_size, "%s", "xl/workbook.bin");
  return extract_xlsb_part(package, package->workbook_path, &package->workbook);
}

}  // namespace
