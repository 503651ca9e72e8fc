// The compound-file reader over images written here: versions 3 and 4,
// regular and mini streams, the DIFAT past the header, lookup by name in
// the root's sibling tree; and damaged images, each ending in the outcome
// that names its damage. Real .xls files are opened where the shared
// corpus is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const uint32_t end_chain = 0xFFFFFFFE;
const uint32_t free_sect = 0xFFFFFFFF;
const uint32_t fat_sect = 0xFFFFFFFD;
const uint32_t dif_sect = 0xFFFFFFFC;
const uint32_t no_entry = 0xFFFFFFFF;

struct test_object {
  std::string name;  // UTF-8 (Basic Multilingual Plane only)
  std::string data;
  int type;  // cfb_stream or cfb_storage
};

// Where the writer put things, for tests that damage them.
struct built_file {
  std::string image;
  uint32_t sector_size;
  std::vector<uint32_t> fat_sectors;    // in FAT order
  std::vector<uint32_t> difat_sectors;  // in chain order
  std::vector<uint32_t> dir_sectors;
  std::vector<uint32_t> starts;         // first sector (or mini sector) of each object, in object order
  uint32_t mini_fat_first;
  uint32_t mini_stream_first;
};

std::u16string utf16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c), i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)), i += 2;
    } else {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)), i += 3;
    }
  }
  return out;
}

void put16(std::string &image, size_t at, uint16_t v) {
  image[at] = static_cast<char>(v & 0xFF);
  image[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string &image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) image[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get32(const std::string &image, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(image[at + i]);
  return v;
}

// MS-CFB's order of names: shorter first, then by uppercase code unit.
bool name_less(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); i++) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return x < y;
  }
  return false;
}

// Links a sorted run of entries as a balanced tree; returns its top.
uint32_t link_tree(const std::vector<uint32_t> &sorted, size_t from, size_t to, std::vector<uint32_t> &left,
                   std::vector<uint32_t> &right) {
  if (from >= to) return no_entry;
  const size_t mid = (from + to) / 2;
  left[sorted[mid]] = link_tree(sorted, from, mid, left, right);
  right[sorted[mid]] = link_tree(sorted, mid + 1, to, left, right);
  return sorted[mid];
}

