// What a ZIP package that holds no readable xlsx workbook is instead, so
// that the user is told what the file is rather than that it is damaged.
#ifndef QUON_XLSX_PACKAGE_PACKAGE_KIND_H
#define QUON_XLSX_PACKAGE_PACKAGE_KIND_H

#include "xlsx/package/part_reader.h"

namespace {

enum package_kind {
  package_unknown = 0,      // a ZIP archive of something else
  package_xlsb = 1,         // an Excel binary workbook: the workbook part is xl/workbook.bin
  package_ods = 2,          // an OpenDocument spreadsheet
  package_opendocument = 3, // another OpenDocument file (text, presentation, ...)
  package_docx = 4,         // a Word document
  package_pptx = 5,         // a PowerPoint presentation
};

bool is_binary_workbook_part(const char *part_name);
int identify_package(xlsx_package *package);
int misread_package_kind(xlsx_package *package, int workbook_result);
const char *package_kind_phrase(int kind);

}  // namespace

#endif
