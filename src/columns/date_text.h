// Dates and times written as ISO 8601 text (an xlsx cell of type "d"),
// made into the serial numbers that date cells of every format hold.
#ifndef QUON_COLUMNS_DATE_TEXT_H
#define QUON_COLUMNS_DATE_TEXT_H

#include <cstdint>

namespace {

bool parse_date_text(const char *text, int32_t length, int date1904, double *serial);

}  // namespace

#endif
