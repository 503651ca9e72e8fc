// The built-in functions and macro commands that a formula's tokens call
// by number (formula/functions.cpp holds the tables).
#ifndef QUON_FORMULA_FUNCTIONS_H
#define QUON_FORMULA_FUNCTIONS_H

#include <cstdint>

namespace {

struct sheet_function {
  const char *name;  // as a formula's text writes it
  int32_t args;      // what a call by PtgFunc takes; -1 where the count varies
};

// Null where the number names no function.
const sheet_function *find_sheet_function(uint32_t number);
const char *find_macro_command(uint32_t number);
bool written_without_prefix(const char *name, int32_t n);

}  // namespace

#endif
