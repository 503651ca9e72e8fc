// The library is one translation unit: every subsystem file is included
// here, so internal names stay in unnamed namespaces (nothing but the entry
// points is exported) and the compiler sees across subsystems when inlining.
#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "package/crc32.cpp"
#include "package/part_reader.cpp"
#include "markup/scan.cpp"
#include "markup/text.cpp"
#include "markup/r_text.cpp"
#include "workbook/sheet_list.cpp"
#include "api/errors.cpp"
#include "api/pipeline.cpp"
#include "api/entry.cpp"
