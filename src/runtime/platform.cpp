#include "runtime/platform.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if !defined(__GLIBC__)
const char *portable_find_bytes(const char *haystack, size_t n, const char *needle, size_t m) {
  if (m == 0) return haystack;
  const char *end = haystack + n;
  for (const char *p = haystack; static_cast<size_t>(end - p) >= m; p++) {
    p = static_cast<const char *>(std::memchr(p, needle[0], static_cast<size_t>(end - p) - m + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p + 1, needle + 1, m - 1) == 0) return p;
  }
  return nullptr;
}

const char *portable_find_last_byte(const char *p, int c, size_t n) {
  const char byte = static_cast<char>(c);
  while (n > 0)
    if (p[--n] == byte) return p + n;
  return nullptr;
}
#endif

const char *platform_find_bytes(const char *haystack, size_t n, const char *needle, size_t m) {
#if defined(__GLIBC__)
  return static_cast<const char *>(memmem(haystack, n, needle, m));
#else
  return portable_find_bytes(haystack, n, needle, m);
#endif
}

const char *platform_find_last_byte(const char *p, int c, size_t n) {
#if defined(__GLIBC__)
  return static_cast<const char *>(memrchr(p, c, n));
#else
  return portable_find_last_byte(p, c, n);
#endif
}

}  // namespace

// The one place that asks where the library runs. Windows, then the POSIX
// systems, Linux and macOS, which differ only in memory: Linux has huge
// pages and control groups, macOS says its memory through sysctl.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef NOGDI
#define NOGDI
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

void *platform_map_pages(uint64_t size, bool) {
  if (size == 0 || size != static_cast<uint64_t>(static_cast<SIZE_T>(size))) return nullptr;
  return VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_unmap_pages(void *pages, uint64_t) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

int platform_processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

double platform_physical_memory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<double>(status.ullTotalPhys);
}

// A job object (a container, a scheduler's limits) may cap the process's
// memory, or the job's as a whole.
double platform_memory_limit() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr)) return 0;
  const DWORD flags = info.BasicLimitInformation.LimitFlags;
  double limit = 0;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0 && info.ProcessMemoryLimit > 0)
    limit = static_cast<double>(info.ProcessMemoryLimit);
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0 && info.JobMemoryLimit > 0 &&
      (limit == 0 || static_cast<double>(info.JobMemoryLimit) < limit))
    limit = static_cast<double>(info.JobMemoryLimit);
  return limit;
}

// Windows names files in UTF-16: a name in UTF-8 holds any character, the
// session's code page only some.
int platform_open_file(const char *name, int *descriptor, int64_t *size, int *error) {
  *descriptor = -1;
  *size = 0;
  *error = 0;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length <= 0) {
    *error = ENOENT;
    return file_unreadable;
  }
  wchar_t *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
  if (wide == nullptr) {
    *error = ENOMEM;
    return file_unreadable;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, length);
  const int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  const int opened_errno = errno;
  std::free(wide);
  if (fd < 0) {
    *error = opened_errno;
    return file_unreadable;
  }
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) {
    *error = errno;
    _close(fd);
    return file_unreadable;
  }
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return file_not_regular;
  }
  *descriptor = fd;
  *size = static_cast<int64_t>(info.st_size);
  return file_opened;
}

// The C library has no pread here: the position is moved and put back,
// which is the same for a descriptor only one thread reads.
int64_t platform_read_at(int descriptor, void *buffer, uint64_t count, int64_t offset) {
  const int64_t was = _lseeki64(descriptor, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(descriptor, offset, SEEK_SET) < 0) return -1;
  const unsigned int want = count > (uint64_t{1} << 30) ? (1u << 30) : static_cast<unsigned int>(count);
  const int got = _read(descriptor, buffer, want);
  const int read_errno = errno;
  _lseeki64(descriptor, was, SEEK_SET);
  errno = read_errno;
  return got;
}

void platform_close_file(int descriptor) { _close(descriptor); }

// R 4.2 and later run in UTF-8 where Windows lets a program choose it
// (version 1903 on), by making it the process's code page; older R and
// older Windows run in the user's code page.
bool platform_text_is_utf8() { return GetACP() == CP_UTF8; }

