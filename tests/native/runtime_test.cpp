#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

void free_arena() {
  while (scratch_arena != nullptr) {
    arena_block *older = scratch_arena->next;
    std::free(scratch_arena);
    scratch_arena = older;
  }
}

std::vector<uint64_t> block_capacities() {
  std::vector<uint64_t> out;
  for (arena_block *b = scratch_arena; b != nullptr; b = b->next) out.push_back(b->capacity);
  return out;
}

const uint64_t MiB = 1048576;

TEST(Arena, RoundsRequestsAndGrowsByDoubling) {
  free_arena();
  char *a = static_cast<char *>(arena_alloc(100));
  EXPECT_EQ(block_capacities(), std::vector<uint64_t>{MiB});
  char *b = static_cast<char *>(arena_alloc(17));
  EXPECT_EQ(b - a, 112);  // 100 rounds to 112
  char *c = static_cast<char *>(arena_alloc(0));
  EXPECT_EQ(c - b, 32);   // 17 rounds to 32; a zero request takes nothing
  EXPECT_EQ(static_cast<char *>(arena_alloc(16)), c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);

  arena_alloc(MiB);  // does not fit the first block: twice the newest
  EXPECT_EQ(block_capacities(), (std::vector<uint64_t>{2 * MiB, MiB}));
  arena_alloc(5 * MiB + 1);  // larger than the newest: exactly the rounded request
  EXPECT_EQ(block_capacities()[0], 5 * MiB + 16);
  arena_alloc(100);  // an older block with room serves first fit
  EXPECT_EQ(block_capacities().size(), 3u);
  free_arena();
}

TEST(Arena, TrimKeepsNewestBlocksWithinTheBound) {
  free_arena();
  // Blocks of 1, 2, 4 and 8 MiB: all kept and emptied.
  for (uint64_t size = MiB; size <= 8 * MiB; size *= 2) arena_alloc(size);
  arena_trim();
  EXPECT_EQ(block_capacities(), (std::vector<uint64_t>{8 * MiB, 4 * MiB, 2 * MiB, MiB}));
  for (arena_block *b = scratch_arena; b != nullptr; b = b->next) EXPECT_EQ(b->used, 0u);

  // Blocks up to 512 MiB (never touched, so never committed): the newest
  // alone exceeds 256 MiB, so everything goes.
  for (uint64_t size = 16 * MiB; size <= 512 * MiB; size *= 2) arena_alloc(size);
  arena_trim();
  EXPECT_EQ(scratch_arena, nullptr);

  // 200 MiB then 201 MiB: the newest alone fits the bound, both do not.
  arena_alloc(200 * MiB);
  arena_alloc(201 * MiB);
  arena_trim();
  EXPECT_EQ(block_capacities(), std::vector<uint64_t>{201 * MiB});
  free_arena();
}

TEST(Arena, ImpossibleSizesAreRefusedNotWrapped) {
  free_arena();
  for (uint64_t size : {UINT64_MAX, UINT64_MAX - 15, UINT64_MAX - 40, UINT64_MAX / 2 + 1}) {
    EXPECT_THROW(arena_alloc(size), std::bad_alloc) << size;
    EXPECT_EQ(arena_try_alloc(size), nullptr);
  }
  EXPECT_NE(arena_alloc(10), nullptr);
  free_arena();
}

struct env_case {
  const char *threads;  // QUON_THREADS, or null for unset
  const char *limit;    // _R_CHECK_LIMIT_CORES_, or null for unset
  uint64_t work;        // work size in bytes
  int expected;         // -1: the processor count, capped at 8
};

// The flags of the mapping that holds p, as /proc/self/smaps lists them
// ("rd wr mr mw me ac ..."; "hg" where it was advised for huge pages),
// or "?" where the system does not say.
std::string mapping_flags(const void *p) {
  std::FILE *f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return "?";
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  char line[512];
  bool inside = false;
  std::string flags = "?";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2 && std::strchr(line, ':') != nullptr &&
        std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = at >= start && at < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(f);
  return flags;
}