// Lays out a compound file: regular streams first, their sectors taken in
// turn so that chains jump about; then the mini stream, the mini FAT, the
// directory, and last the FAT and DIFAT sectors. The root's children form
// a balanced tree in MS-CFB's name order, or a chain of right siblings.
built_file write_compound(int version, const std::vector<test_object> &objects, bool chain_tree = false) {
  built_file b;
  const uint32_t ss = version == 3 ? 512 : 4096;
  b.sector_size = ss;
  const uint32_t per = ss / 4;
  std::vector<std::string> sectors;  // contents of each sector after the header
  std::vector<uint32_t> fat;
  auto new_sector = [&](const std::string &bytes) {
    sectors.push_back(bytes);
    sectors.back().resize(ss, '\0');
    fat.push_back(end_chain);
    return static_cast<uint32_t>(sectors.size() - 1);
  };
  b.starts.assign(objects.size(), end_chain);

  // Regular streams, a sector of each in turn.
  std::vector<uint32_t> last(objects.size(), end_chain);
  std::vector<size_t> offset(objects.size(), 0);
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < objects.size(); i++) {
      const test_object &o = objects[i];
      if (o.type != cfb_stream || o.data.size() < 4096 || offset[i] >= o.data.size()) continue;
      const uint32_t s = new_sector(o.data.substr(offset[i], ss));
      if (last[i] == end_chain) b.starts[i] = s; else fat[last[i]] = s;
      last[i] = s;
      offset[i] += ss;
      more = true;
    }
  }

  // Small streams in the mini stream, 64 bytes a mini sector.
  std::string mini;
  std::vector<uint32_t> mini_fat;
  for (size_t i = 0; i < objects.size(); i++) {
    const test_object &o = objects[i];
    if (o.type != cfb_stream || o.data.size() >= 4096 || o.data.empty()) continue;
    const uint32_t count = static_cast<uint32_t>((o.data.size() + 63) / 64);
    b.starts[i] = static_cast<uint32_t>(mini_fat.size());
    for (uint32_t k = 0; k < count; k++) {
      mini_fat.push_back(k + 1 < count ? static_cast<uint32_t>(mini_fat.size() + 1) : end_chain);
    }
    std::string padded = o.data;
    padded.resize(count * 64, '\0');
    mini += padded;
  }
  b.mini_stream_first = end_chain;
  for (size_t at = 0, prev = end_chain; at < mini.size(); at += ss) {
    const uint32_t s = new_sector(mini.substr(at, ss));
    if (prev == end_chain) b.mini_stream_first = s; else fat[prev] = s;
    prev = s;
  }
  b.mini_fat_first = end_chain;
  for (size_t at = 0, prev = end_chain; at < mini_fat.size(); at += per) {
    std::string bytes(ss, '\xFF');
    for (size_t k = at; k < mini_fat.size() && k < at + per; k++) put32(bytes, (k - at) * 4, mini_fat[k]);
    const uint32_t s = new_sector(bytes);
    if (prev == end_chain) b.mini_fat_first = s; else fat[prev] = s;
    prev = s;
  }

  // The directory: the root, then each object in order.
  const uint32_t entries = static_cast<uint32_t>(objects.size() + 1);
  std::vector<uint32_t> left(entries, no_entry), right(entries, no_entry);
  std::vector<uint32_t> sorted;
  for (uint32_t i = 1; i < entries; i++) sorted.push_back(i);
  std::sort(sorted.begin(), sorted.end(),
            [&](uint32_t x, uint32_t y) { return name_less(utf16(objects[x - 1].name), utf16(objects[y - 1].name)); });
  uint32_t top = no_entry;
  if (chain_tree) {
    for (size_t k = 0; k + 1 < sorted.size(); k++) right[sorted[k]] = sorted[k + 1];
    if (!sorted.empty()) top = sorted[0];
  } else {
    top = link_tree(sorted, 0, sorted.size(), left, right);
  }
  std::string directory;
  for (uint32_t i = 0; i < entries; i++) {
    std::string e(128, '\0');
    const std::u16string name = i == 0 ? u"Root Entry" : utf16(objects[i - 1].name);
    for (size_t k = 0; k < name.size(); k++) put16(e, 2 * k, static_cast<uint16_t>(name[k]));
    put16(e, 64, static_cast<uint16_t>(2 * (name.size() + 1)));
    e[66] = static_cast<char>(i == 0 ? cfb_root : objects[i - 1].type);
    e[67] = 1;  // black
    put32(e, 68, left[i]);
    put32(e, 72, right[i]);
    put32(e, 76, i == 0 ? top : no_entry);
    const uint32_t start = i == 0 ? b.mini_stream_first : b.starts[i - 1];
    const uint64_t size = i == 0 ? mini.size() : objects[i - 1].data.size();
    put32(e, 116, start);
    put32(e, 120, static_cast<uint32_t>(size));
    put32(e, 124, static_cast<uint32_t>(size >> 32));
    directory += e;
  }
  while (directory.size() % ss != 0) {
    std::string e(128, '\0');
    put32(e, 68, no_entry), put32(e, 72, no_entry), put32(e, 76, no_entry);
    directory += e;
  }
  for (size_t at = 0, prev = end_chain; at < directory.size(); at += ss) {
    const uint32_t s = new_sector(directory.substr(at, ss));
    if (prev == end_chain) b.dir_sectors.push_back(s); else fat[prev] = s, b.dir_sectors.push_back(s);
    prev = s;
  }

  // FAT and DIFAT sectors, as many as cover every sector including themselves.
  const uint32_t data_sectors = static_cast<uint32_t>(sectors.size());
  uint32_t fat_count = 1, difat_count = 0;
  for (;;) {
    difat_count = fat_count > 109 ? (fat_count - 109 + per - 2) / (per - 1) : 0;
    if (static_cast<uint64_t>(fat_count) * per >= data_sectors + fat_count + difat_count) break;
    fat_count++;
  }
  for (uint32_t k = 0; k < fat_count; k++) b.fat_sectors.push_back(new_sector("")), fat.back() = fat_sect;
  for (uint32_t k = 0; k < difat_count; k++) b.difat_sectors.push_back(new_sector("")), fat.back() = dif_sect;
  fat.resize(static_cast<size_t>(fat_count) * per, free_sect);
  for (uint32_t k = 0; k < fat_count; k++)
    for (uint32_t j = 0; j < per; j++) put32(sectors[b.fat_sectors[k]], 4 * j, fat[k * per + j]);
  for (uint32_t d = 0; d < difat_count; d++) {
    std::string &bytes = sectors[b.difat_sectors[d]];
    for (uint32_t j = 0; j + 1 < per; j++) {
      const uint32_t k = 109 + d * (per - 1) + j;
      put32(bytes, 4 * j, k < fat_count ? b.fat_sectors[k] : free_sect);
    }
    put32(bytes, 4 * (per - 1), d + 1 < difat_count ? b.difat_sectors[d + 1] : end_chain);
  }

  std::string header(ss, '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(&header[0], signature, 8);
  put16(header, 24, 0x3E);
  put16(header, 26, static_cast<uint16_t>(version));
  put16(header, 28, 0xFFFE);
  put16(header, 30, version == 3 ? 9 : 12);
  put16(header, 32, 6);
  put32(header, 40, version == 3 ? 0 : static_cast<uint32_t>(b.dir_sectors.size()));
  put32(header, 44, fat_count);
  put32(header, 48, b.dir_sectors[0]);
  put32(header, 56, 4096);
  put32(header, 60, b.mini_fat_first);
  put32(header, 64, static_cast<uint32_t>((mini_fat.size() + per - 1) / per));
  put32(header, 68, difat_count > 0 ? b.difat_sectors[0] : end_chain);
  put32(header, 72, difat_count);
  for (uint32_t k = 0; k < 109; k++) put32(header, 76 + 4 * k, k < fat_count ? b.fat_sectors[k] : free_sect);
  b.image = header;
  for (const std::string &s : sectors) b.image += s;
  return b;
}

