// The R-free cores, every file of them, each after what it uses. This is
// the one list: the package (quon.cpp), the native tests and the fuzz
// targets all compile it, and each supplies the host the cores call
// (runtime/host.h).
#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "runtime/pool.cpp"
#include "package/inflate.cpp"
#include "package/part_reader.cpp"
#include "package/part_stream.cpp"
#include "package/package_kind.cpp"
#include "markup/scan.cpp"
#include "markup/text.cpp"
#include "markup/number.cpp"
#include "sheet/column_store.cpp"
#include "sheet/row_parser.cpp"
#include "sheet/parse_sheet.cpp"
#include "workbook/sheet_list.cpp"
#include "workbook/styles.cpp"
#include "workbook/metadata.cpp"
#include "columns/kernels.cpp"
#include "columns/typing.cpp"