// Whether the middle of `size` bytes at p is advised (advice given to a
// block's whole pages leaves its first page out).
bool advised(const void *p, uint64_t size) {
  return mapping_flags(static_cast<const char *>(p) + size / 2).find(" hg") != std::string::npos;
}

// Huge pages only for blocks that are filled from end to end (result
// columns), which have mappings of their own. The arena's blocks and the
// pool's slabs are touched here and there, and come from malloc, whose
// heap around them would be marked as well: neither is advised, however
// large, and however many blocks malloc has handed out and taken back
// (glibc serves large blocks from its heap once it has seen some freed).
TEST(Pages, OnlyResultBlocksAreAdvisedForHugePages) {
  if (mapping_flags(&scratch_arena) == "?") GTEST_SKIP() << "no VmFlags in /proc/self/smaps";
  void *column = alloc_block(64 * MiB);
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(advised(column, 64 * MiB));
  free_block(column);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    free_arena();
    const void *block = arena_alloc(48 * MiB);
    EXPECT_FALSE(advised(block, 48 * MiB));
    memory_pool pool;
    pool_init(&pool);
    pool_cursor cursor = {&pool, nullptr, 0};
    const void *small = pool_alloc(&cursor, 100);  // the start of a slab
    const void *large = pool_alloc(&cursor, 24 * MiB);
    EXPECT_FALSE(advised(small, pool_slab_size));
    EXPECT_FALSE(advised(large, 24 * MiB));
    pool_release(&pool);
    pthread_mutex_destroy(&pool.lock);
  }
  free_arena();
}

TEST(WorkerCount, FollowsTheEnvironment) {
  const int processors = platform_processor_count();
  const int machine = processors > 8 ? 8 : processors;
  // A value that is no count means the default: one thread for small
  // parts, else one per processor up to 8.
  const env_case cases[] = {
      {"0", nullptr, 1, 1},           {"-3", nullptr, 1, 1},
      {"abc", nullptr, 1, 1},         {"200", nullptr, 1, 8},
      {"6", nullptr, 10, 6},          {"006", nullptr, 10, 6},
      {"9", nullptr, 10, 8},          {"12", "TRUE", 10, 2},
      {"7", "false", 10, 7},          {"7", "", 10, 7},
      {"1", "TRUE", 10, 1},           {"", nullptr, 4194303, 1},
      {nullptr, nullptr, 4194303, 1}, {nullptr, nullptr, 4194304, machine},
      {"abc", nullptr, 4194304, machine},  {"1e9", nullptr, 4194304, machine},
      {" 12x", nullptr, 4194304, machine}, {"", nullptr, 4194304, machine},
      {nullptr, "TRUE", 4194304, machine > 2 ? 2 : machine},
  };
  for (const env_case &c : cases) {
    set_environment("QUON_THREADS", c.threads);
    set_environment("_R_CHECK_LIMIT_CORES_", c.limit);
    EXPECT_EQ(worker_count(c.work), c.expected)
        << (c.threads ? c.threads : "unset") << " / " << (c.limit ? c.limit : "unset") << " / " << c.work;
  }
  set_environment("QUON_THREADS", nullptr);
  set_environment("_R_CHECK_LIMIT_CORES_", nullptr);
}