size_t sector_at(const built_file &b, uint32_t sector) { return (static_cast<size_t>(sector) + 1) * b.sector_size; }

size_t fat_at(const built_file &b, uint32_t sector) {
  const uint32_t per = b.sector_size / 4;
  return sector_at(b, b.fat_sectors[sector / per]) + 4 * (sector % per);
}

size_t entry_at(const built_file &b, uint32_t index) {
  const uint32_t per = b.sector_size / 128;
  return sector_at(b, b.dir_sectors[index / per]) + 128 * (index % per);
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string read_named(compound_file *file, const char *name, int *outcome) {
  part_buffer out;
  *outcome = cfb_read_named_stream(file, name, &out);
  if (*outcome != cfb_done) return std::string();
  EXPECT_EQ(out.bytes[out.length], '\0');
  return std::string(out.bytes, static_cast<size_t>(out.length));
}

std::vector<test_object> workbook_objects() {
  return {
      {"Workbook", pattern(9000, 1), cfb_stream},              // regular, several sectors, the last partial
      {"\x05SummaryInformation", pattern(200, 2), cfb_stream},  // mini, four mini sectors
      {"Small", pattern(64, 3), cfb_stream},                  // mini, exactly one mini sector
      {"Empty", "", cfb_stream},
      {"_VBA_PROJECT_CUR", "", cfb_storage},
      {"Ctls", pattern(4096, 4), cfb_stream},  // exactly the cutoff: regular
      {"Tail", pattern(4095, 5), cfb_stream},  // one short of it: mini
  };
}

TEST(CompoundFile, ReadsRegularAndMiniStreamsInBothVersions) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    arena_trim();
    const std::vector<test_object> objects = workbook_objects();
    built_file b = write_compound(version, objects);
    compound_file file;
    ASSERT_EQ(cfb_open(&file, b.image.data(), static_cast<int64_t>(b.image.size())), cfb_done);
    EXPECT_EQ(file.major_version, version);
    EXPECT_EQ(file.sector_size, version == 3 ? 512u : 4096u);

    // The root's children, each once, with its type and size.
    ASSERT_EQ(file.child_count, static_cast<int32_t>(objects.size()));
    std::vector<std::string> listed;
    for (int32_t i = 0; i < file.child_count; i++) {
      const cfb_entry &e = file.entries[file.children[i]];
      const test_object &o = objects[file.children[i] - 1];
      EXPECT_EQ(std::string(e.name), o.name);
      EXPECT_EQ(e.type, o.type);
      EXPECT_EQ(e.size, static_cast<int64_t>(o.data.size()));
      listed.push_back(e.name);
    }
    std::vector<std::string> expected;
    for (const test_object &o : objects) expected.push_back(o.name);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    for (const test_object &o : objects) {
      if (o.type != cfb_stream) continue;
      SCOPED_TRACE(o.name);
      int outcome;
      EXPECT_EQ(read_named(&file, o.name.c_str(), &outcome), o.data);
      EXPECT_EQ(outcome, cfb_done);
    }
    // A storage is no stream; an absent name is absent.
    int outcome;
    read_named(&file, "_VBA_PROJECT_CUR", &outcome);
    EXPECT_EQ(outcome, cfb_absent);
    read_named(&file, "Book", &outcome);
    EXPECT_EQ(outcome, cfb_absent);
  }
}

