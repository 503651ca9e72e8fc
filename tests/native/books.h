// The corpus's .xlsx and .xlsb packages as the native tests open them: the
// workbook-wide parts of either format read by its cores, as the read
// pipeline reads them, so that a test can go on to any sheet's part.
#ifndef QUON_TESTS_BOOKS_H
#define QUON_TESTS_BOOKS_H

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The corpus's .xlsb workbooks, where it is present.
const std::string corpus_xlsb_folder = corpus_path("xlsb");

std::vector<std::string> corpus_files(const char *suffix) {
  std::vector<std::string> names;
  DIR *dir = opendir(corpus_xlsb_folder.c_str());
  if (dir == nullptr) return names;
  const size_t n = std::strlen(suffix);
  for (dirent *d; (d = readdir(dir)) != nullptr;) {
    const std::string name = d->d_name;
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// An opened package and what its workbook-wide parts say, by either
// format's cores, as the read pipeline reads them.
struct opened_book {
  xlsx_package package;
  workbook_model model;
  int32_t strings;  // a strings_outcome
  int workbook;     // how reading the workbook part ended
  int styles;
};

bool open_book(const std::string &path, bool binary, opened_book *out) {
  std::memset(out, 0, sizeof *out);
  out->model.na.min_length = INT32_MAX;
  out->package.model = &out->model;
  if (open_package(&out->package, path.c_str()) != open_ok) return false;
  xlsx_package *package = &out->package;
  if (!binary) {
    if (extract_workbook_part(package) != 1) return false;
    extract_workbook_relationships(package);
    workbook_names names;
    read_workbook_names(package->workbook, &names);
    read_sheet_list(package, &names, &out->model);
    load_workbook_metadata(package);
    read_defined_names(package->workbook, &out->model);
    out->workbook = out->styles = 1;
    out->strings = package->shared_strings_outcome;
    return true;
  }
  // The workbook part by the package's relationship, held whole.
  part_buffer root = {nullptr, 0};
  text_span target;
  if (extract_markup_part(package, "_rels/.rels", &root) != 1 ||
      !find_relationship(root, nullptr, office_document_type, &target) ||
      !resolve_part_name("", target, package->workbook_path))
    return false;
  if (extract_xlsb_part(package, package->workbook_path, &package->workbook) != 1) return false;
  extract_workbook_relationships(package);
  out->workbook = read_xlsb_workbook(package->workbook, &out->model, true);
  // The sheets' kinds, from their relationships' types, as xlsx's list has them.
  const relationship_index index = index_relationships(package->relationships);
  for (int64_t i = 0; i < out->model.sheet_count; i++) {
    const relationship_element *r = find_indexed_relationship(&index, out->model.sheets[i].locator);
    if (r != nullptr && ends_with(r->type, "/worksheet")) out->model.sheets[i].kind = sheet_worksheet;
  }
  out->strings = load_xlsb_shared_strings(package, package->shared_strings_path);
  part_buffer styles = {nullptr, 0};
  out->styles = extract_xlsb_part(package, package->styles_path, &styles) == 1
                    ? read_xlsb_date_styles(styles, &out->model)
                    : xlsb_part_read;
  return true;
}

}  // namespace

#endif
