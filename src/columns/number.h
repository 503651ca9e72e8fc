// Exact fast decimal parsing of cell value texts.
#ifndef QUON_COLUMNS_NUMBER_H
#define QUON_COLUMNS_NUMBER_H

#include <cstdint>

namespace {

int parse_decimal(const char *text, int32_t length, double *out);
bool is_decimal_text(const char *text, int32_t length);
int parse_number_text(const char *text, int32_t length, double *out);

}  // namespace

#endif
