// The functions a formula's tokens call by number: the sheet functions
// (PtgFunc and PtgFuncVar with fCeFunc clear, by their Ftab number) and the
// macro commands (PtgFuncVar with fCeFunc set, by their Cetab number), typed
// from MS-XLS 2.5.198.17 and 2.5.198.16, with the fixed argument counts of
// OpenOffice.org's "Excel File Format" notes (the built-in sheet functions' table).
// A number the table has no name for is a gap: a formula that calls it is
// not decoded. Functions added after this table (Excel 2010 and later) are
// stored as calls of a name ("_xlfn.XLOOKUP"), not by number.
#include "formula/functions.h"

#include <cstring>

namespace {

// Ftab, by number: the name as xlsx writes it, and the argument count a
// PtgFunc takes (-1: the count varies, and only a PtgFuncVar, which holds
// it, may call the function).
const sheet_function sheet_functions[] = {
    {"COUNT", -1},  // 0
    {"IF", -1},  // 1
    {"ISNA", 1},  // 2
    {"ISERROR", 1},  // 3
    {"SUM", -1},  // 4
    {"AVERAGE", -1},  // 5
    {"MIN", -1},  // 6
    {"MAX", -1},  // 7
    {"ROW", -1},  // 8
    {"COLUMN", -1},  // 9
    {"NA", 0},  // 10
    {"NPV", -1},  // 11
    {"STDEV", -1},  // 12
    {"DOLLAR", -1},  // 13
    {"FIXED", -1},  // 14
    {"SIN", 1},  // 15
    {"COS", 1},  // 16
    {"TAN", 1},  // 17
    {"ATAN", 1},  // 18
    {"PI", 0},  // 19
    {"SQRT", 1},  // 20
    {"EXP", 1},  // 21
    {"LN", 1},  // 22
    {"LOG10", 1},  // 23
    {"ABS", 1},  // 24
    {"INT", 1},  // 25
    {"SIGN", 1},  // 26
    {"ROUND", 2},  // 27
    {"LOOKUP", -1},  // 28
    {"INDEX", -1},  // 29
    {"REPT", 2},  // 30
    {"MID", 3},  // 31
    {"LEN", 1},  // 32
    {"VALUE", 1},  // 33
    {"TRUE", 0},  // 34
    {"FALSE", 0},  // 35
    {"AND", -1},  // 36
    {"OR", -1},  // 37
    {"NOT", 1},  // 38
    {"MOD", 2},  // 39
    {"DCOUNT", 3},  // 40
    {"DSUM", 3},  // 41
    {"DAVERAGE", 3},  // 42
    {"DMIN", 3},  // 43
    {"DMAX", 3},  // 44
    {"DSTDEV", 3},  // 45
    {"VAR", -1},  // 46
    {"DVAR", 3},  // 47
    {"TEXT", 2},  // 48
    {"LINEST", -1},  // 49
    {"TREND", -1},  // 50
    {"LOGEST", -1},  // 51
    {"GROWTH", -1},  // 52
    {"GOTO", 1},  // 53
    {"HALT", -1},  // 54
    {"RETURN", -1},  // 55
    {"PV", -1},  // 56
    {"FV", -1},  // 57
    {"NPER", -1},  // 58
    {"PMT", -1},  // 59
    {"RATE", -1},  // 60
    {"MIRR", 3},  // 61
    {"IRR", -1},  // 62
    {"RAND", 0},  // 63
    {"MATCH", -1},  // 64
    {"DATE", 3},  // 65
    {"TIME", 3},  // 66
    {"DAY", 1},  // 67
    {"MONTH", 1},  // 68
    {"YEAR", 1},  // 69
    {"WEEKDAY", -1},  // 70
    {"HOUR", 1},  // 71
    {"MINUTE", 1},  // 72
    {"SECOND", 1},  // 73
    {"NOW", 0},  // 74
    {"AREAS", 1},  // 75
    {"ROWS", 1},  // 76
    {"COLUMNS", 1},  // 77
    {"OFFSET", -1},  // 78
    {"ABSREF", 2},  // 79
    {"RELREF", 2},  // 80
    {"ARGUMENT", -1},  // 81
    {"SEARCH", -1},  // 82
    {"TRANSPOSE", 1},  // 83
    {"ERROR", -1},  // 84
    {"STEP", 0},  // 85
    {"TYPE", 1},  // 86
    {"ECHO", -1},  // 87
    {"SET.NAME", -1},  // 88
    {"CALLER", 0},  // 89
    {"DEREF", 1},  // 90
    {"WINDOWS", -1},  // 91
    {"SERIES", -1},  // 92
    {"DOCUMENTS", -1},  // 93
    {"ACTIVE.CELL", 0},  // 94
    {"SELECTION", 0},  // 95
    {"RESULT", -1},  // 96
    {"ATAN2", 2},  // 97
    {"ASIN", 1},  // 98
    {"ACOS", 1},  // 99
    {"CHOOSE", -1},  // 100
    {"HLOOKUP", -1},  // 101
    {"VLOOKUP", -1},  // 102
    {"LINKS", -1},  // 103
    {"INPUT", -1},  // 104
    {"ISREF", 1},  // 105
    {"GET.FORMULA", 1},  // 106
    {"GET.NAME", -1},  // 107
    {"SET.VALUE", 2},  // 108
    {"LOG", -1},  // 109
    {"EXEC", -1},  // 110
    {"CHAR", 1},  // 111
    {"LOWER", 1},  // 112
    {"UPPER", 1},  // 113
    {"PROPER", 1},  // 114
    {"LEFT", -1},  // 115
    {"RIGHT", -1},  // 116
    {"EXACT", 2},  // 117
    {"TRIM", 1},  // 118
    {"REPLACE", 4},  // 119
    {"SUBSTITUTE", -1},  // 120
    {"CODE", 1},  // 121
    {"NAMES", -1},  // 122
    {"DIRECTORY", -1},  // 123
    {"FIND", -1},  // 124
    {"CELL", -1},  // 125
    {"ISERR", 1},  // 126
    {"ISTEXT", 1},  // 127
    {"ISNUMBER", 1},  // 128
    {"ISBLANK", 1},  // 129
    {"T", 1},  // 130
    {"N", 1},  // 131
    {"FOPEN", -1},  // 132
    {"FCLOSE", 1},  // 133
    {"FSIZE", 1},  // 134
    {"FREADLN", 1},  // 135
    {"FREAD", 2},  // 136
    {"FWRITELN", 2},  // 137
    {"FWRITE", 2},  // 138
    {"FPOS", -1},  // 139
    {"DATEVALUE", 1},  // 140
    {"TIMEVALUE", 1},  // 141
    {"SLN", 3},  // 142
    {"SYD", 4},  // 143
    {"DDB", -1},  // 144
    {"GET.DEF", -1},  // 145
    {"REFTEXT", -1},  // 146
    {"TEXTREF", -1},  // 147
    {"INDIRECT", -1},  // 148
    {"REGISTER", -1},  // 149
    {"CALL", -1},  // 150
    {"ADD.BAR", -1},  // 151
    {"ADD.MENU", -1},  // 152
    {"ADD.COMMAND", -1},  // 153
    {"ENABLE.COMMAND", -1},  // 154
    {"CHECK.COMMAND", -1},  // 155
    {"RENAME.COMMAND", -1},  // 156
    {"SHOW.BAR", -1},  // 157
    {"DELETE.MENU", -1},  // 158
    {"DELETE.COMMAND", -1},  // 159
    {"GET.CHART.ITEM", -1},  // 160
    {"DIALOG.BOX", -1},  // 161
    {"CLEAN", 1},  // 162
    {"MDETERM", 1},  // 163
    {"MINVERSE", 1},  // 164
    {"MMULT", 2},  // 165
    {"FILES", -1},  // 166
    {"IPMT", -1},  // 167
    {"PPMT", -1},  // 168
    {"COUNTA", -1},  // 169
    {"CANCEL.KEY", -1},  // 170
    {"FOR", -1},  // 171
    {"WHILE", 1},  // 172
    {"BREAK", 0},  // 173
    {"NEXT", 0},  // 174
    {"INITIATE", 2},  // 175
    {"REQUEST", 2},  // 176
    {"POKE", 3},  // 177
    {"EXECUTE", 2},  // 178
    {"TERMINATE", 1},  // 179
    {"RESTART", -1},  // 180
    {"HELP", -1},  // 181
    {"GET.BAR", -1},  // 182
    {"PRODUCT", -1},  // 183
    {"FACT", 1},  // 184
    {"GET.CELL", -1},  // 185
    {"GET.WORKSPACE", 1},  // 186
    {"GET.WINDOW", -1},  // 187
    {"GET.DOCUMENT", -1},  // 188
    {"DPRODUCT", 3},  // 189
    {"ISNONTEXT", 1},  // 190
    {"GET.NOTE", -1},  // 191
    {"NOTE", -1},  // 192
    {"STDEVP", -1},  // 193
    {"VARP", -1},  // 194
    {"DSTDEVP", 3},  // 195
    {"DVARP", 3},  // 196
    {"TRUNC", -1},  // 197
    {"ISLOGICAL", 1},  // 198
    {"DCOUNTA", 3},  // 199
    {"DELETE.BAR", 1},  // 200
    {"UNREGISTER", 1},  // 201
    {nullptr, -1},  // 202
    {nullptr, -1},  // 203
    {"USDOLLAR", -1},  // 204
    {"FINDB", -1},  // 205
    {"SEARCHB", -1},  // 206
    {"REPLACEB", 4},  // 207
    {"LEFTB", -1},  // 208
    {"RIGHTB", -1},  // 209
    {"MIDB", 3},  // 210
    {"LENB", 1},  // 211
    {"ROUNDUP", 2},  // 212
    {"ROUNDDOWN", 2},  // 213
    {"ASC", 1},  // 214
    {"DBCS", 1},  // 215
    {"RANK", -1},  // 216
    {nullptr, -1},  // 217
    {nullptr, -1},  // 218
    {"ADDRESS", -1},  // 219
    {"DAYS360", -1},  // 220
    {"TODAY", 0},  // 221
    {"VDB", -1},  // 222
    {"ELSE", 0},  // 223
    {"ELSE.IF", 1},  // 224
    {"END.IF", 0},  // 225
    {"FOR.CELL", -1},  // 226
    {"MEDIAN", -1},  // 227
    {"SUMPRODUCT", -1},  // 228
    {"SINH", 1},  // 229
    {"COSH", 1},  // 230
    {"TANH", 1},  // 231
    {"ASINH", 1},  // 232
    {"ACOSH", 1},  // 233
    {"ATANH", 1},  // 234
    {"DGET", 3},  // 235
    {"CREATE.OBJECT", -1},  // 236
    {"VOLATILE", -1},  // 237
    {"LAST.ERROR", 0},  // 238
    {"CUSTOM.UNDO", -1},  // 239
    {"CUSTOM.REPEAT", -1},  // 240
    {"FORMULA.CONVERT", -1},  // 241
    {"GET.LINK.INFO", -1},  // 242
    {"TEXT.BOX", -1},  // 243
    {"INFO", 1},  // 244
    {"GROUP", 0},  // 245
    {"GET.OBJECT", -1},  // 246
    {"DB", -1},  // 247
    {"PAUSE", -1},  // 248
    {nullptr, -1},  // 249
    {nullptr, -1},  // 250
    {"RESUME", -1},  // 251
    {"FREQUENCY", 2},  // 252
    {"ADD.TOOLBAR", -1},  // 253
    {"DELETE.TOOLBAR", 1},  // 254
    {nullptr, -1},  // 255
    {"RESET.TOOLBAR", 1},  // 256
    {"EVALUATE", 1},  // 257
    {"GET.TOOLBAR", -1},  // 258
    {"GET.TOOL", -1},  // 259
    {"SPELLING.CHECK", -1},  // 260
    {"ERROR.TYPE", 1},  // 261
    {"APP.TITLE", -1},  // 262
    {"WINDOW.TITLE", -1},  // 263
    {"SAVE.TOOLBAR", -1},  // 264
    {"ENABLE.TOOL", 3},  // 265
    {"PRESS.TOOL", 3},  // 266
    {"REGISTER.ID", -1},  // 267
    {"GET.WORKBOOK", -1},  // 268
    {"AVEDEV", -1},  // 269
    {"BETADIST", -1},  // 270
    {"GAMMALN", 1},  // 271
    {"BETAINV", -1},  // 272
    {"BINOMDIST", 4},  // 273
    {"CHIDIST", 2},  // 274
    {"CHIINV", 2},  // 275
    {"COMBIN", 2},  // 276
    {"CONFIDENCE", 3},  // 277
    {"CRITBINOM", 3},  // 278
    {"EVEN", 1},  // 279
    {"EXPONDIST", 3},  // 280
    {"FDIST", 3},  // 281
    {"FINV", 3},  // 282
    {"FISHER", 1},  // 283
    {"FISHERINV", 1},  // 284
    {"FLOOR", 2},  // 285
    {"GAMMADIST", 4},  // 286
    {"GAMMAINV", 3},  // 287
    {"CEILING", 2},  // 288
    {"HYPGEOMDIST", 4},  // 289
    {"LOGNORMDIST", 3},  // 290
    {"LOGINV", 3},  // 291
    {"NEGBINOMDIST", 3},  // 292
    {"NORMDIST", 4},  // 293
    {"NORMSDIST", 1},  // 294
    {"NORMINV", 3},  // 295
    {"NORMSINV", 1},  // 296
    {"STANDARDIZE", 3},  // 297
    {"ODD", 1},  // 298
    {"PERMUT", 2},  // 299
    {"POISSON", 3},  // 300
    {"TDIST", 3},  // 301
    {"WEIBULL", 4},  // 302
    {"SUMXMY2", 2},  // 303
    {"SUMX2MY2", 2},  // 304
    {"SUMX2PY2", 2},  // 305
    {"CHITEST", 2},  // 306
    {"CORREL", 2},  // 307
    {"COVAR", 2},  // 308
    {"FORECAST", 3},  // 309
    {"FTEST", 2},  // 310
    {"INTERCEPT", 2},  // 311
    {"PEARSON", 2},  // 312
    {"RSQ", 2},  // 313
    {"STEYX", 2},  // 314
    {"SLOPE", 2},  // 315
    {"TTEST", 4},  // 316
    {"PROB", -1},  // 317
    {"DEVSQ", -1},  // 318
    {"GEOMEAN", -1},  // 319
    {"HARMEAN", -1},  // 320
    {"SUMSQ", -1},  // 321
    {"KURT", -1},  // 322
    {"SKEW", -1},  // 323
    {"ZTEST", -1},  // 324
    {"LARGE", 2},  // 325
    {"SMALL", 2},  // 326
    {"QUARTILE", 2},  // 327
    {"PERCENTILE", 2},  // 328
    {"PERCENTRANK", -1},  // 329
    {"MODE", -1},  // 330
    {"TRIMMEAN", 2},  // 331
    {"TINV", 2},  // 332
    {nullptr, -1},  // 333
    {"MOVIE.COMMAND", -1},  // 334
    {"GET.MOVIE", -1},  // 335
    {"CONCATENATE", -1},  // 336
    {"POWER", 2},  // 337
    {"PIVOT.ADD.DATA", -1},  // 338
    {"GET.PIVOT.TABLE", -1},  // 339
    {"GET.PIVOT.FIELD", -1},  // 340
    {"GET.PIVOT.ITEM", -1},  // 341
    {"RADIANS", 1},  // 342
    {"DEGREES", 1},  // 343
    {"SUBTOTAL", -1},  // 344
    {"SUMIF", -1},  // 345
    {"COUNTIF", 2},  // 346
    {"COUNTBLANK", 1},  // 347
    {"SCENARIO.GET", -1},  // 348
    {"OPTIONS.LISTS.GET", 1},  // 349
    {"ISPMT", 4},  // 350
    {"DATEDIF", 3},  // 351
    {"DATESTRING", 1},  // 352
    {"NUMBERSTRING", 2},  // 353
    {"ROMAN", -1},  // 354
    {"OPEN.DIALOG", -1},  // 355
    {"SAVE.DIALOG", -1},  // 356
    {"VIEW.GET", -1},  // 357
    {"GETPIVOTDATA", -1},  // 358
    {"HYPERLINK", -1},  // 359
    {"PHONETIC", 1},  // 360
    {"AVERAGEA", -1},  // 361
    {"MAXA", -1},  // 362
    {"MINA", -1},  // 363
    {"STDEVPA", -1},  // 364
    {"VARPA", -1},  // 365
    {"STDEVA", -1},  // 366
    {"VARA", -1},  // 367
    {"BAHTTEXT", 1},  // 368
    {"THAIDAYOFWEEK", 1},  // 369
    {"THAIDIGIT", 1},  // 370
    {"THAIMONTHOFYEAR", 1},  // 371
    {"THAINUMSOUND", 1},  // 372
    {"THAINUMSTRING", 1},  // 373
    {"THAISTRINGLENGTH", 1},  // 374
    {"ISTHAIDIGIT", 1},  // 375
    {"ROUNDBAHTDOWN", 1},  // 376
    {"ROUNDBAHTUP", 1},  // 377
    {"THAIYEAR", 1},  // 378
    {"RTD", -1},  // 379
    {"CUBEVALUE", -1},  // 380
    {"CUBEMEMBER", -1},  // 381
    {"CUBEMEMBERPROPERTY", -1},  // 382
    {"CUBERANKEDMEMBER", -1},  // 383
    {"HEX2BIN", -1},  // 384
    {"HEX2DEC", 1},  // 385
    {"HEX2OCT", -1},  // 386
    {"DEC2BIN", -1},  // 387
    {"DEC2HEX", -1},  // 388
    {"DEC2OCT", -1},  // 389
    {"OCT2BIN", -1},  // 390
    {"OCT2HEX", -1},  // 391
    {"OCT2DEC", 1},  // 392
    {"BIN2DEC", 1},  // 393
    {"BIN2OCT", -1},  // 394
    {"BIN2HEX", -1},  // 395
    {"IMSUB", 2},  // 396
    {"IMDIV", 2},  // 397
    {"IMPOWER", 2},  // 398
    {"IMABS", 1},  // 399
    {"IMSQRT", 1},  // 400
    {"IMLN", 1},  // 401
    {"IMLOG2", 1},  // 402
    {"IMLOG10", 1},  // 403
    {"IMSIN", 1},  // 404
    {"IMCOS", 1},  // 405
    {"IMEXP", 1},  // 406
    {"IMARGUMENT", 1},  // 407
    {"IMCONJUGATE", 1},  // 408
    {"IMAGINARY", 1},  // 409
    {"IMREAL", 1},  // 410
    {"COMPLEX", -1},  // 411
    {"IMSUM", -1},  // 412
    {"IMPRODUCT", -1},  // 413
    {"SERIESSUM", 4},  // 414
    {"FACTDOUBLE", 1},  // 415
    {"SQRTPI", 1},  // 416
    {"QUOTIENT", 2},  // 417
    {"DELTA", -1},  // 418
    {"GESTEP", -1},  // 419
    {"ISEVEN", 1},  // 420
    {"ISODD", 1},  // 421
    {"MROUND", 2},  // 422
    {"ERF", -1},  // 423
    {"ERFC", 1},  // 424
    {"BESSELJ", 2},  // 425
    {"BESSELK", 2},  // 426
    {"BESSELY", 2},  // 427
    {"BESSELI", 2},  // 428
    {"XIRR", -1},  // 429
    {"XNPV", 3},  // 430
    {"PRICEMAT", -1},  // 431
    {"YIELDMAT", -1},  // 432
    {"INTRATE", -1},  // 433
    {"RECEIVED", -1},  // 434
    {"DISC", -1},  // 435
    {"PRICEDISC", -1},  // 436
    {"YIELDDISC", -1},  // 437
    {"TBILLEQ", 3},  // 438
    {"TBILLPRICE", 3},  // 439
    {"TBILLYIELD", 3},  // 440
    {"PRICE", -1},  // 441
    {"YIELD", -1},  // 442
    {"DOLLARDE", 2},  // 443
    {"DOLLARFR", 2},  // 444
    {"NOMINAL", 2},  // 445
    {"EFFECT", 2},  // 446
    {"CUMPRINC", 6},  // 447
    {"CUMIPMT", 6},  // 448
    {"EDATE", 2},  // 449
    {"EOMONTH", 2},  // 450
    {"YEARFRAC", -1},  // 451
    {"COUPDAYBS", -1},  // 452
    {"COUPDAYS", -1},  // 453
    {"COUPDAYSNC", -1},  // 454
    {"COUPNCD", -1},  // 455
    {"COUPNUM", -1},  // 456
    {"COUPPCD", -1},  // 457
    {"DURATION", -1},  // 458
    {"MDURATION", -1},  // 459
    {"ODDLPRICE", -1},  // 460
    {"ODDLYIELD", -1},  // 461
    {"ODDFPRICE", -1},  // 462
    {"ODDFYIELD", -1},  // 463
    {"RANDBETWEEN", 2},  // 464
    {"WEEKNUM", -1},  // 465
    {"AMORDEGRC", -1},  // 466
    {"AMORLINC", -1},  // 467
    {"CONVERT", 3},  // 468
    {"ACCRINT", -1},  // 469
    {"ACCRINTM", -1},  // 470
    {"WORKDAY", -1},  // 471
    {"NETWORKDAYS", -1},  // 472
    {"GCD", -1},  // 473
    {"MULTINOMIAL", -1},  // 474
    {"LCM", -1},  // 475
    {"FVSCHEDULE", 2},  // 476
    {"CUBEKPIMEMBER", -1},  // 477
    {"CUBESET", -1},  // 478
    {"CUBESETCOUNT", 1},  // 479
    {"IFERROR", 2},  // 480
    {"COUNTIFS", -1},  // 481
    {"SUMIFS", -1},  // 482
    {"AVERAGEIF", -1},  // 483
    {"AVERAGEIFS", -1},  // 484
};

// Cetab, by number: the macro commands' names (every call of one holds its
// argument count).
const char *const macro_commands[] = {
    "BEEP",  // 0
    "OPEN",  // 1
    "OPEN.LINKS",  // 2
    "CLOSE.ALL",  // 3
    "SAVE",  // 4
    "SAVE.AS",  // 5
    "FILE.DELETE",  // 6
    "PAGE.SETUP",  // 7
    "PRINT",  // 8
    "PRINTER.SETUP",  // 9
    "QUIT",  // 10
    "NEW.WINDOW",  // 11
    "ARRANGE.ALL",  // 12
    "WINDOW.SIZE",  // 13
    "WINDOW.MOVE",  // 14
    "FULL",  // 15
    "CLOSE",  // 16
    "RUN",  // 17
    nullptr,  // 18
    nullptr,  // 19
    nullptr,  // 20
    nullptr,  // 21
    "SET.PRINT.AREA",  // 22
    "SET.PRINT.TITLES",  // 23
    "SET.PAGE.BREAK",  // 24
    "REMOVE.PAGE.BREAK",  // 25
    "FONT",  // 26
    "DISPLAY",  // 27
    "PROTECT.DOCUMENT",  // 28
    "PRECISION",  // 29
    "A1.R1C1",  // 30
    "CALCULATE.NOW",  // 31
    "CALCULATION",  // 32
    nullptr,  // 33
    "DATA.FIND",  // 34
    "EXTRACT",  // 35
    "DATA.DELETE",  // 36
    "SET.DATABASE",  // 37
    "SET.CRITERIA",  // 38
    "SORT",  // 39
    "DATA.SERIES",  // 40
    "TABLE",  // 41
    "FORMAT.NUMBER",  // 42
    "ALIGNMENT",  // 43
    "STYLE",  // 44
    "BORDER",  // 45
    "CELL.PROTECTION",  // 46
    "COLUMN.WIDTH",  // 47
    "UNDO",  // 48
    "CUT",  // 49
    "COPY",  // 50
    "PASTE",  // 51
    "CLEAR",  // 52
    "PASTE.SPECIAL",  // 53
    "EDIT.DELETE",  // 54
    "INSERT",  // 55
    "FILL.RIGHT",  // 56
    "FILL.DOWN",  // 57
    nullptr,  // 58
    nullptr,  // 59
    nullptr,  // 60
    "DEFINE.NAME",  // 61
    "CREATE.NAMES",  // 62
    "FORMULA.GOTO",  // 63
    "FORMULA.FIND",  // 64
    "SELECT.LAST.CELL",  // 65
    "SHOW.ACTIVE.CELL",  // 66
    "GALLERY.AREA",  // 67
    "GALLERY.BAR",  // 68
    "GALLERY.COLUMN",  // 69
    "GALLERY.LINE",  // 70
    "GALLERY.PIE",  // 71
    "GALLERY.SCATTER",  // 72
    "COMBINATION",  // 73
    "PREFERRED",  // 74
    "ADD.OVERLAY",  // 75
    "GRIDLINES",  // 76
    "SET.PREFERRED",  // 77
    "AXES",  // 78
    "LEGEND",  // 79
    "ATTACH.TEXT",  // 80
    "ADD.ARROW",  // 81
    "SELECT.CHART",  // 82
    "SELECT.PLOT.AREA",  // 83
    "PATTERNS",  // 84
    "MAIN.CHART",  // 85
    "OVERLAY",  // 86
    "SCALE",  // 87
    "FORMAT.LEGEND",  // 88
    "FORMAT.TEXT",  // 89
    "EDIT.REPEAT",  // 90
    "PARSE",  // 91
    "JUSTIFY",  // 92
    "HIDE",  // 93
    "UNHIDE",  // 94
    "WORKSPACE",  // 95
    "FORMULA",  // 96
    "FORMULA.FILL",  // 97
    "FORMULA.ARRAY",  // 98
    "DATA.FIND.NEXT",  // 99
    "DATA.FIND.PREV",  // 100
    "FORMULA.FIND.NEXT",  // 101
    "FORMULA.FIND.PREV",  // 102
    "ACTIVATE",  // 103
    "ACTIVATE.NEXT",  // 104
    "ACTIVATE.PREV",  // 105
    "UNLOCKED.NEXT",  // 106
    "UNLOCKED.PREV",  // 107
    "COPY.PICTURE",  // 108
    "SELECT",  // 109
    "DELETE.NAME",  // 110
    "DELETE.FORMAT",  // 111
    "VLINE",  // 112
    "HLINE",  // 113
    "VPAGE",  // 114
    "HPAGE",  // 115
    "VSCROLL",  // 116
    "HSCROLL",  // 117
    "ALERT",  // 118
    "NEW",  // 119
    "CANCEL.COPY",  // 120
    "SHOW.CLIPBOARD",  // 121
    "MESSAGE",  // 122
    nullptr,  // 123
    "PASTE.LINK",  // 124
    "APP.ACTIVATE",  // 125
    "DELETE.ARROW",  // 126
    "ROW.HEIGHT",  // 127
    "FORMAT.MOVE",  // 128
    "FORMAT.SIZE",  // 129
    "FORMULA.REPLACE",  // 130
    "SEND.KEYS",  // 131
    "SELECT.SPECIAL",  // 132
    "APPLY.NAMES",  // 133
    "REPLACE.FONT",  // 134
    "FREEZE.PANES",  // 135
    "SHOW.INFO",  // 136
    "SPLIT",  // 137
    "ON.WINDOW",  // 138
    "ON.DATA",  // 139
    "DISABLE.INPUT",  // 140
    nullptr,  // 141
    "OUTLINE",  // 142
    "LIST.NAMES",  // 143
    "FILE.CLOSE",  // 144
    "SAVE.WORKBOOK",  // 145
    "DATA.FORM",  // 146
    "COPY.CHART",  // 147
    "ON.TIME",  // 148
    "WAIT",  // 149
    "FORMAT.FONT",  // 150
    "FILL.UP",  // 151
    "FILL.LEFT",  // 152
    "DELETE.OVERLAY",  // 153
    nullptr,  // 154
    "SHORT.MENUS",  // 155
    nullptr,  // 156
    nullptr,  // 157
    nullptr,  // 158
    "SET.UPDATE.STATUS",  // 159
    nullptr,  // 160
    "COLOR.PALETTE",  // 161
    "DELETE.STYLE",  // 162
    "WINDOW.RESTORE",  // 163
    "WINDOW.MAXIMIZE",  // 164
    nullptr,  // 165
    "CHANGE.LINK",  // 166
    "CALCULATE.DOCUMENT",  // 167
    "ON.KEY",  // 168
    "APP.RESTORE",  // 169
    "APP.MOVE",  // 170
    "APP.SIZE",  // 171
    "APP.MINIMIZE",  // 172
    "APP.MAXIMIZE",  // 173
    "BRING.TO.FRONT",  // 174
    "SEND.TO.BACK",  // 175
    nullptr,  // 176
    nullptr,  // 177
    nullptr,  // 178
    nullptr,  // 179
    nullptr,  // 180
    nullptr,  // 181
    nullptr,  // 182
    nullptr,  // 183
    nullptr,  // 184
    "MAIN.CHART.TYPE",  // 185
    "OVERLAY.CHART.TYPE",  // 186
    "SELECT.END",  // 187
    "OPEN.MAIL",  // 188
    "SEND.MAIL",  // 189
    "STANDARD.FONT",  // 190
    "CONSOLIDATE",  // 191
    "SORT.SPECIAL",  // 192
    "GALLERY.3D.AREA",  // 193
    "GALLERY.3D.COLUMN",  // 194
    "GALLERY.3D.LINE",  // 195
    "GALLERY.3D.PIE",  // 196
    "VIEW.3D",  // 197
    "GOAL.SEEK",  // 198
    "WORKGROUP",  // 199
    "FILL.GROUP",  // 200
    "UPDATE.LINK",  // 201
    "PROMOTE",  // 202
    "DEMOTE",  // 203
    "SHOW.DETAIL",  // 204
    nullptr,  // 205
    "UNGROUP",  // 206
    "OBJECT.PROPERTIES",  // 207
    "SAVE.NEW.OBJECT",  // 208
    "SHARE",  // 209
    "SHARE.NAME",  // 210
    "DUPLICATE",  // 211
    "APPLY.STYLE",  // 212
    "ASSIGN.TO.OBJECT",  // 213
    "OBJECT.PROTECTION",  // 214
    "HIDE.OBJECT",  // 215
    "SET.EXTRACT",  // 216
    "CREATE.PUBLISHER",  // 217
    "SUBSCRIBE.TO",  // 218
    "ATTRIBUTES",  // 219
    "SHOW.TOOLBAR",  // 220
    nullptr,  // 221
    "PRINT.PREVIEW",  // 222
    "EDIT.COLOR",  // 223
    "SHOW.LEVELS",  // 224
    "FORMAT.MAIN",  // 225
    "FORMAT.OVERLAY",  // 226
    "ON.RECALC",  // 227
    "EDIT.SERIES",  // 228
    "DEFINE.STYLE",  // 229
    nullptr,  // 230
    nullptr,  // 231
    nullptr,  // 232
    nullptr,  // 233
    nullptr,  // 234
    nullptr,  // 235
    nullptr,  // 236
    nullptr,  // 237
    nullptr,  // 238
    nullptr,  // 239
    "LINE.PRINT",  // 240
    nullptr,  // 241
    nullptr,  // 242
    "ENTER.DATA",  // 243
    nullptr,  // 244
    nullptr,  // 245
    nullptr,  // 246
    nullptr,  // 247
    nullptr,  // 248
    "GALLERY.RADAR",  // 249
    "MERGE.STYLES",  // 250
    "EDITION.OPTIONS",  // 251
    "PASTE.PICTURE",  // 252
    "PASTE.PICTURE.LINK",  // 253
    "SPELLING",  // 254
    nullptr,  // 255
    "ZOOM",  // 256
    nullptr,  // 257
    nullptr,  // 258
    "INSERT.OBJECT",  // 259
    "WINDOW.MINIMIZE",  // 260
    nullptr,  // 261
    nullptr,  // 262
    nullptr,  // 263
    nullptr,  // 264
    "SOUND.NOTE",  // 265
    "SOUND.PLAY",  // 266
    "FORMAT.SHAPE",  // 267
    "EXTEND.POLYGON",  // 268
    "FORMAT.AUTO",  // 269
    nullptr,  // 270
    nullptr,  // 271
    "GALLERY.3D.BAR",  // 272
    "GALLERY.3D.SURFACE",  // 273
    "FILL.AUTO",  // 274
    nullptr,  // 275
    "CUSTOMIZE.TOOLBAR",  // 276
    "ADD.TOOL",  // 277
    "EDIT.OBJECT",  // 278
    "ON.DOUBLECLICK",  // 279
    "ON.ENTRY",  // 280
    "WORKBOOK.ADD",  // 281
    "WORKBOOK.MOVE",  // 282
    "WORKBOOK.COPY",  // 283
    "WORKBOOK.OPTIONS",  // 284
    "SAVE.WORKSPACE",  // 285
    nullptr,  // 286
    nullptr,  // 287
    "CHART.WIZARD",  // 288
    "DELETE.TOOL",  // 289
    "MOVE.TOOL",  // 290
    "WORKBOOK.SELECT",  // 291
    "WORKBOOK.ACTIVATE",  // 292
    "ASSIGN.TO.TOOL",  // 293
    nullptr,  // 294
    "COPY.TOOL",  // 295
    "RESET.TOOL",  // 296
    "CONSTRAIN.NUMERIC",  // 297
    "PASTE.TOOL",  // 298
    nullptr,  // 299
    nullptr,  // 300
    nullptr,  // 301
    "WORKBOOK.NEW",  // 302
    nullptr,  // 303
    nullptr,  // 304
    "SCENARIO.CELLS",  // 305
    "SCENARIO.DELETE",  // 306
    "SCENARIO.ADD",  // 307
    "SCENARIO.EDIT",  // 308
    "SCENARIO.SHOW",  // 309
    "SCENARIO.SHOW.NEXT",  // 310
    "SCENARIO.SUMMARY",  // 311
    "PIVOT.TABLE.WIZARD",  // 312
    "PIVOT.FIELD.PROPERTIES",  // 313
    "PIVOT.FIELD",  // 314
    "PIVOT.ITEM",  // 315
    "PIVOT.ADD.FIELDS",  // 316
    nullptr,  // 317
    "OPTIONS.CALCULATION",  // 318
    "OPTIONS.EDIT",  // 319
    "OPTIONS.VIEW",  // 320
    "ADDIN.MANAGER",  // 321
    "MENU.EDITOR",  // 322
    "ATTACH.TOOLBARS",  // 323
    "VBAACTIVATE",  // 324
    "OPTIONS.CHART",  // 325
    nullptr,  // 326
    nullptr,  // 327
    "VBA.INSERT.FILE",  // 328
    nullptr,  // 329
    "VBA.PROCEDURE.DEFINITION",  // 330
    nullptr,  // 331
    nullptr,  // 332
    nullptr,  // 333
    nullptr,  // 334
    nullptr,  // 335
    "ROUTING.SLIP",  // 336
    nullptr,  // 337
    "ROUTE.DOCUMENT",  // 338
    "MAIL.LOGON",  // 339
    nullptr,  // 340
    nullptr,  // 341
    "INSERT.PICTURE",  // 342
    "EDIT.TOOL",  // 343
    "GALLERY.DOUGHNUT",  // 344
    nullptr,  // 345
    nullptr,  // 346
    nullptr,  // 347
    nullptr,  // 348
    nullptr,  // 349
    "CHART.TREND",  // 350
    nullptr,  // 351
    "PIVOT.ITEM.PROPERTIES",  // 352
    nullptr,  // 353
    "WORKBOOK.INSERT",  // 354
    "OPTIONS.TRANSITION",  // 355
    "OPTIONS.GENERAL",  // 356
    nullptr,  // 357
    nullptr,  // 358
    nullptr,  // 359
    nullptr,  // 360
    nullptr,  // 361
    nullptr,  // 362
    nullptr,  // 363
    nullptr,  // 364
    nullptr,  // 365
    nullptr,  // 366
    nullptr,  // 367
    nullptr,  // 368
    nullptr,  // 369
    "FILTER.ADVANCED",  // 370
    nullptr,  // 371
    nullptr,  // 372
    "MAIL.ADD.MAILER",  // 373
    "MAIL.DELETE.MAILER",  // 374
    "MAIL.REPLY",  // 375
    "MAIL.REPLY.ALL",  // 376
    "MAIL.FORWARD",  // 377
    "MAIL.NEXT.LETTER",  // 378
    "DATA.LABEL",  // 379
    "INSERT.TITLE",  // 380
    "FONT.PROPERTIES",  // 381
    "MACRO.OPTIONS",  // 382
    "WORKBOOK.HIDE",  // 383
    "WORKBOOK.UNHIDE",  // 384
    "WORKBOOK.DELETE",  // 385
    "WORKBOOK.NAME",  // 386
    nullptr,  // 387
    "GALLERY.CUSTOM",  // 388
    nullptr,  // 389
    "ADD.CHART.AUTOFORMAT",  // 390
    "DELETE.CHART.AUTOFORMAT",  // 391
    "CHART.ADD.DATA",  // 392
    "AUTO.OUTLINE",  // 393
    "TAB.ORDER",  // 394
    "SHOW.DIALOG",  // 395
    "SELECT.ALL",  // 396
    "UNGROUP.SHEETS",  // 397
    "SUBTOTAL.CREATE",  // 398
    "SUBTOTAL.REMOVE",  // 399
    "RENAME.OBJECT",  // 400
    nullptr,  // 401
    nullptr,  // 402
    nullptr,  // 403
    nullptr,  // 404
    nullptr,  // 405
    nullptr,  // 406
    nullptr,  // 407
    nullptr,  // 408
    nullptr,  // 409
    nullptr,  // 410
    nullptr,  // 411
    "WORKBOOK.SCROLL",  // 412
    "WORKBOOK.NEXT",  // 413
    "WORKBOOK.PREV",  // 414
    "WORKBOOK.TAB.SPLIT",  // 415
    "FULL.SCREEN",  // 416
    "WORKBOOK.PROTECT",  // 417
    nullptr,  // 418
    nullptr,  // 419
    "SCROLLBAR.PROPERTIES",  // 420
    "PIVOT.SHOW.PAGES",  // 421
    "TEXT.TO.COLUMNS",  // 422
    "FORMAT.CHARTTYPE",  // 423
    "LINK.FORMAT",  // 424
    "TRACER.DISPLAY",  // 425
    nullptr,  // 426
    nullptr,  // 427
    nullptr,  // 428
    nullptr,  // 429
    "TRACER.NAVIGATE",  // 430
    "TRACER.CLEAR",  // 431
    "TRACER.ERROR",  // 432
    "PIVOT.FIELD.GROUP",  // 433
    "PIVOT.FIELD.UNGROUP",  // 434
    "CHECKBOX.PROPERTIES",  // 435
    "LABEL.PROPERTIES",  // 436
    "LISTBOX.PROPERTIES",  // 437
    "EDITBOX.PROPERTIES",  // 438
    "PIVOT.REFRESH",  // 439
    "LINK.COMBO",  // 440
    "OPEN.TEXT",  // 441
    "HIDE.DIALOG",  // 442
    "SET.DIALOG.FOCUS",  // 443
    "ENABLE.OBJECT",  // 444
    "PUSHBUTTON.PROPERTIES",  // 445
    "SET.DIALOG.DEFAULT",  // 446
    "FILTER",  // 447
    "FILTER.SHOW.ALL",  // 448
    "CLEAR.OUTLINE",  // 449
    "FUNCTION.WIZARD",  // 450
    "ADD.LIST.ITEM",  // 451
    "SET.LIST.ITEM",  // 452
    "REMOVE.LIST.ITEM",  // 453
    "SELECT.LIST.ITEM",  // 454
    "SET.CONTROL.VALUE",  // 455
    "SAVE.COPY.AS",  // 456
    nullptr,  // 457
    "OPTIONS.LISTS.ADD",  // 458
    "OPTIONS.LISTS.DELETE",  // 459
    "SERIES.AXES",  // 460
    "SERIES.X",  // 461
    "SERIES.Y",  // 462
    "ERRORBAR.X",  // 463
    "ERRORBAR.Y",  // 464
    "FORMAT.CHART",  // 465
    "SERIES.ORDER",  // 466
    "MAIL.LOGOFF",  // 467
    "CLEAR.ROUTING.SLIP",  // 468
    "APP.ACTIVATE.MICROSOFT",  // 469
    "MAIL.EDIT.MAILER",  // 470
    "ON.SHEET",  // 471
    "STANDARD.WIDTH",  // 472
    "SCENARIO.MERGE",  // 473
    "SUMMARY.INFO",  // 474
    "FIND.FILE",  // 475
    "ACTIVE.CELL.FONT",  // 476
    "ENABLE.TIPWIZARD",  // 477
    "VBA.MAKE.ADDIN",  // 478
    nullptr,  // 479
    "INSERTDATATABLE",  // 480
    "WORKGROUP.OPTIONS",  // 481
    "MAIL.SEND.MAILER",  // 482
    nullptr,  // 483
    nullptr,  // 484
    "AUTOCORRECT",  // 485
    nullptr,  // 486
    nullptr,  // 487
    nullptr,  // 488
    "POST.DOCUMENT",  // 489
    nullptr,  // 490
    "PICKLIST",  // 491
    nullptr,  // 492
    "VIEW.SHOW",  // 493
    "VIEW.DEFINE",  // 494
    "VIEW.DELETE",  // 495
    nullptr,  // 496
    nullptr,  // 497
    nullptr,  // 498
    nullptr,  // 499
    nullptr,  // 500
    nullptr,  // 501
    nullptr,  // 502
    nullptr,  // 503
    nullptr,  // 504
    nullptr,  // 505
    nullptr,  // 506
    nullptr,  // 507
    nullptr,  // 508
    "SHEET.BACKGROUND",  // 509
    "INSERT.MAP.OBJECT",  // 510
    "OPTIONS.MENONO",  // 511
    nullptr,  // 512
    nullptr,  // 513
    nullptr,  // 514
    nullptr,  // 515
    nullptr,  // 516
    "MSOCHECKS",  // 517
    "NORMAL",  // 518
    "LAYOUT",  // 519
    "RM.PRINT.AREA",  // 520
    "CLEAR.PRINT.AREA",  // 521
    "ADD.PRINT.AREA",  // 522
    "MOVE.BRK",  // 523
    nullptr,  // 524
    nullptr,  // 525
    nullptr,  // 526
    nullptr,  // 527
    nullptr,  // 528
    nullptr,  // 529
    nullptr,  // 530
    nullptr,  // 531
    nullptr,  // 532
    nullptr,  // 533
    nullptr,  // 534
    nullptr,  // 535
    nullptr,  // 536
    nullptr,  // 537
    nullptr,  // 538
    nullptr,  // 539
    nullptr,  // 540
    nullptr,  // 541
    nullptr,  // 542
    nullptr,  // 543
    nullptr,  // 544
    "HIDECURR.NOTE",  // 545
    "HIDEALL.NOTES",  // 546
    "DELETE.NOTE",  // 547
    "TRAVERSE.NOTES",  // 548
    "ACTIVATE.NOTES",  // 549
    nullptr,  // 550
    nullptr,  // 551
    nullptr,  // 552
    nullptr,  // 553
    nullptr,  // 554
    nullptr,  // 555
    nullptr,  // 556
    nullptr,  // 557
    nullptr,  // 558
    nullptr,  // 559
    nullptr,  // 560
    nullptr,  // 561
    nullptr,  // 562
    nullptr,  // 563
    nullptr,  // 564
    nullptr,  // 565
    nullptr,  // 566
    nullptr,  // 567
    nullptr,  // 568
    nullptr,  // 569
    nullptr,  // 570
    nullptr,  // 571
    nullptr,  // 572
    nullptr,  // 573
    nullptr,  // 574
    nullptr,  // 575
    nullptr,  // 576
    nullptr,  // 577
    nullptr,  // 578
    nullptr,  // 579
    nullptr,  // 580
    nullptr,  // 581
    nullptr,  // 582
    nullptr,  // 583
    nullptr,  // 584
    nullptr,  // 585
    nullptr,  // 586
    nullptr,  // 587
    nullptr,  // 588
    nullptr,  // 589
    nullptr,  // 590
    nullptr,  // 591
    nullptr,  // 592
    nullptr,  // 593
    nullptr,  // 594
    nullptr,  // 595
    nullptr,  // 596
    nullptr,  // 597
    nullptr,  // 598
    nullptr,  // 599
    nullptr,  // 600
    nullptr,  // 601
    nullptr,  // 602
    nullptr,  // 603
    nullptr,  // 604
    nullptr,  // 605
    nullptr,  // 606
    nullptr,  // 607
    nullptr,  // 608
    nullptr,  // 609
    nullptr,  // 610
    nullptr,  // 611
    nullptr,  // 612
    nullptr,  // 613
    nullptr,  // 614
    nullptr,  // 615
    nullptr,  // 616
    nullptr,  // 617
    nullptr,  // 618
    nullptr,  // 619
    "PROTECT.REVISIONS",  // 620
    "UNPROTECT.REVISIONS",  // 621
    nullptr,  // 622
    nullptr,  // 623
    nullptr,  // 624
    nullptr,  // 625
    nullptr,  // 626
    nullptr,  // 627
    nullptr,  // 628
    nullptr,  // 629
    nullptr,  // 630
    nullptr,  // 631
    nullptr,  // 632
    nullptr,  // 633
    nullptr,  // 634
    nullptr,  // 635
    nullptr,  // 636
    nullptr,  // 637
    nullptr,  // 638
    nullptr,  // 639
    nullptr,  // 640
    nullptr,  // 641
    nullptr,  // 642
    nullptr,  // 643
    nullptr,  // 644
    nullptr,  // 645
    nullptr,  // 646
    "OPTIONS.ME",  // 647
    nullptr,  // 648
    nullptr,  // 649
    nullptr,  // 650
    nullptr,  // 651
    nullptr,  // 652
    "WEB.PUBLISH",  // 653
    nullptr,  // 654
    nullptr,  // 655
    nullptr,  // 656
    nullptr,  // 657
    nullptr,  // 658
    nullptr,  // 659
    nullptr,  // 660
    nullptr,  // 661
    nullptr,  // 662
    nullptr,  // 663
    nullptr,  // 664
    nullptr,  // 665
    nullptr,  // 666
    "NEWWEBQUERY",  // 667
    nullptr,  // 668
    nullptr,  // 669
    nullptr,  // 670
    nullptr,  // 671
    nullptr,  // 672
    "PIVOT.TABLE.CHART",  // 673
    nullptr,  // 674
    nullptr,  // 675
    nullptr,  // 676
    nullptr,  // 677
    nullptr,  // 678
    nullptr,  // 679
    nullptr,  // 680
    nullptr,  // 681
    nullptr,  // 682
    nullptr,  // 683
    nullptr,  // 684
    nullptr,  // 685
    nullptr,  // 686
    nullptr,  // 687
    nullptr,  // 688
    nullptr,  // 689
    nullptr,  // 690
    nullptr,  // 691
    nullptr,  // 692
    nullptr,  // 693
    nullptr,  // 694
    nullptr,  // 695
    nullptr,  // 696
    nullptr,  // 697
    nullptr,  // 698
    nullptr,  // 699
    nullptr,  // 700
    nullptr,  // 701
    nullptr,  // 702
    nullptr,  // 703
    nullptr,  // 704
    nullptr,  // 705
    nullptr,  // 706
    nullptr,  // 707
    nullptr,  // 708
    nullptr,  // 709
    nullptr,  // 710
    nullptr,  // 711
    nullptr,  // 712
    nullptr,  // 713
    nullptr,  // 714
    nullptr,  // 715
    nullptr,  // 716
    nullptr,  // 717
    nullptr,  // 718
    nullptr,  // 719
    nullptr,  // 720
    nullptr,  // 721
    nullptr,  // 722
    nullptr,  // 723
    nullptr,  // 724
    nullptr,  // 725
    nullptr,  // 726
    nullptr,  // 727
    nullptr,  // 728
    nullptr,  // 729
    nullptr,  // 730
    nullptr,  // 731
    nullptr,  // 732
    nullptr,  // 733
    nullptr,  // 734
    nullptr,  // 735
    nullptr,  // 736
    nullptr,  // 737
    nullptr,  // 738
    nullptr,  // 739
    nullptr,  // 740
    nullptr,  // 741
    nullptr,  // 742
    nullptr,  // 743
    nullptr,  // 744
    nullptr,  // 745
    nullptr,  // 746
    nullptr,  // 747
    nullptr,  // 748
    nullptr,  // 749
    nullptr,  // 750
    nullptr,  // 751
    nullptr,  // 752
    "OPTIONS.SAVE",  // 753
    nullptr,  // 754
    "OPTIONS.SPELL",  // 755
    nullptr,  // 756
    nullptr,  // 757
    nullptr,  // 758
    nullptr,  // 759
    nullptr,  // 760
    nullptr,  // 761
    nullptr,  // 762
    nullptr,  // 763
    nullptr,  // 764
    nullptr,  // 765
    nullptr,  // 766
    nullptr,  // 767
    nullptr,  // 768
    nullptr,  // 769
    nullptr,  // 770
    nullptr,  // 771
    nullptr,  // 772
    nullptr,  // 773
    nullptr,  // 774
    nullptr,  // 775
    nullptr,  // 776
    nullptr,  // 777
    nullptr,  // 778
    nullptr,  // 779
    nullptr,  // 780
    nullptr,  // 781
    nullptr,  // 782
    nullptr,  // 783
    nullptr,  // 784
    nullptr,  // 785
    nullptr,  // 786
    nullptr,  // 787
    nullptr,  // 788
    nullptr,  // 789
    nullptr,  // 790
    nullptr,  // 791
    nullptr,  // 792
    nullptr,  // 793
    nullptr,  // 794
    nullptr,  // 795
    nullptr,  // 796
    nullptr,  // 797
    nullptr,  // 798
    nullptr,  // 799
    nullptr,  // 800
    nullptr,  // 801
    nullptr,  // 802
    nullptr,  // 803
    nullptr,  // 804
    nullptr,  // 805
    nullptr,  // 806
    nullptr,  // 807
    "HIDEALL.INKANNOTS",  // 808
};

// Whether a function that a binary workbook calls by a name with the
// "_xlfn." prefix is one xlsx writes without it: one of the table's (Excel
// 2007's own, which an .xls written by it calls by name: "_xlfn.COUNTIFS"),
// or one of ISO/IEC 29500's list (and ECMA-376's first CEILING), or the
// accessor of a data type's field. The corpus's .xlsx twins of .xls and
// .xlsb workbooks write them so.
bool written_without_prefix(const char *name, int32_t n) {
  static const char *const names[] = {"ECMA.CEILING", "ISO.CEILING", "NETWORKDAYS.INTL", "WORKDAY.INTL", "_FV"};
  const auto same = [name, n](const char *other) {
    return other != nullptr && static_cast<int32_t>(std::strlen(other)) == n &&
           std::memcmp(other, name, static_cast<size_t>(n)) == 0;
  };
  for (const char *bare : names)
    if (same(bare)) return true;
  for (const sheet_function &function : sheet_functions)
    if (same(function.name)) return true;
  return false;
}

const sheet_function *find_sheet_function(uint32_t number) {
  if (number >= sizeof sheet_functions / sizeof sheet_functions[0]) return nullptr;
  return sheet_functions[number].name != nullptr ? &sheet_functions[number] : nullptr;
}

const char *find_macro_command(uint32_t number) {
  return number < sizeof macro_commands / sizeof macro_commands[0] ? macro_commands[number] : nullptr;
}

}  // namespace