// Windows holds every code page its own versions used, Macintosh ones
// among them; the converter is the code page's number itself.
void *platform_open_code_page(int32_t code_page) {
  if (code_page == 367) code_page = 20127;  // US-ASCII
  if (code_page <= 0 || !IsValidCodePage(static_cast<UINT>(code_page))) return nullptr;
  return reinterpret_cast<void *>(static_cast<uintptr_t>(code_page));
}

void platform_close_code_page(void *) {}

// Windows gives a byte that a single-byte code page leaves undefined a
// code point of the private use area, where iconv (and so quon elsewhere)
// gives U+FFFD; the Macintosh code pages map the Apple logo there, which is
// kept. A character that fails to convert (a lead byte cut off) is U+FFFD
// too.
bool undefined_mapping(UINT code_page, wchar_t unit) {
  return unit >= 0xE000 && unit <= 0xF8FF && !(code_page >= 10000 && code_page < 10100 && unit == 0xF8FF);
}

// n bytes at p as UTF-8 at `to` (room bytes there): the bytes written, or
// -1 where one of them does not convert.
int convert_bytes(UINT code_page, const uint8_t *p, int32_t n, wchar_t *wide, int capacity, char *to, int room) {
  const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(p), n, wide,
                                        capacity);
  if (units <= 0) return -1;
  for (int k = 0; k < units; k++)
    if (undefined_mapping(code_page, wide[k])) return -1;
  return WideCharToMultiByte(CP_UTF8, 0, wide, units, to, room, nullptr, nullptr);
}

int32_t platform_convert_code_page(void *converter, const uint8_t *p, int32_t count, char *out) {
  const UINT code_page = static_cast<UINT>(reinterpret_cast<uintptr_t>(converter));
  const int32_t piece = 1000;
  wchar_t wide[piece + 2];
  char *to = out;
  char *const limit = out + static_cast<int64_t>(count) * 3;
  for (int32_t i = 0; i < count;) {
    // Pieces end between characters: in a double-byte code page a lead
    // byte takes the byte after it.
    int32_t end = i;
    while (end < count && end - i < piece)
      end += IsDBCSLeadByteEx(code_page, p[end]) && end + 1 < count ? 2 : 1;
    const int written = convert_bytes(code_page, p + i, end - i, wide, piece + 2, to, static_cast<int>(limit - to));
    if (written >= 0) {
      to += written;
      i = end;
      continue;
    }
    // Character by character, to replace only what does not convert.
    while (i < end) {
      const int32_t width = IsDBCSLeadByteEx(code_page, p[i]) && i + 1 < end ? 2 : 1;
      const int one = convert_bytes(code_page, p + i, width, wide, piece + 2, to, static_cast<int>(limit - to));
      if (one >= 0) {
        to += one;
      } else {
        std::memcpy(to, "\xEF\xBF\xBD", 3);
        to += 3;
      }
      i += width;
    }
  }
  *to = '\0';
  return static_cast<int32_t>(to - out);
}

}  // namespace

#else  // POSIX: Linux and macOS

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace {

void *platform_map_pages(uint64_t size, bool dense) {
  if (size == 0 || size != static_cast<uint64_t>(static_cast<size_t>(size))) return nullptr;
  void *p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: a kernel without huge pages for this mapping serves
  // ordinary ones.
  if (dense) madvise(p, static_cast<size_t>(size), MADV_HUGEPAGE);
#else
  (void)dense;
#endif
  return p;
}

void platform_unmap_pages(void *pages, uint64_t size) {
  if (pages != nullptr) munmap(pages, static_cast<size_t>(size));
}

int platform_processor_count() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n <= 0 ? 1 : n > 1024 ? 1024 : static_cast<int>(n);
}

double platform_physical_memory() {
#if defined(__APPLE__)
  uint64_t bytes = 0;
  size_t length = sizeof bytes;
  if (sysctlbyname("hw.memsize", &bytes, &length, nullptr, 0) != 0) return 0;
  return static_cast<double>(bytes);
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<double>(pages) * static_cast<double>(page_size);
#else
  return 0;
#endif
}

