#include "xlsx/workbook/sheet_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/host.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/package/package_kind.h"

namespace {

// The relationships namespace, in the transitional and the strict form.
const char *const relationship_namespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

// Every prefix that the workbook part binds to the relationships namespace,
// wherever it is declared (the root, or each sheet element).
void read_id_prefixes(part_buffer workbook, workbook_names *out) {
  out->id_prefix_count = 0;
  const char *end = workbook.bytes + workbook.length;
  xml_attribute attribute;
  for (const char *p = workbook.bytes; (p = find_substring(p, end, "xmlns:")) != nullptr; p += 6) {
    if (p == workbook.bytes || !(p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\n' || p[-1] == '\r')) continue;
    if (next_attribute(p, end, &attribute) == nullptr || attribute.name.len <= 6) continue;
    bool bound = false;
    for (const char *uri : relationship_namespaces) {
      const size_t n = std::strlen(uri);
      bound = bound || (static_cast<size_t>(attribute.value.len) == n && std::memcmp(attribute.value.ptr, uri, n) == 0);
    }
    const int32_t length = attribute.name.len - 6;  // the prefix without "xmlns:"
    if (!bound || length + 1 >= static_cast<int32_t>(sizeof out->id_prefixes[0].bytes)) continue;
    tag_prefix prefix;
    std::memcpy(prefix.bytes, attribute.name.ptr + 6, static_cast<size_t>(length));
    prefix.bytes[length] = ':';
    prefix.bytes[length + 1] = '\0';
    prefix.len = length + 1;
    bool known = false;
    for (int32_t i = 0; i < out->id_prefix_count; i++)
      known = known || (out->id_prefixes[i].len == prefix.len && std::memcmp(out->id_prefixes[i].bytes, prefix.bytes, static_cast<size_t>(prefix.len)) == 0);
    if (!known && out->id_prefix_count < 4) out->id_prefixes[out->id_prefix_count++] = prefix;
  }
}

void read_workbook_names(part_buffer workbook, workbook_names *out) {
  std::memset(out, 0, sizeof *out);
  find_element_prefix(workbook.bytes, workbook.bytes + workbook.length, "workbook", &out->prefix);
  make_tag(&out->prefix, "<", "sheet", &out->sheet);
  read_id_prefixes(workbook, out);
}

// Whether an attribute is the sheet's relationship id: "id" in the
// relationships namespace under whichever prefix the part binds to it.
bool is_relationship_id(const xml_attribute &attribute, const workbook_names *names) {
  if (names->id_prefix_count == 0) return attribute_is(attribute, "r:id");
  for (int32_t i = 0; i < names->id_prefix_count; i++) {
    const tag_prefix &prefix = names->id_prefixes[i];
    if (attribute.name.len == prefix.len + 2 &&
        std::memcmp(attribute.name.ptr, prefix.bytes, static_cast<size_t>(prefix.len)) == 0 &&
        std::memcmp(attribute.name.ptr + prefix.len, "id", 2) == 0)
      return true;
  }
  return false;
}

// Finds the next sheet element at or after position and reads its two
// attributes (a later occurrence replaces an earlier one). Returns where the
// next search continues, or null when there is no further element.
const char *next_sheet(const char *position, const char *end, const workbook_names *names, sheet_element *out) {
  const char *tag = find_tag(position, end, names->sheet.text);
  if (tag == nullptr) return nullptr;
  out->name = text_span{tag, 0};
  out->rid = text_span{tag, 0};
  out->state = text_span{tag, 0};
  xml_attribute attribute;
  const char *p = tag + names->sheet.len;
  while ((p = next_attribute(p, end, &attribute)) != nullptr) {
    if (attribute_is(attribute, "name")) {
      out->name = attribute.value;
    } else if (is_relationship_id(attribute, names)) {
      out->rid = attribute.value;
    } else if (attribute_is(attribute, "state")) {
      out->state = attribute.value;
    }
  }
  return tag + names->sheet.len;
}

// The boundary rule of find_tag keeps the enclosing "<sheets" from counting.
int64_t count_sheets(part_buffer workbook, const workbook_names *names) {
  const char *end = workbook.bytes + workbook.length;
  int64_t n = 0;
  for (const char *p = find_tag(workbook.bytes, end, names->sheet.text); p != nullptr;
       p = find_tag(p + names->sheet.len, end, names->sheet.text))
    n++;
  return n;
}

bool ends_with(text_span text, const char *suffix) {
  const int32_t n = static_cast<int32_t>(std::strlen(suffix));
  return text.len >= n && std::memcmp(text.ptr + text.len - n, suffix, static_cast<size_t>(n)) == 0;
}

// The tag the relationships part spells "<Relationship" with.
void relationship_tag(part_buffer relationships, prefixed_tag *tag) {
  tag_prefix prefix;
  find_element_prefix(relationships.bytes, relationships.bytes + relationships.length, "Relationships", &prefix);
  make_tag(&prefix, "<", "Relationship", tag);
}

// The next relationship at or after p; where the search goes on, or null.
const char *next_relationship(const char *p, const char *end, const prefixed_tag *tag, relationship_element *out) {
  p = find_tag(p, end, tag->text);
  if (p == nullptr) return nullptr;
  out->id = out->type = out->target = text_span{nullptr, -1};
  out->external = false;
  xml_attribute attribute;
  for (const char *q = p + tag->len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    if (attribute_is(attribute, "Id")) out->id = attribute.value;
    else if (attribute_is(attribute, "Type")) out->type = attribute.value;
    else if (attribute_is(attribute, "Target")) out->target = attribute.value;
    else if (attribute_is(attribute, "TargetMode")) out->external = attribute.value.len == 8 && std::memcmp(attribute.value.ptr, "External", 8) == 0;
  }
  return p + tag->len;
}

// The first relationship with the given Id (raw bytes, as written on both
// sides), or else, when id is null, the first internal one whose Type ends
// in the given segment; it must have a Target. Returns 1 with the target's
// raw span (and its Type's, where found_type is given), or 0.
int find_relationship(part_buffer relationships, const char *id, const char *type, text_span *target,
                      text_span *found_type_out) {
  if (relationships.bytes == nullptr) return 0;
  const char *end = relationships.bytes + relationships.length;
  prefixed_tag tag;
  relationship_tag(relationships, &tag);
  const size_t id_length = id != nullptr ? std::strlen(id) : 0;
  relationship_element found;
  for (const char *p = relationships.bytes; (p = next_relationship(p, end, &tag, &found)) != nullptr;) {
    if (found.target.len < 0) continue;
    if (id != nullptr) {
      if (found.id.len != static_cast<int32_t>(id_length) || std::memcmp(found.id.ptr, id, id_length) != 0) continue;
    } else if (found.external || found.type.len < 0 || !ends_with(found.type, type)) {
      continue;
    }
    *target = found.target;
    if (found_type_out != nullptr) *found_type_out = found.type;
    return 1;
  }
  return 0;
}

bool span_equals(text_span text, const char *literal) {
  const size_t n = std::strlen(literal);
  return text.len >= 0 && static_cast<size_t>(text.len) == n && std::memcmp(text.ptr, literal, n) == 0;
}

// Every relationship of the workbook that has a Target, read once for the
// sheet list: a workbook with thousands of sheets would otherwise scan its
// relationships part once a sheet.
relationship_list read_relationships(part_buffer relationships) {
  relationship_list list = {nullptr, 0};
  if (relationships.bytes == nullptr) return list;
  const char *end = relationships.bytes + relationships.length;
  prefixed_tag tag;
  relationship_tag(relationships, &tag);
  int64_t most = 0;
  for (const char *p = relationships.bytes; (p = find_tag(p, end, tag.text)) != nullptr; p += tag.len) most++;
  list.items = static_cast<relationship_element *>(host_scratch(static_cast<size_t>(most > 0 ? most : 1), sizeof(relationship_element)));
  relationship_element found;
  for (const char *p = relationships.bytes; list.count < most && (p = next_relationship(p, end, &tag, &found)) != nullptr;)
    if (found.target.len >= 0) list.items[list.count++] = found;
  return list;
}

// The workbook's relationships sorted by Id (the first of equal Ids first,
// as a scan finds it), so that each of thousands of sheets finds its
// relationship by a search.
relationship_index index_relationships(part_buffer relationships) {
  relationship_index index = {read_relationships(relationships), nullptr};
  const int64_t n = index.list.count;
  index.order = static_cast<int64_t *>(host_scratch(static_cast<size_t>(n > 0 ? n : 1), sizeof(int64_t)));
  for (int64_t i = 0; i < n; i++) index.order[i] = i;
  const relationship_element *items = index.list.items;
  std::stable_sort(index.order, index.order + n, [items](int64_t a, int64_t b) { return span_less(items[a].id, items[b].id); });
  return index;
}

// The first relationship with the Id, as a scan of the part finds it; null
// when none has it.
const relationship_element *find_indexed_relationship(const relationship_index *index, text_span rid) {
  const relationship_element *items = index->list.items;
  const int64_t *end = index->order + index->list.count;
  const int64_t *at = std::lower_bound(static_cast<const int64_t *>(index->order), end, rid,
                                       [items](int64_t a, text_span b) { return span_less(items[a].id, b); });
  if (at == end || span_less(rid, items[*at].id)) return nullptr;
  return &items[*at];
}

// A sheet's part name, as resolve_sheet_path finds it from the sheet's
// relationship id; "" where none.
void sheet_part_name(const xlsx_package *package, const relationship_index *index, text_span rid, int64_t ordinal,
                     char *part) {
  part[0] = '\0';
  if (package->relationships.bytes == nullptr) {
    resolve_sheet_path(package->relationships, package->workbook_path, "", ordinal, part);
    return;
  }
  if (rid.len <= 0 || rid.len >= relationship_id_size) return;
  const relationship_element *found = find_indexed_relationship(index, rid);
  if (found == nullptr || !resolve_part_name(package->workbook_path, found->target, part)) part[0] = '\0';
}

// What a sheet is, by the Type of the relationship that names its part.
// Without a relationships part the sheet's part follows its position and
// is a worksheet's; a relationship that cannot be found says nothing.
int32_t sheet_kind_of(const relationship_index *relationships, bool have_part, text_span rid) {
  if (!have_part) return sheet_worksheet;
  if (rid.len <= 0 || rid.len >= relationship_id_size) return sheet_unknown;
  const relationship_element *r = find_indexed_relationship(relationships, rid);
  if (r == nullptr || r->type.len < 0) return sheet_unknown;
  const text_span type = r->type;
  if (ends_with(type, "/worksheet")) return sheet_worksheet;
  if (ends_with(type, "/chartsheet")) return sheet_chartsheet;
  if (ends_with(type, "/dialogsheet")) return sheet_dialogsheet;
  if (ends_with(type, "/xlMacrosheet") || ends_with(type, "/macrosheet")) return sheet_macrosheet;
  return sheet_unknown;
}

// The workbook's sheet list, every sheet element in document order, into
// the model: its name decoded, its kind, and its visibility ("state").
void read_sheet_list(const xlsx_package *package, const workbook_names *names, workbook_model *model) {
  const part_buffer workbook = package->workbook;
  const int64_t count = count_sheets(workbook, names);
  model->sheets = static_cast<sheet_entry *>(host_scratch(static_cast<size_t>(count > 0 ? count : 1), sizeof(sheet_entry)));
  model->sheet_count = 0;
  const char *end = workbook.bytes + workbook.length;
  const relationship_index relationships = index_relationships(package->relationships);
  const bool have_part = package->relationships.bytes != nullptr;
  sheet_element element;
  for (const char *p = workbook.bytes;
       model->sheet_count < count && (p = next_sheet(p, end, names, &element)) != nullptr;) {
    sheet_entry &entry = model->sheets[model->sheet_count++];
    entry.name = decode_span(element.name);
    entry.offset = 0;
    entry.dimension = text_span{nullptr, 0};
    entry.locator = element.rid;
    entry.kind = sheet_kind_of(&relationships, have_part, element.rid);
    entry.visibility = span_equals(element.state, "hidden")       ? sheet_hidden
                       : span_equals(element.state, "veryHidden") ? sheet_very_hidden
                                                                  : sheet_visible;
  }
}

// Resolves a relationship target against the folder of its source part, as
// package part names are: "/" starts from the package root, "." and ".."
// segments are resolved, and backslashes stand for slashes. Writes the part
// name without its leading slash; 0 when it would not fit (or is empty).
int resolve_part_name(const char *source_part, text_span target, char *out) {
  const text_span decoded = decode_span(target);
  char joined[2 * part_path_size];
  int64_t n = 0;
  bool absolute = decoded.len > 0 && (decoded.ptr[0] == '/' || decoded.ptr[0] == '\\');
  if (!absolute) {
    const char *slash = std::strrchr(source_part, '/');
    const int64_t folder = slash != nullptr ? slash - source_part + 1 : 0;
    std::memcpy(joined, source_part, static_cast<size_t>(folder));
    n = folder;
  }
  if (n + decoded.len >= static_cast<int64_t>(sizeof joined)) return 0;
  for (int32_t i = 0; i < decoded.len; i++) joined[n++] = decoded.ptr[i] == '\\' ? '/' : decoded.ptr[i];

  // Segment by segment into out: empty and "." segments vanish, ".." drops
  // the segment before it (never above the root).
  int64_t o = 0;
  int64_t i = 0;
  while (i < n) {
    int64_t j = i;
    while (j < n && joined[j] != '/') j++;
    const int64_t length = j - i;
    if (length == 2 && joined[i] == '.' && joined[i + 1] == '.') {
      while (o > 0 && out[o - 1] != '/') o--;
      if (o > 0) o--;  // the slash before the dropped segment
    } else if (length > 0 && !(length == 1 && joined[i] == '.')) {
      if (o + length + 1 >= part_path_size) return 0;
      if (o > 0 && out[o - 1] != '/') out[o++] = '/';
      std::memcpy(out + o, joined + i, static_cast<size_t>(length));
      o += length;
    }
    i = j + 1;
  }
  if (o == 0) return 0;
  out[o] = '\0';
  return 1;
}

// The relationships part of a part: "_rels/" and its file name with
// ".rels" in the same folder (xl/workbook.xml has xl/_rels/workbook.xml.rels).
// A name that would not fit is left empty: no part has it.
void relationships_part_name(const char *source_part, char *out) {
  const char *slash = std::strrchr(source_part, '/');
  const size_t folder = slash != nullptr ? static_cast<size_t>(slash - source_part + 1) : 0;
  const size_t file = std::strlen(source_part + folder);
  out[0] = '\0';
  if (folder + file + 11 >= static_cast<size_t>(part_path_size)) return;
  std::memcpy(out, source_part, folder);
  std::memcpy(out + folder, "_rels/", 6);
  std::memcpy(out + folder + 6, source_part + folder, file);
  std::memcpy(out + folder + 6 + file, ".rels", 6);
}

// Fills the part path of the sheet whose relationship id is given, its
// target resolved against the workbook part's folder. A workbook whose
// relationships name no part for the sheet (an empty id, as some writers
// give a macro module) has no part for it: the path is empty and the sheet
// reads as empty, since the part at the sheet's position may belong to
// another sheet. Only without any relationships part does the path follow
// the sheet's position: worksheets/sheet<ordinal>.xml beside the workbook
// (.bin beside a binary workbook part).
void resolve_sheet_path(part_buffer relationships, const char *workbook_path, const char *relationship_id,
                        int64_t ordinal, char *part_path) {
  text_span target;
  if (relationships.bytes != nullptr) {
    if (relationship_id[0] == '\0' || !find_relationship(relationships, relationship_id, nullptr, &target) ||
        !resolve_part_name(workbook_path, target, part_path))
      part_path[0] = '\0';
    return;
  }
  const char *slash = std::strrchr(workbook_path, '/');
  const size_t folder = slash != nullptr ? static_cast<size_t>(slash - workbook_path + 1) : 0;
  char file[48];
  const int n = std::snprintf(file, sizeof file, "worksheets/sheet%ld.%s", static_cast<long>(ordinal),
                              is_binary_workbook_part(workbook_path) ? "bin" : "xml");
  part_path[0] = '\0';
  if (n < 0 || folder + static_cast<size_t>(n) >= static_cast<size_t>(part_path_size)) return;
  std::memcpy(part_path, workbook_path, folder);
  std::memcpy(part_path + folder, file, static_cast<size_t>(n) + 1);
}

// A part read whole, as the scanners of the small parts read it: without
// its comments and processing instructions, whose content could read as
// elements (a commented-out sheet, relationship or string item).
int extract_markup_part(xlsx_package *package, const char *name, part_buffer *out) {
  // These parts are held whole; one larger than any writer makes (padding,
  // or a hostile file) is refused before a byte of it is inflated.
  const int64_t claimed = claimed_part_size(package, name);
  if (claimed > static_cast<int64_t>(whole_part_limit)) {
    if (package->oversized_part[0] == '\0') {
      std::snprintf(package->oversized_part, part_path_size, "%s", name);
      package->oversized_part_size = claimed;
    }
    return -1;
  }
  const int result = extract_part(package, name, out);
  if (result == 1) out->length = strip_comments(out->bytes, out->length);
  return result;
}

// Extracts the workbook part: the one that the package's relationships name
// (it need not be xl/workbook.xml), else xl/workbook.xml. Returns
// extract_part's result; the package's workbook_path names the part that
// was read, or that could not be.
int extract_workbook_part(xlsx_package *package) {
  std::snprintf(package->workbook_path, part_path_size, "%s", default_workbook_part);
  char named[part_path_size];
  if (named_workbook_part(package, named)) {
    const int result = extract_markup_part(package, named, &package->workbook);
    if (result != 0) {
      std::memcpy(package->workbook_path, named, sizeof named);
      return result;
    }
  }
  return extract_markup_part(package, default_workbook_part, &package->workbook);
}

// The part the package's root relationship names as its main document,
// into `named`; false where it names none.
bool named_workbook_part(xlsx_package *package, char *named) {
  part_buffer root = {nullptr, 0};
  text_span target;
  return extract_markup_part(package, "_rels/.rels", &root) == 1 &&
         find_relationship(root, nullptr, office_document_type, &target) && resolve_part_name("", target, named);
}

// The workbook's relationships part, and from it the shared strings and
// styles parts by their relationship types (the fixed names where no
// relationship names them). Returns extract_part's result for the
// relationships part; relationships_path names it.
int extract_workbook_relationships(xlsx_package *package) {
  relationships_part_name(package->workbook_path, package->relationships_path);
  const int result = extract_markup_part(package, package->relationships_path, &package->relationships);
  // A binary workbook's parts are named as its own part is.
  const bool binary = is_binary_workbook_part(package->workbook_path);
  text_span target;
  if (!find_relationship(package->relationships, nullptr, shared_strings_type, &target) ||
      !resolve_part_name(package->workbook_path, target, package->shared_strings_path))
    std::snprintf(package->shared_strings_path, part_path_size, "xl/sharedStrings.%s", binary ? "bin" : "xml");
  if (!find_relationship(package->relationships, nullptr, styles_type, &target) ||
      !resolve_part_name(package->workbook_path, target, package->styles_path))
    std::snprintf(package->styles_path, part_path_size, "xl/styles.%s", binary ? "bin" : "xml");
  return result;
}

}  // namespace
