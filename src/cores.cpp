// The cores, every file of them: the runtime, the workbook model and the
// format-neutral columns, the compound-file container of legacy workbooks
// and encrypted packages, the decryption of those packages, the legacy .xls
// workbook stream, and the xlsx format.
// This is the one list: the package (quon.cpp), the native tests and the
// fuzz targets all compile it, and each supplies the host that the cores
// call (runtime/host.h).
#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "runtime/pool.cpp"
#include "model/workbook.cpp"
#include "columns/cell_text.cpp"
#include "columns/number.cpp"
#include "columns/column_store.cpp"
#include "columns/store_writer.cpp"
#include "columns/kernels.cpp"
#include "columns/typing.cpp"
#include "columns/extent.cpp"
#include "cfb/compound_file.cpp"
#include "crypto/encryption_info.cpp"
#include "crypto/decrypt.cpp"
#include "xls/globals.cpp"
#include "xls/sheet.cpp"
#include "xls/workbook.cpp"
#include "xlsx/package/inflate.cpp"
#include "xlsx/package/part_reader.cpp"
#include "xlsx/package/part_stream.cpp"
#include "xlsx/package/package_kind.cpp"
#include "xlsx/markup/scan.cpp"
#include "xlsx/markup/text.cpp"
#include "xlsx/sheet/row_parser.cpp"
#include "xlsx/sheet/sheet_part.cpp"
#include "xlsx/sheet/parse_whole.cpp"
#include "xlsx/sheet/parse_streamed.cpp"
#include "xlsx/sheet/parse_slices.cpp"
#include "xlsx/sheet/parse_sheet.cpp"
#include "xlsx/workbook/sheet_list.cpp"
#include "xlsx/workbook/styles.cpp"
#include "xlsx/workbook/metadata.cpp"
