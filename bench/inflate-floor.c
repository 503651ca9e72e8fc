/* The floor no reader can beat: the time libdeflate alone needs to inflate
 * one part of a workbook (read once from disk, inflated several times).
 * Build: cc -O2 inflate-floor.c -o inflate-floor -ldeflate -lzip
 * Usage: inflate-floor WORKBOOK [PART] [RUNS]   (PART: xl/worksheets/sheet1.xml) */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zip.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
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
  char *in = malloc(st.comp_size), *out = malloc(st.size);
  zip_file_t *file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
  if (!in || !out || !file || zip_fread(file, in, st.comp_size) != (zip_int64_t)st.comp_size) return 1;
  zip_fclose(file);
  struct libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  double times[100];
  for (int i = 0; i < runs; i++) {
    size_t actual = 0;
    double t0 = now();
    if (libdeflate_deflate_decompress(d, in, st.comp_size, out, st.size, &actual) != LIBDEFLATE_SUCCESS) return 1;
    times[i] = now() - t0;
  }
  qsort(times, runs, sizeof times[0], compare);
  printf("inflate %s: %llu -> %llu bytes, median %.3f s (%d runs)\n", part, (unsigned long long)st.comp_size,
         (unsigned long long)st.size, times[runs / 2], runs);
  libdeflate_free_decompressor(d);
  zip_discard(zip);
  free(in);
  free(out);
  return 0;
}
