#include "xlsx/cells/cell_notes.h"

#include <cstdio>
#include <cstring>

#include "runtime/arena.h"
#include "xlsx/cells/cell_markup.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// The runs of [start, end) decoded and joined, phonetic readings left out,
// in pool memory.
text_span keep_joined_runs(const char *start, const char *end, const tag_prefix *prefix, pool_cursor *memory) {
  char *out = static_cast<char *>(keep_bytes(memory, static_cast<uint64_t>(end - start)));
  int64_t length = 0;
  text_span run;
  for (const char *p = next_text_run(start, end, prefix, &run); p != nullptr; p = next_text_run(p, end, prefix, &run)) {
    if (length + run.len > INT32_MAX) break;
    length += decode_text(run.ptr, run.len, out + length);
  }
  return text_span{out, static_cast<int32_t>(length)};
}

// The cell a comment's "ref" names.
bool note_place(text_span ref, note_record *note) {
  int32_t first_row, first_col, last_row, last_col;
  if (!read_area(ref, &first_row, &first_col, &last_row, &last_col)) return false;
  note->row = first_row;
  note->col = first_col;
  return true;
}

// Each element named `item` of the part, with its "ref" and whether it
// answers another ("parentId"), and the content of its text element.
// Legacy notes hold runs; a thread's entries hold their text whole.
void read_note_part(xlsx_package *package, const char *name, const char *root, const char *item, bool threaded,
                    sheet_cells *sheet, pool_cursor *memory) {
  part_buffer part = {nullptr, 0};
  if (extract_markup_part(package, name, &part) != 1 || is_utf16_xml(part.bytes, part.length)) return;
  const char *end = part.bytes + part.length;
  tag_prefix prefix;
  find_element_prefix(part.bytes, end, root, &prefix);
  prefixed_tag open, text_tag;
  make_tag(&prefix, "<", item, &open);
  make_tag(&prefix, "<", "text", &text_tag);
  char closing[64];
  const int closing_length = std::snprintf(closing, sizeof closing, "%s>", item);
  xml_attribute attribute;
  for (const char *p = part.bytes; (p = find_tag(p, end, open.text)) != nullptr;) {
    note_record note = {0, 0, {nullptr, 0}};
    bool placed = false;
    bool answer = false;
    for (const char *q = p + open.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
      if (attribute_is(attribute, "ref")) placed = note_place(attribute.value, &note);
      else if (attribute_is(attribute, "parentId")) answer = true;
    }
    int empty;
    const char *content = end_of_tag(p + open.len, end, &empty);
    const char *close = empty ? content : find_end_tag(content, end, &prefix, closing, closing_length);
    if (close == nullptr) close = end;
    p = close > p + open.len ? close : p + open.len;
    if (!placed || answer) continue;
    const char *text = find_tag(content, close, text_tag.text);
    if (text == nullptr) {
      note.text = text_span{"", 0};
    } else {
      const char *text_content = end_of_tag(text + text_tag.len, close, &empty);
      const char *text_close = empty ? text_content : find_end_tag(text_content, close, &prefix, "text>", 5);
      if (text_close == nullptr) text_close = close;
      note.text = threaded ? keep_element_text(memory, text_content, static_cast<int32_t>(text_close - text_content))
                           : keep_joined_runs(text_content, text_close, &prefix, memory);
    }
    *static_cast<note_record *>(push_item(&sheet->notes, memory)) = note;
  }
}

// A link's target: the relationship's Target, then "#" and the location
// where the link has both.
void find_link_targets(const relationship_list *relationships, sheet_cells *sheet, pool_cursor *memory) {
  for (int64_t k = 0; k < sheet->links.count; k++) {
    link_record *link = static_cast<link_record *>(item_at(&sheet->links, k));
    if (link->rid.ptr == nullptr) continue;
    for (int64_t i = 0; i < relationships->count; i++) {
      const relationship_element &r = relationships->items[i];
      if (r.id.len != link->rid.len || std::memcmp(r.id.ptr, link->rid.ptr, static_cast<size_t>(r.id.len)) != 0) continue;
      link->target = keep_attribute(memory, r.target);
      break;
    }
  }
}

}  // namespace

namespace {

void read_sheet_notes(xlsx_package *package, const char *sheet_part, sheet_cells *sheet, pool_cursor *memory) {
  char rels_name[part_path_size];
  relationships_part_name(sheet_part, rels_name);
  if (rels_name[0] == '\0') return;
  part_buffer rels = {nullptr, 0};
  if (extract_markup_part(package, rels_name, &rels) != 1 || is_utf16_xml(rels.bytes, rels.length)) return;
  const relationship_list relationships = read_relationships(rels);
  if (sheet->links.count > 0) find_link_targets(&relationships, sheet, memory);
  // Threads first: where a cell has both, its note is the thread's copy.
  for (int pass = 0; pass < 2; pass++) {
    for (int64_t i = 0; i < relationships.count; i++) {
      const relationship_element &r = relationships.items[i];
      if (r.external || r.type.len < 0) continue;
      const bool threaded = ends_with(r.type, "/threadedComment");
      if (threaded != (pass == 0) || (!threaded && !ends_with(r.type, "/comments"))) continue;
      char part_name[part_path_size];
      if (!resolve_part_name(sheet_part, r.target, part_name)) continue;
      if (threaded) read_note_part(package, part_name, "ThreadedComments", "threadedComment", true, sheet, memory);
      else read_note_part(package, part_name, "comments", "comment", false, sheet, memory);
    }
  }
}

}  // namespace