// What decides whether a read warns about QUON_THREADS.
TEST(WorkerCount, ClassifiesTheSetting) {
  const struct {
    const char *text;
    int setting;
    int count;
  } cases[] = {
      {nullptr, thread_unset, 0},       {"1", thread_count, 1},         {"8", thread_count, 8},
      {"0008", thread_count, 8},        {"9", thread_too_many, 8},      {"65", thread_too_many, 8},
      {"99999999999999999999999", thread_too_many, 8},                  {"", thread_invalid, 0},
      {"0", thread_invalid, 0},         {"000", thread_invalid, 0},     {"-2", thread_invalid, 0},
      {"+2", thread_invalid, 0},        {"abc", thread_invalid, 0},     {"1e9", thread_invalid, 0},
      {" 4", thread_invalid, 0},        {"4 ", thread_invalid, 0},      {"4.0", thread_invalid, 0}};
  for (const auto &c : cases) {
    int count = -1;
    EXPECT_EQ(read_thread_setting(c.text, &count), c.setting) << (c.text ? c.text : "unset");
    EXPECT_EQ(count, c.count) << (c.text ? c.text : "unset");
  }
}

void *count_to(void *arg) {
  int *n = static_cast<int *>(arg);
  for (int i = 0; i < 1000; i++) (*n)++;
  return nullptr;
}

TEST(Threads, JoinThreadsJoinsEveryHandleOnce) {
  pthread_t handles[3];
  int counters[3] = {0, 0, 0};
  thread_list list = {handles, 0, nullptr};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(pthread_create(&handles[i], nullptr, count_to, &counters[i]), 0);
    list.count++;
  }
  join_threads(&list, true);
  EXPECT_EQ(list.count, 0);
  join_threads(&list, false);  // a second call finds nothing left to join
  for (int c : counters) EXPECT_EQ(c, 1000);
}

// The progress line as the console shows it, for states of a read.
struct progress_case {
  const char *what;
  int32_t step;
  int32_t sheet, sheet_count;
  const char *name;
  uint64_t total, done;
  double seconds;
  int width;
  bool utf8;
  const char *line;
  int columns;
};

TEST(Progress, LineShowsTheStepTheSheetAndTheShareRead) {
  const progress_case cases[] = {
      {"opening", step_opening, 0, 0, nullptr, 0, 0, 0.4, 80, true, "| Opening workbook  0 s", 23},
      {"strings, a third read", step_strings, 0, 0, nullptr, 300, 100, 2.0, 80, true,
       "| Reading shared strings  [======>             ]  33%  2 s", 58},
      {"one sheet", step_sheet, 1, 1, "Data", 1000, 450, 3.9, 80, true,
       "| Reading 'Data'  [=========>          ]  45%  3 s", 50},
      {"several sheets", step_sheet, 2, 5, "Data", 1000, 450, 3.0, 80, true,
       "| Reading 'Data' (sheet 2 of 5)  [=========>          ]  45%  3 s", 65},
      {"more read than claimed", step_sheet, 1, 1, "Data", 10, 11, 1.0, 80, true,
       "| Reading 'Data'  [====================] 100%  1 s", 50},
      {"converting", step_converting, 3, 5, "Data", 1000, 1000, 75.0, 80, true,
       "| Converting 'Data' (sheet 3 of 5)  1 min 15 s", 46},
      {"narrow: the bar goes first", step_sheet, 2, 5, "Data", 1000, 450, 3.0, 50, true,
       "| Reading 'Data' (sheet 2 of 5)  45%  3 s", 41},
      {"narrower: the time goes before the name is cut below 8 columns", step_sheet, 2, 5, "Quarterly results 2024",
       1000, 450, 3.0, 45, true, "| Reading 'Quarterly ...' (sheet 2 of 5)  45%", 45},
      {"narrowest: then the place goes", step_sheet, 2, 5, "Quarterly results 2024", 1000, 450, 3.0, 30, true,
       "| Reading 'Quarterly ...'  45%", 30},
      {"controls show as '?'", step_sheet, 1, 1, "a\x1b[2Jb\r\x7f", 0, 0, 1.0, 80, true, "| Reading 'a?[2Jb?" "?'  1 s", 25},
      {"C1 controls, direction overrides and bad UTF-8 too", step_sheet, 1, 1,
       "x\xc2\x9b" "1m\xe2\x80\xae" "y\xff\xc3", 0, 0, 1.0, 80, true, "| Reading 'x?1m?y?" "?'  1 s", 25},
      {"UTF-8 names kept, wide ones counted twice", step_sheet, 1, 1, "Temp\xc3\xa9rature \xe6\x9d\xb1\xe4\xba\xac", 0,
       0, 1.0, 80, true, "| Reading 'Temp\xc3\xa9rature \xe6\x9d\xb1\xe4\xba\xac'  1 s", 33},
      {"a cut never splits a character", step_sheet, 1, 1,
       "\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4"
       "\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac",
       1000, 450, 1.0, 40, true,
       "| Reading '\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1...'  45%  1 s",
       39},
      {"single-byte session: Latin-1 kept, its controls not", step_sheet, 1, 1, "Caf\xe9\x9b", 0, 0, 1.0, 80, false,
       "| Reading 'Caf\xe9?'  1 s", 22},
  };
  for (const progress_case &c : cases) {
    read_progress p = {c.step, c.sheet, c.sheet_count, c.name, c.total, c.done};
    char line[512];
    const int columns = progress_line(&p, c.seconds, 0, c.width, c.utf8, line, sizeof line);
    EXPECT_STREQ(line, c.line) << c.what;
    EXPECT_EQ(columns, c.columns) << c.what;
    EXPECT_LE(columns, c.width) << c.what;
  }
}

