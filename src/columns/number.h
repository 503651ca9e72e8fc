// Exact fast decimal parsing of cell value texts, and the text a number
// shows as where a character column holds it.
#ifndef QUON_COLUMNS_NUMBER_H
#define QUON_COLUMNS_NUMBER_H

#include <cstdint>

namespace {

int parse_decimal(const char *text, int32_t length, double *out);
bool is_decimal_text(const char *text, int32_t length);
int parse_number_text(const char *text, int32_t length, double *out);

// Room number_text needs: "-2.2250738585072014e-308" and its NUL fit.
const int32_t number_text_room = 32;
int32_t number_text(double x, char *out);

}  // namespace

#endif