TEST(CompoundFile, FindsNamesCaseInsensitivelyInAnyTreeShape) {
  std::vector<test_object> objects;
  for (int i = 0; i < 23; i++) objects.push_back({"Stream" + std::to_string(i * 7), pattern(10 + i, i), cfb_stream});
  objects.push_back({"Ärger", "latin", cfb_stream});
  objects.push_back({"Workbook", pattern(5000, 9), cfb_stream});
  for (bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "right-sibling chain" : "balanced tree");
    arena_trim();
    built_file b = write_compound(3, objects, chain);
    compound_file file;
    ASSERT_EQ(cfb_open(&file, b.image.data(), static_cast<int64_t>(b.image.size())), cfb_done);
    EXPECT_EQ(file.child_count, static_cast<int32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); i++) {
      int32_t index = -1;
      EXPECT_EQ(cfb_find_stream(&file, objects[i].name.c_str(), &index), cfb_done) << objects[i].name;
      EXPECT_EQ(index, static_cast<int32_t>(i + 1));
    }
    const struct {
      const char *name;
      int outcome;
      const char *data;
    } cases[] = {
        {"WORKBOOK", cfb_done, nullptr}, {"workbook", cfb_done, nullptr}, {"wOrKbOoK", cfb_done, nullptr},
        {"ärger", cfb_done, "latin"},    {"ÄRGER", cfb_done, "latin"},    {"arger", cfb_absent, nullptr},
        {"Workbook ", cfb_absent, nullptr}, {"Workboo", cfb_absent, nullptr}, {"", cfb_absent, nullptr},
        {"stream14", cfb_done, nullptr}, {"Stream15", cfb_absent, nullptr},
        {"\xC3", cfb_absent, nullptr},  // not UTF-8
        {"A name far longer than thirty-one units", cfb_absent, nullptr},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      int outcome;
      const std::string data = read_named(&file, c.name, &outcome);
      EXPECT_EQ(outcome, c.outcome);
      if (c.data != nullptr) {
        EXPECT_EQ(data, c.data);
      }
    }
  }
}

// 16 MB of version 3 sectors need more FAT sectors than the header's 109
// entries list: the rest come from two DIFAT sectors.
TEST(CompoundFile, FollowsTheDifatChainPastTheHeader) {
  arena_trim();
  const std::vector<test_object> objects = {{"Workbook", pattern(16 << 20, 7), cfb_stream},
                                            {"Small", "tiny", cfb_stream}};
  built_file b = write_compound(3, objects);
  ASSERT_EQ(b.difat_sectors.size(), 2u);
  compound_file file;
  ASSERT_EQ(cfb_open(&file, b.image.data(), static_cast<int64_t>(b.image.size())), cfb_done);
  int outcome;
  EXPECT_TRUE(read_named(&file, "Workbook", &outcome) == objects[0].data);
  EXPECT_EQ(outcome, cfb_done);
  EXPECT_EQ(read_named(&file, "Small", &outcome), "tiny");

  // A DIFAT chain that loops back on itself, or leaves the file.
  for (uint32_t next : {b.difat_sectors[0], static_cast<uint32_t>(b.image.size() / 512 + 5), free_sect}) {
    SCOPED_TRACE(next);
    std::string damaged = b.image;
    put32(damaged, sector_at(b, b.difat_sectors[0]) + 508, next);
    arena_trim();
    EXPECT_EQ(cfb_open(&file, damaged.data(), static_cast<int64_t>(damaged.size())), cfb_bad_fat);
  }
}

