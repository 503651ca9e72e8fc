// Text decoding: XML entity and character references,
// CDATA sections, the "_xHHHH_" escapes of cell text, and the "<t>" runs of
// string items. The byte work may run on any thread; decode_span's copy
// is made in the host's scratch memory, on the calling thread only.
#ifndef QUON_XLSX_MARKUP_TEXT_H
#define QUON_XLSX_MARKUP_TEXT_H

#include <cstdint>

#include "xlsx/markup/scan.h"
#include "quon.h"

namespace {

// A CDATA section's opening: the only markup that element text can hold.
const char cdata_open[] = "<![CDATA[";
const int cdata_open_length = sizeof cdata_open - 1;

int32_t decode_entities(const char *source, int32_t length, char *output);
int text_needs_decoding(const char *text, int32_t length);
int32_t decode_escapes(char *text, int32_t length);
int32_t decode_text(const char *source, int32_t length, char *output);
const char *find_end_tag(const char *p, const char *end, const tag_prefix *prefix, const char *name, int length);
const char *next_text_run(const char *position, const char *end, const tag_prefix *prefix, text_span *run);
text_span decode_span(text_span span);

}  // namespace

#endif