TEST(Progress, LineStaysWithinItsBufferAndTheSpinnerTurns) {
  std::string name(600, 'n');
  read_progress p = {step_sheet, 1, 2, name.c_str(), 10, 5};
  char line[64];
  progress_line(&p, 1.0, 0, 1000, true, line, sizeof line);
  EXPECT_LT(std::strlen(line), sizeof line);
  std::string frames;
  for (int frame = 0; frame < 5; frame++) {
    progress_line(&p, 1.0, frame, 80, true, line, sizeof line);
    frames += line[0];
  }
  EXPECT_EQ(frames, "|/-\\|");
}

TEST(Progress, RecordFollowsTheCoresSteps) {
  progress_sheet(2, 3, "Data");
  progress_expect(200);
  progress_advance(50);
  progress_advance(50);
  EXPECT_EQ(reading_progress.done, 100u);
  EXPECT_EQ(reading_progress.step, step_sheet);
  progress_step(step_converting);
  EXPECT_EQ(reading_progress.total, 0u);  // a new step measures its own bytes
  EXPECT_STREQ(reading_progress.name, "Data");
  progress_reset();
  EXPECT_EQ(reading_progress.name, nullptr);
  EXPECT_EQ(reading_progress.step, step_idle);
}

// What a terminal would act on in a line: C0 controls and DEL anywhere;
// where the line is UTF-8, invalid sequences, C1 controls, line separators
// and direction overrides; elsewhere the bytes of Latin-1's C1 controls.
// Empty when the line is safe to print.
std::string unsafe_in_line(const std::string &line, bool utf8) {
  for (size_t i = 0; i < line.size();) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (b < 0x20 || b == 0x7F) return "control byte at " + std::to_string(i);
    if (b < 0x80 || !utf8) {
      if (b >= 0x80 && b < 0xA0) return "C1 byte at " + std::to_string(i);
      i++;
      continue;
    }
    const int n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > line.size()) return "bad lead byte at " + std::to_string(i);
    uint32_t c = b & (0x7F >> n);
    for (int k = 1; k < n; k++) {
      const unsigned char t = static_cast<unsigned char>(line[i + k]);
      if ((t & 0xC0) != 0x80) return "bad continuation at " + std::to_string(i);
      c = c << 6 | (t & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
      return "overlong or surrogate at " + std::to_string(i);
    if (c < 0xA0 || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      return "unsafe code point at " + std::to_string(i);
    i += static_cast<size_t>(n);
  }
  return "";
}

// Names made of random bytes, valid and broken UTF-8 and the characters a
// terminal acts on, at random widths: every line fits, and none carries
// anything a terminal would act on.
TEST(Progress, AnyNameGivesASafeLineThatFits) {
  const char *pieces[] = {"a", "Z", " ", "\x1b", "\r", "\n", "\x7f", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6",
                          "\xe2\x80\xa8", "\xc3\xa9", "\xe6\x9d\xb1", "\xf0\x9f\x98\x80", "\xf0\xa0\x80\x80",
                          "\xc3", "\xe6\x9d", "\xf0\x9f\x98", "\xff", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  const int piece_count = static_cast<int>(sizeof pieces / sizeof pieces[0]);
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 20000; round++) {
    std::string name;
    const int parts = static_cast<int>(next() % 40);
    for (int k = 0; k < parts; k++) {
      if (next() % 4 == 0) name += static_cast<char>(1 + next() % 255);
      else name += pieces[next() % piece_count];
    }
    const bool utf8 = next() % 2 == 0;
    const int width = static_cast<int>(next() % 200);
    const int steps[] = {step_opening, step_strings, step_sheet, step_converting};
    read_progress p = {steps[next() % 4], 2, static_cast<int32_t>(1 + next() % 300), name.c_str(), next() % 1000,
                       next() % 1200};
    char line[512];
    const int columns = progress_line(&p, static_cast<double>(next() % 5000), static_cast<int>(next() % 4), width, utf8,
                                      line, sizeof line);
    ASSERT_LE(columns, width < progress_min_width ? progress_min_width : width) << line;
    ASSERT_EQ(unsafe_in_line(line, utf8), "") << "name of " << name.size() << " bytes, utf8 " << utf8;
  }
}

// Files open by their UTF-8 names whatever the characters (on Windows
// through the wide-character call), and read at any offset without moving
// the position a later read of the whole file starts from.
TEST(PlatformFiles, OpenByUtf8NameAndReadAtOffsets) {
  const char *name = "build/platform-test-donn\xc3\xa9" "es-\xe6\x9d\xb1\xe4\xba\xac.bin";
  std::string bytes;
  for (int i = 0; i < 5000; i++) bytes.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(write_named_file(name, &bytes));
  int fd = -1;
  int64_t size = 0;
  int error = -1;
  ASSERT_EQ(platform_open_file(name, &fd, &size, &error), file_opened);
  EXPECT_EQ(size, 5000);
  char got[100];
  const int64_t offsets[] = {4990, 0, 1234};
  for (int64_t at : offsets) {
    const int64_t want = at + 100 > size ? size - at : 100;
    ASSERT_EQ(platform_read_at(fd, got, sizeof got, at), want) << at;
    EXPECT_EQ(std::string(got, static_cast<size_t>(want)), bytes.substr(static_cast<size_t>(at), static_cast<size_t>(want)));
  }
  EXPECT_EQ(platform_read_at(fd, got, sizeof got, size), 0);  // at the end
  platform_close_file(fd);
  EXPECT_TRUE(write_named_file(name, nullptr));

  EXPECT_EQ(platform_open_file(name, &fd, &size, &error), file_unreadable);
  EXPECT_EQ(error, ENOENT);
  // A folder is no workbook: Linux and macOS open it and see it is no
  // regular file, Windows refuses to open it.
  EXPECT_NE(platform_open_file("build", &fd, &size, &error), file_opened);
}

TEST(PlatformMemory, SaysWhatTheSystemHas) {
  EXPECT_GE(platform_processor_count(), 1);
  EXPECT_GT(platform_physical_memory(), 64.0 * 1024 * 1024);
  EXPECT_GE(platform_memory_limit(), 0.0);
  void *pages = platform_map_pages(platform_page_size * 3, true);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(static_cast<const char *>(pages)[platform_page_size * 3 - 1], 0);  // fresh pages are zero
  platform_unmap_pages(pages, platform_page_size * 3);
}

}  // namespace
