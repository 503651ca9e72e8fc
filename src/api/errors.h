// How failures of the package reader are worded for the user.
#ifndef QUON_API_ERRORS_H
#define QUON_API_ERRORS_H

namespace {

[[noreturn]] void raise_open_failure(const char *path, int result, int error_number);
[[noreturn]] void raise_no_workbook(const char *path, const char *part);

}  // namespace

#endif