// Damaged files, each ending in the outcome that names the damage: at
// open, or when the named stream is read.
TEST(CompoundFile, DamagedFilesEndInTheirOutcome) {
  const std::vector<test_object> objects = {
      {"Workbook", pattern(3000 + 4096, 1), cfb_stream},  // 14 sectors in version 3
      {"Other", pattern(5000, 2), cfb_stream},
      {"Mini", pattern(300, 3), cfb_stream},
      {"Next", pattern(100, 4), cfb_stream},
  };
  const built_file base = write_compound(3, objects);
  const uint32_t wb = base.starts[0];
  const uint32_t wb_second = get32(base.image, fat_at(base, wb));
  const uint32_t past_end = static_cast<uint32_t>(base.image.size() / 512 + 3);
  struct damage {
    const char *what;
    std::function<void(std::string &)> change;
    const char *stream;  // read after open, or null: the outcome is open's
    int outcome;
  };
  const damage cases[] = {
      {"no damage", [](std::string &) {}, "Workbook", cfb_done},
      {"empty file", [](std::string &s) { s.clear(); }, nullptr, cfb_not_compound},
      {"seven bytes", [](std::string &s) { s.resize(7); }, nullptr, cfb_not_compound},
      {"bad signature", [](std::string &s) { s[3] = 'x'; }, nullptr, cfb_not_compound},
      {"a ZIP archive", [](std::string &s) { s.replace(0, 4, "PK\x03\x04"); }, nullptr, cfb_not_compound},
      {"header cut at 300 bytes", [](std::string &s) { s.resize(300); }, nullptr, cfb_truncated},
      {"big-endian byte order", [](std::string &s) { put16(s, 28, 0xFEFF); }, nullptr, cfb_bad_header},
      {"version 3 with 4096-byte sectors", [](std::string &s) { put16(s, 30, 12); }, nullptr, cfb_bad_header},
      {"version 5", [](std::string &s) { put16(s, 26, 5); }, nullptr, cfb_bad_header},
      {"mini sectors of 128 bytes", [](std::string &s) { put16(s, 32, 7); }, nullptr, cfb_bad_header},
      {"mini cutoff 2048", [](std::string &s) { put32(s, 56, 2048); }, nullptr, cfb_bad_header},
      {"no FAT sectors", [](std::string &s) { put32(s, 44, 0); }, nullptr, cfb_bad_fat},
      {"more FAT sectors than the file has", [](std::string &s) { put32(s, 44, 0x7FFFFFFF); }, nullptr, cfb_bad_fat},
      {"FAT sector past the end", [&](std::string &s) { put32(s, 76, past_end); }, nullptr, cfb_bad_fat},
      {"file cut inside its FAT", [](std::string &s) { s.resize(s.size() - 100); }, nullptr, cfb_bad_fat},
      {"directory past the end", [&](std::string &s) { put32(s, 48, past_end); }, nullptr, cfb_bad_directory},
      {"directory chain loops",
       [&](std::string &s) { put32(s, fat_at(base, base.dir_sectors[0]), base.dir_sectors[0]); }, nullptr,
       cfb_bad_directory},
      {"directory chain ends in a free sector",
       [&](std::string &s) { put32(s, fat_at(base, base.dir_sectors[0]), free_sect); }, nullptr, cfb_bad_directory},
      {"first entry is no root", [&](std::string &s) { s[entry_at(base, 0) + 66] = cfb_storage; }, nullptr,
       cfb_bad_directory},
      {"sibling loops to itself",
       [&](std::string &s) {
         const uint32_t top = get32(s, entry_at(base, 0) + 76);
         put32(s, entry_at(base, top) + 72, top);
       },
       nullptr, cfb_bad_directory},
      {"sibling loops to the root",
       [&](std::string &s) {
         const uint32_t top = get32(s, entry_at(base, 0) + 76);
         put32(s, entry_at(base, top) + 68, 0);
       },
       nullptr, cfb_bad_directory},
      {"two siblings share a child",
       [&](std::string &s) {
         const uint32_t top = get32(s, entry_at(base, 0) + 76);
         const uint32_t left = get32(s, entry_at(base, top) + 68);
         const uint32_t right = get32(s, entry_at(base, top) + 72);
         put32(s, entry_at(base, right) + 68, left);
       },
       nullptr, cfb_bad_directory},
      {"sibling past the directory",
       [&](std::string &s) {
         const uint32_t top = get32(s, entry_at(base, 0) + 76);
         put32(s, entry_at(base, top) + 72, 4000);
       },
       nullptr, cfb_bad_directory},
      {"sibling is an unused entry",
       [&](std::string &s) {
         const uint32_t top = get32(s, entry_at(base, 0) + 76);
         put32(s, entry_at(base, top) + 72, 7);
       },
       nullptr, cfb_bad_directory},
      {"FAT chain loops", [&](std::string &s) { put32(s, fat_at(base, wb_second), wb); }, "Workbook", cfb_bad_stream},
      {"FAT chain loops on one sector", [&](std::string &s) { put32(s, fat_at(base, wb), wb); }, "Workbook",
       cfb_bad_stream},
      {"start sector past the end", [&](std::string &s) { put32(s, entry_at(base, 1) + 116, past_end); }, "Workbook",
       cfb_bad_stream},
      {"chain sector past the end", [&](std::string &s) { put32(s, fat_at(base, wb_second), past_end); }, "Workbook",
       cfb_bad_stream},
      {"chain sector cut short by the end of the file",
       [&](std::string &s) {
         const uint32_t partial = static_cast<uint32_t>(s.size() / 512 - 1);
         s.append(256, 'x');
         put32(s, fat_at(base, partial), get32(s, fat_at(base, wb_second)));
         put32(s, fat_at(base, wb_second), partial);
       },
       "Workbook", cfb_bad_stream},
      {"chain ends before its size", [&](std::string &s) { put32(s, fat_at(base, wb_second), end_chain); },
       "Workbook", cfb_bad_stream},
      {"size larger than the file", [&](std::string &s) { put32(s, entry_at(base, 1) + 120, 0x7FFFFFFF); },
       "Workbook", cfb_bad_stream},
      {"the other stream is intact", [&](std::string &s) { put32(s, fat_at(base, wb_second), end_chain); }, "Other",
       cfb_done},
      {"mini chain loops",
       [&](std::string &s) {
         put32(s, sector_at(base, base.mini_fat_first) + 4 * (base.starts[2] + 1), base.starts[2]);
       },
       "Mini", cfb_bad_stream},
      {"mini sector past the mini FAT",
       [&](std::string &s) { put32(s, sector_at(base, base.mini_fat_first) + 4 * base.starts[2], 100000); }, "Mini",
       cfb_bad_stream},
      {"mini sector past the mini stream",
       [&](std::string &s) {
         put32(s, entry_at(base, 3) + 116, 100);
         put32(s, entry_at(base, 3) + 120, 60);
       },
       "Mini", cfb_bad_stream},
      {"mini FAT past the end", [&](std::string &s) { put32(s, 60, past_end); }, "Mini", cfb_bad_mini_fat},
      {"mini FAT chain loops",
       [&](std::string &s) { put32(s, fat_at(base, base.mini_fat_first), base.mini_fat_first); }, "Mini",
       cfb_bad_mini_fat},
      {"mini stream larger than the root's chain",
       [&](std::string &s) { put32(s, entry_at(base, 0) + 120, 2048); }, "Mini", cfb_bad_mini_stream},
      {"mini stream larger than the file",
       [&](std::string &s) { put32(s, entry_at(base, 0) + 120, 0x40000000); }, "Next", cfb_bad_mini_stream},
      {"mini damage leaves regular streams", [&](std::string &s) { put32(s, 60, past_end); }, "Other", cfb_done},
      // Version 3 counts only the low half of a size.
      {"high half of a version 3 size", [&](std::string &s) { put32(s, entry_at(base, 1) + 124, 0xDEADBEEF); },
       "Workbook", cfb_done},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.what);
    arena_trim();
    std::string image = base.image;
    c.change(image);
    compound_file file;
    const int opened = cfb_open(&file, image.data(), static_cast<int64_t>(image.size()));
    if (c.stream == nullptr) {
      EXPECT_EQ(opened, c.outcome) << cfb_outcome_text(opened);
      continue;
    }
    ASSERT_EQ(opened, cfb_done) << cfb_outcome_text(opened);
    part_buffer out;
    const int read = cfb_read_named_stream(&file, c.stream, &out);
    EXPECT_EQ(read, c.outcome) << cfb_outcome_text(read);
    if (read == cfb_done) {
      const size_t k = std::string(c.stream) == "Workbook" ? 0 : 1;
      EXPECT_TRUE(std::string(out.bytes, static_cast<size_t>(out.length)) == objects[k].data);
    } else {
      // A failed read gives back what it took: reading again holds no more.
      EXPECT_EQ(out.bytes, nullptr);
      const arena_mark before = arena_position();
      EXPECT_EQ(cfb_read_named_stream(&file, c.stream, &out), read);
      const arena_mark after = arena_position();
      EXPECT_TRUE(after.block == before.block && after.used == before.used);
    }
  }
}