#if defined(__linux__)
// A limit of the control group this process runs in, in bytes: version 2
// ("max" when none) or version 1 (a huge number when none); 0 when
// neither says.
double cgroup_memory_limit() {
  const char *files[] = {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"};
  for (const char *file : files) {
    FILE *f = std::fopen(file, "r");
    if (f == nullptr) continue;
    char text[64] = "";
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!read) continue;
    char *stop = nullptr;
    const double limit = std::strtod(text, &stop);
    if (stop != text && limit > 0) return limit;
  }
  return 0;
}
#endif

double platform_memory_limit() {
  double limit = 0;
#if defined(__linux__)
  limit = cgroup_memory_limit();
#endif
  // A limit on the address space (ulimit -v) bounds what can be allocated
  // too, libraries and stacks included.
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const double bound = static_cast<double>(space.rlim_cur);
    if (limit == 0 || bound < limit) limit = bound;
  }
  return limit;
}

int platform_open_file(const char *name, int *descriptor, int64_t *size, int *error) {
  *descriptor = -1;
  *size = 0;
  *error = 0;
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return file_unreadable;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = errno;
    close(fd);
    return file_unreadable;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return file_not_regular;
  }
  *descriptor = fd;
  *size = static_cast<int64_t>(info.st_size);
  return file_opened;
}

int64_t platform_read_at(int descriptor, void *buffer, uint64_t count, int64_t offset) {
  const size_t want = count > (uint64_t{1} << 30) ? (size_t{1} << 30) : static_cast<size_t>(count);
  for (;;) {
    const ssize_t got = pread(descriptor, buffer, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int64_t>(got);
  }
}

void platform_close_file(int descriptor) { close(descriptor); }

bool platform_text_is_utf8() {
  const char *set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// iconv's name of a Windows code page: CP and its number for nearly all;
// the Macintosh code pages have their own names.
void code_page_name(int32_t code_page, char *name, size_t size) {
  switch (code_page) {
    case 10000: std::snprintf(name, size, "MACINTOSH"); return;
    case 10006: std::snprintf(name, size, "MAC-GREEK"); return;
    case 10007: std::snprintf(name, size, "MAC-CYRILLIC"); return;
    case 10029: std::snprintf(name, size, "MAC-CENTRALEUROPE"); return;
    case 10079: std::snprintf(name, size, "MAC-IS"); return;
    case 10081: std::snprintf(name, size, "MAC-TURKISH"); return;
    case 367: std::snprintf(name, size, "ASCII"); return;
    default: std::snprintf(name, size, "CP%d", static_cast<int>(code_page)); return;
  }
}

void *platform_open_code_page(int32_t code_page) {
  char name[32];
  code_page_name(code_page, name, sizeof name);
  iconv_t handle = iconv_open("UTF-8", name);
  return handle == reinterpret_cast<iconv_t>(-1) ? nullptr : handle;
}

void platform_close_code_page(void *converter) {
  if (converter != nullptr) iconv_close(static_cast<iconv_t>(converter));
}

// Gives what the converter holds back: the converters of code pages with
// combining marks (Hebrew 1255, Vietnamese 1258) keep the last character
// until they see that no mark follows it, and give it only when told the
// text has ended. It came from bytes already read, each of which left 3
// bytes of room.
void flush_code_page(iconv_t handle, char **to, size_t *to_left) { iconv(handle, nullptr, nullptr, to, to_left); }

int32_t platform_convert_code_page(void *converter, const uint8_t *p, int32_t count, char *out) {
  iconv_t handle = static_cast<iconv_t>(converter);
  iconv(handle, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every string
  char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
  size_t in_left = static_cast<size_t>(count);
  char *to = out;
  size_t to_left = static_cast<size_t>(count) * 3;
  while (in_left > 0) {
    if (iconv(handle, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1)) break;
    // A byte the code page does not define, or a character cut off at the
    // end: U+FFFD for it, after the character held back before it, and on
    // with the next byte. Every byte that is skipped leaves 3 bytes of
    // room, enough for the replacement.
    if (errno != EILSEQ && errno != EINVAL) break;
    flush_code_page(handle, &to, &to_left);
    if (to_left < 3) break;
    std::memcpy(to, "\xEF\xBF\xBD", 3);
    to += 3;
    to_left -= 3;
    in++;
    in_left--;
  }
  flush_code_page(handle, &to, &to_left);
  *to = '\0';
  return static_cast<int32_t>(to - out);
}

}  // namespace

#endif
