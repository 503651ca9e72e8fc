// The parts of a package and how they are found: the workbook part through
// the package's relationships, the shared strings, styles and worksheet
// parts through the workbook's, and the sheet list of the workbook part.
#ifndef QUON_XLSX_WORKBOOK_SHEET_LIST_H
#define QUON_XLSX_WORKBOOK_SHEET_LIST_H

#include <cstdint>

#include "model/workbook.h"
#include "xlsx/markup/scan.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// How the workbook part spells what the sheet list needs: its element
// prefix, and the prefixes bound to the relationships namespace (the "r"
// of "r:id"; some writers choose another, or declare it on each sheet).
struct workbook_names {
  tag_prefix prefix;           // element prefix of the workbook part
  prefixed_tag sheet;          // "<sheet" with that prefix
  tag_prefix id_prefixes[4];   // "r:" and the like
  int32_t id_prefix_count;     // entries in id_prefixes; 0 means "r:" is taken as written
};

// One "<sheet" element: the raw values of its "name" and "r:id" attributes.
struct sheet_element {
  text_span name;   // raw "name" value (entities not decoded); empty when absent
  text_span rid;    // raw relationship id value; empty when absent
  text_span state;  // raw "state" value; empty when absent (visible)
};

// Relationship ids longer than 511 bytes are ignored.
const int relationship_id_size = 512;

// Relationship types, by the last segment of their Type: the transitional
// and the strict form of the format share it.
const char office_document_type[] = "/officeDocument";
const char shared_strings_type[] = "/sharedStrings";
const char styles_type[] = "/styles";
const char theme_type[] = "/theme";

// Where a package without relationships keeps its workbook part, and its
// theme part.
const char default_workbook_part[] = "xl/workbook.xml";
const char default_theme_part[] = "xl/theme/theme1.xml";

// One "<Relationship" element's attributes, as written.
struct relationship_element {
  text_span id;      // {nullptr, -1} where absent
  text_span type;
  text_span target;
  bool external;     // TargetMode="External"
};

// A relationships part's relationships that have a Target, in order.
struct relationship_list {
  relationship_element *items;
  int64_t count;
};

relationship_list read_relationships(part_buffer relationships);

// The same relationships with their order by Id, for lookups by Id.
struct relationship_index {
  relationship_list list;
  int64_t *order;  // positions in list, by Id
};

relationship_index index_relationships(part_buffer relationships);
const relationship_element *find_indexed_relationship(const relationship_index *index, text_span rid);
bool ends_with(text_span text, const char *suffix);
bool span_equals(text_span text, const char *literal);
void relationship_tag(part_buffer relationships, prefixed_tag *tag);
const char *next_relationship(const char *p, const char *end, const prefixed_tag *tag, relationship_element *out);
void read_workbook_names(part_buffer workbook, workbook_names *out);
int64_t count_sheets(part_buffer workbook, const workbook_names *names);
const char *next_sheet(const char *position, const char *end, const workbook_names *names, sheet_element *out);
int find_relationship(part_buffer relationships, const char *id, const char *type, text_span *target,
                      text_span *found_type = nullptr);
void read_sheet_list(const xlsx_package *package, const workbook_names *names, workbook_model *model);
int32_t sheet_kind_of(const relationship_index *relationships, bool have_part, text_span rid);
int resolve_part_name(const char *source_part, text_span target, char *out);
void relationships_part_name(const char *source_part, char *out);
// The most a part held whole may claim: the workbook, its relationships and
// its styles are a few megabytes even in very large workbooks.
const uint64_t whole_part_limit = uint64_t{256} << 20;

int extract_markup_part(xlsx_package *package, const char *name, part_buffer *out);
int extract_workbook_part(xlsx_package *package);
bool named_workbook_part(xlsx_package *package, char *named);
int extract_workbook_relationships(xlsx_package *package);
void resolve_sheet_path(part_buffer relationships, const char *workbook_path, const char *relationship_id,
                        int64_t ordinal, char *part_path);
void sheet_part_name(const xlsx_package *package, const relationship_index *index, text_span rid, int64_t ordinal,
                     char *part);

}  // namespace

#endif
