/* The floor no reader can beat: the time to stream one part of a workbook
 * through the inflater quon uses (ISA-L) into one reused buffer, check its
 * CRC-32 and make one memchr pass over the bytes, as a streaming reader must
 * at least do. The part's compressed bytes are read once from disk, then
 * streamed several times.
 * Build: cc -O2 streaming-floor.c -o streaming-floor -lisal -lzip
 * Usage: streaming-floor WORKBOOK [PART] [RUNS]   (PART: xl/worksheets/sheet1.xml) */
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zip.h>

#define CHUNK (2u << 20) /* 2 MiB: stays in cache, as a streaming parser's chunks do */

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* One pass: inflate chunk by chunk, CRC and count the "<" of each chunk.
 * Returns the number of bytes, or -1 when the stream or its CRC is bad. */
static long long stream_once(const unsigned char *in, unsigned long long in_size, unsigned char *chunk,
                             unsigned expected_crc, long long *tags) {
  static struct inflate_state state;
  isal_inflate_init(&state);
  state.next_in = (unsigned char *)in;
  state.avail_in = (unsigned)in_size;
  unsigned crc = 0;
  long long total = 0;
  *tags = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    state.next_out = chunk;
    state.avail_out = CHUNK;
    if (isal_inflate(&state) != ISAL_DECOMP_OK) return -1;
    unsigned n = CHUNK - state.avail_out;
    if (n == 0 && state.block_state != ISAL_BLOCK_FINISH) return -1;
    crc = crc32_gzip_refl(crc, chunk, n);
    for (const unsigned char *p = chunk, *end = chunk + n; (p = memchr(p, '<', end - p)) != NULL; p++) (*tags)++;
    total += n;
  }
  return crc == expected_crc ? total : -1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s WORKBOOK [PART] [RUNS]\n", argv[0]);
    return 2;
  }
  const char *part = argc > 2 ? argv[2] : "xl/worksheets/sheet1.xml";
  int runs = argc > 3 ? atoi(argv[3]) : 5;
  if (runs < 1 || runs > 100) runs = 5;
  int error = 0;
  zip_t *zip = zip_open(argv[1], ZIP_RDONLY, &error);
  if (zip == NULL) return fprintf(stderr, "cannot open %s\n", argv[1]), 1;
  zip_int64_t index = zip_name_locate(zip, part, ZIP_FL_NOCASE);
  zip_stat_t st;
  if (index < 0 || zip_stat_index(zip, index, 0, &st) != 0) return fprintf(stderr, "no part %s\n", part), 1;
  if (st.comp_method != ZIP_CM_DEFLATE || st.comp_size >= (1ull << 32)) return fprintf(stderr, "unsupported part\n"), 1;
  unsigned char *in = malloc(st.comp_size), *chunk = malloc(CHUNK);
  zip_file_t *file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
  if (!in || !chunk || !file || zip_fread(file, in, st.comp_size) != (zip_int64_t)st.comp_size) return 1;
  zip_fclose(file);
  double times[100];
  long long tags = 0;
  for (int i = 0; i < runs; i++) {
    double t0 = now();
    if (stream_once(in, st.comp_size, chunk, st.crc, &tags) != (long long)st.size)
      return fprintf(stderr, "bad stream\n"), 1;
    times[i] = now() - t0;
  }
  qsort(times, runs, sizeof times[0], compare);
  printf("stream %s: %llu -> %llu bytes, %lld tags, median %.3f s (%d runs)\n", part,
         (unsigned long long)st.comp_size, (unsigned long long)st.size, tags, times[runs / 2], runs);
  zip_discard(zip);
  free(in);
  free(chunk);
  return 0;
}