// Makes `sector` the file's last by trading places with the sector there
// (a file of one FAT sector and no DIFAT, whose FAT is last): the bytes,
// the FAT entries and every reference to either are traded too.
void move_to_end(built_file &b, uint32_t sector) {
  const uint32_t ss = b.sector_size, per = ss / 4;
  ASSERT_EQ(b.fat_sectors.size(), 1u);
  ASSERT_TRUE(b.difat_sectors.empty());
  const uint32_t last = static_cast<uint32_t>(b.image.size() / ss - 2);
  ASSERT_EQ(b.fat_sectors[0], last);
  auto swap = [&](uint32_t n) { return n == sector ? last : n == last ? sector : n; };
  std::vector<uint32_t> fat(per);
  for (uint32_t j = 0; j < per; j++) fat[j] = get32(b.image, sector_at(b, last) + 4 * j);
  std::swap(fat[sector], fat[last]);
  for (uint32_t &next : fat) next = next < 0xFFFFFFFA ? swap(next) : next;
  const std::string moved = b.image.substr(sector_at(b, sector), ss);
  b.image.replace(sector_at(b, sector), ss, std::string(ss, '\0'));
  b.image.replace(sector_at(b, last), ss, moved);
  for (uint32_t j = 0; j < per; j++) put32(b.image, sector_at(b, sector) + 4 * j, fat[j]);
  b.fat_sectors[0] = sector;
  put32(b.image, 76, sector);
  for (uint32_t &d : b.dir_sectors) d = swap(d);
  put32(b.image, 48, b.dir_sectors[0]);
  if (b.mini_fat_first != end_chain) put32(b.image, 60, b.mini_fat_first = swap(b.mini_fat_first));
  // Entries that start in regular sectors: the root (the mini stream) and
  // the streams of the cutoff or more.
  for (uint32_t i = 0; i < b.dir_sectors.size() * (ss / 128); i++) {
    const size_t at = entry_at(b, i);
    if (b.image[at + 66] == cfb_unused) continue;
    const uint64_t size = get32(b.image, at + 120);
    if (i == 0 || size >= 4096) put32(b.image, at + 116, swap(get32(b.image, at + 116)));
  }
  if (b.mini_stream_first != end_chain) b.mini_stream_first = swap(b.mini_stream_first);
}

