#include "xlsx/package/package_kind.h"

#include <cstring>

#include "xlsx/markup/scan.h"

namespace {

// The binary workbook format keeps the workbook in xl/workbook.bin, named
// by the package's root relationship like an xlsx workbook part.
bool is_binary_workbook_part(const char *part_name) {
  const size_t n = std::strlen(part_name);
  if (n < 4) return false;
  const char *tail = part_name + n - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'b' && (tail[2] | 0x20) == 'i' && (tail[3] | 0x20) == 'n';
}

// OpenDocument packages start with a stored entry "mimetype" whose bytes
// are the media type (OpenDocument 1.2, part 3, 3.3). Only a small entry
// is read: the longest such type is well under 100 bytes.
int opendocument_kind(xlsx_package *package) {
  const int64_t size = claimed_part_size(package, "mimetype");
  if (size < 0 || size > 256) return package_unknown;
  part_buffer type = {nullptr, 0};
  if (extract_part(package, "mimetype", &type) != 1) return package_unknown;
  const char *prefix = "application/vnd.oasis.opendocument.";
  const size_t n = std::strlen(prefix);
  if (type.length < static_cast<int64_t>(n) || std::memcmp(type.bytes, prefix, n) != 0) return package_unknown;
  const char *kind = type.bytes + n;
  const int64_t rest = type.length - static_cast<int64_t>(n);
  if (rest >= 11 && std::memcmp(kind, "spreadsheet", 11) == 0) return package_ods;
  return package_opendocument;
}

// What the package is, from the entries its format requires.
int identify_package(xlsx_package *package) {
  if (is_binary_workbook_part(package->workbook_path) || claimed_part_size(package, "xl/workbook.bin") >= 0)
    return package_xlsb;
  const int opendocument = opendocument_kind(package);
  if (opendocument != package_unknown) return opendocument;
  if (claimed_part_size(package, "word/document.xml") >= 0) return package_docx;
  if (claimed_part_size(package, "ppt/presentation.xml") >= 0) return package_pptx;
  return package_unknown;
}

// After the workbook part was looked for (extract_part's result): what the
// package is when it is not an xlsx workbook, or package_unknown when it
// may be one (or nothing better can be said than that it has no workbook).
int misread_package_kind(xlsx_package *package, int workbook_result) {
  if (workbook_result == 1) {
    if (is_binary_workbook_part(package->workbook_path)) return package_xlsb;
    // The root relationship of a Word or PowerPoint package names its own
    // main part, which holds no workbook element.
    const part_buffer part = package->workbook;
    tag_prefix prefix;
    if (find_element_prefix(part.bytes, part.bytes + part.length, "workbook", &prefix) != nullptr) return package_unknown;
  }
  if (workbook_result >= 0) return identify_package(package);
  return package_unknown;
}

// How messages name each kind.
const char *package_kind_phrase(int kind) {
  switch (kind) {
    case package_xlsb: return "an Excel binary workbook (xlsb)";
    case package_ods: return "an OpenDocument spreadsheet (ods)";
    case package_opendocument: return "an OpenDocument file, not a spreadsheet";
    case package_docx: return "a Word document (docx)";
    case package_pptx: return "a PowerPoint presentation (pptx)";
    default: return nullptr;
  }
}

}  // namespace
