// The library is one translation unit: every file is included here, so
// internal names stay in unnamed namespaces (nothing but the entry points is
// exported) and the compiler sees across subsystems when inlining. The
// cores come first; api/ is R's side of them, the only folder that includes
// R's headers.
#include "cores.cpp"
#include "api/host.cpp"
#include "api/r_text.cpp"
#include "api/errors.cpp"
#include "api/output.cpp"
#include "api/character_fill.cpp"
#include "api/deferred_strings.cpp"
#include "api/convert_cells.cpp"
#include "api/result.cpp"
#include "api/xlsx_format.cpp"
#include "api/xlsb_format.cpp"
#include "api/ods_format.cpp"
#include "api/xls_format.cpp"
#include "api/cell_formats.cpp"
#include "api/reader.cpp"
#include "api/pipeline.cpp"
#include "api/cells.cpp"
#include "api/cells_output.cpp"
#include "api/entry.cpp"