// A file whose last sector ends before its padding does (some writers
// leave it so) reads as long as each stream's own bytes are there, however
// the last sector is used: the mini stream's, the mini FAT's, or the
// directory's.
TEST(CompoundFile, ReadsALastSectorWithoutItsPadding) {
  const std::vector<test_object> objects = {
      {"Workbook", pattern(5000, 1), cfb_stream},
      {"Mini", pattern(200, 2), cfb_stream},   // mini sectors 0 to 3
      {"Tail", pattern(4000, 3), cfb_stream},  // mini sectors 4 to 66
      {"Small", pattern(10, 4), cfb_stream},   // mini sector 67: the mini stream's last bytes
      {"Empty", "", cfb_stream},
      {"Store", "", cfb_storage},  // seven entries: the directory's last sector holds one unused
  };
  // The mini stream's sectors, in chain order.
  const built_file base = write_compound(3, objects);
  std::vector<uint32_t> mini_stream = {base.mini_stream_first};
  while (get32(base.image, fat_at(base, mini_stream.back())) != end_chain)
    mini_stream.push_back(get32(base.image, fat_at(base, mini_stream.back())));
  ASSERT_EQ(mini_stream.size(), 9u);  // 68 mini sectors
  ASSERT_EQ(base.dir_sectors.size(), 2u);
  const struct {
    const char *what;
    uint32_t last;        // the sector moved to the end
    size_t kept;          // its bytes kept
    const char *damaged;  // the stream that can no longer be read, or null
    int outcome;          // its read's outcome, or open's where it is cfb_bad_directory
  } cases[] = {
      // Small's 10 bytes end the mini stream's used bytes at 4288 + 10,
      // 202 bytes into its ninth sector.
      {"mini stream: all of Small", mini_stream.back(), 4288 + 10 - 8 * 512, nullptr, cfb_done},
      {"mini stream: Small's last byte missing", mini_stream.back(), 4288 + 9 - 8 * 512, "Small", cfb_bad_stream},
      {"mini stream: its last sector is gone", mini_stream.back(), 0, "Mini", cfb_bad_mini_stream},
      // 68 mini FAT entries; the last (Small's end of chain) is not needed.
      {"mini FAT: every entry", base.mini_fat_first, 68 * 4, nullptr, cfb_done},
      {"mini FAT: all but the last entry", base.mini_fat_first, 67 * 4, nullptr, cfb_done},
      {"mini FAT: Tail's chain cut", base.mini_fat_first, 60 * 4, "Tail", cfb_bad_stream},
      {"directory: every entry in use", base.dir_sectors[1], 3 * 128, nullptr, cfb_done},
      {"directory: an entry in use cut short", base.dir_sectors[1], 3 * 128 - 1, "", cfb_bad_directory},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    arena_trim();
    built_file b = base;
    move_to_end(b, c.last);
    // An allocation of the file's size exactly, so that a read past its
    // end is one past the allocation (which a sanitizer sees).
    const std::vector<char> image(b.image.begin(), b.image.end() - b.sector_size + static_cast<std::ptrdiff_t>(c.kept));
    compound_file file;
    const int opened = cfb_open(&file, image.data(), static_cast<int64_t>(image.size()));
    if (c.outcome == cfb_bad_directory) {
      EXPECT_EQ(opened, cfb_bad_directory) << cfb_outcome_text(opened);
      continue;
    }
    ASSERT_EQ(opened, cfb_done) << cfb_outcome_text(opened);
    for (const test_object &o : objects) {
      if (o.type != cfb_stream) continue;
      SCOPED_TRACE(o.name);
      const bool damaged = c.damaged != nullptr && o.name == c.damaged;
      int outcome;
      const std::string data = read_named(&file, o.name.c_str(), &outcome);
      if (c.outcome == cfb_bad_mini_stream && !o.data.empty() && o.data.size() < 4096) {
        EXPECT_EQ(outcome, cfb_bad_mini_stream);
      } else if (damaged) {
        EXPECT_EQ(outcome, c.outcome) << cfb_outcome_text(outcome);
      } else {
        EXPECT_EQ(outcome, cfb_done) << cfb_outcome_text(outcome);
        EXPECT_TRUE(data == o.data);
      }
    }
  }
}

// A version 4 size uses all 64 bits: one past the file is damage there.
TEST(CompoundFile, Version4SizesUseTheHighHalf) {
  arena_trim();
  built_file b = write_compound(4, {{"Workbook", pattern(5000, 1), cfb_stream}});
  put32(b.image, entry_at(b, 1) + 124, 1);
  compound_file file;
  ASSERT_EQ(cfb_open(&file, b.image.data(), static_cast<int64_t>(b.image.size())), cfb_done);
  EXPECT_EQ(file.entries[1].size, (int64_t{1} << 32) + 5000);
  int outcome;
  read_named(&file, "Workbook", &outcome);
  EXPECT_EQ(outcome, cfb_bad_stream);
}

// Real workbooks from the shared corpus, where it is present: every
// compound file among them opens, and its workbook stream starts with a
// BIFF5/8 BOF record. The corpus's fuzzer-made files are damaged on
// purpose; of those only an outcome in range is asked.
TEST(CompoundFile, OpensRealWorkbooks) {
  const std::string folder = corpus_xls_folder;
  const std::vector<std::string> names = corpus_xls_files();
  if (names.empty()) GTEST_SKIP() << folder << " is absent";
  int opened = 0, with_workbook = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    const bool damaged = name.compare(0, 11, "clusterfuzz") == 0;
    const std::string image = slurp(folder + "/" + name);
    compound_file file;
    const int outcome = cfb_open(&file, image.data(), static_cast<int64_t>(image.size()));
    EXPECT_TRUE(outcome >= cfb_bad_stream && outcome <= cfb_done);
    if (outcome == cfb_not_compound) continue;  // older BIFF streams stored bare, and files of other kinds
    if (!damaged) {
      EXPECT_EQ(outcome, cfb_done) << cfb_outcome_text(outcome);
    }
    if (outcome != cfb_done) continue;
    opened++;
    part_buffer stream;
    int read = cfb_read_named_stream(&file, "Workbook", &stream);
    if (read == cfb_absent) read = cfb_read_named_stream(&file, "Book", &stream);
    EXPECT_TRUE(read >= cfb_bad_stream && read <= cfb_done);
    if (read == cfb_absent) continue;  // a compound file of another kind
    if (!damaged) {
      EXPECT_EQ(read, cfb_done) << cfb_outcome_text(read);
    }
    if (read != cfb_done) continue;
    with_workbook++;
    ASSERT_GE(stream.length, 4);
    if (damaged) continue;
    EXPECT_EQ(static_cast<unsigned char>(stream.bytes[0]), 0x09);
    EXPECT_EQ(static_cast<unsigned char>(stream.bytes[1]), 0x08);
  }
  EXPECT_GT(opened, 0);
  EXPECT_GT(with_workbook, 0);
  std::printf("compound files: %d opened, %d with a workbook stream, of %zu files\n", opened, with_workbook,
              names.size());
}

// Writes the fuzz target's seeds (small files of each shape) when asked,
// from the repository root: build/native/cfb_test
// --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(CompoundFile, DISABLED_WriteFuzzSeeds) {
  const struct {
    const char *name;
    int version;
    std::vector<test_object> objects;
    bool chain;
  } seeds[] = {
      {"v3-workbook-and-mini", 3,
       {{"Workbook", pattern(4200, 1), cfb_stream}, {"\x05SummaryInformation", pattern(180, 2), cfb_stream},
        {"_VBA_PROJECT_CUR", "", cfb_storage}, {"Empty", "", cfb_stream}},
       false},
      {"v3-sibling-chain", 3,
       {{"Book", pattern(100, 3), cfb_stream}, {"A", "a", cfb_stream}, {"BB", "bb", cfb_stream},
        {"CCC", pattern(70, 4), cfb_stream}, {"EncryptionInfo", pattern(200, 5), cfb_stream}},
       true},
      {"v3-regular-only", 3, {{"Workbook", pattern(5000, 6), cfb_stream}}, false},
      {"v4-encrypted-package", 4,
       {{"EncryptionInfo", pattern(250, 7), cfb_stream}, {"EncryptedPackage", pattern(4100, 8), cfb_stream},
        {"\x06" "DataSpaces", "", cfb_storage}},
       false},
  };
  const std::string folder = "tests/fuzz/seeds/cfb_fuzz";
  for (const auto &seed : seeds) {
    const built_file b = write_compound(seed.version, seed.objects, seed.chain);
    std::ofstream out(folder + "/" + seed.name + ".cfb", std::ios::binary);
    ASSERT_TRUE(out.good()) << folder;
    out.write(b.image.data(), static_cast<std::streamsize>(b.image.size()));
  }
}

}  // namespace
