// Native tests compile the cores straight into the test binary, without R,
// and host them here: an error the cores raise, an R error in the package,
// becomes a C++ exception, and so does running out of memory.
#ifndef QUON_TESTS_HARNESS_H
#define QUON_TESTS_HARNESS_H

#include <dirent.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cores.cpp"

namespace {

[[noreturn]] void arena_exhausted(uint64_t) { throw std::bad_alloc(); }

[[noreturn]] void host_error(const char *format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  throw std::runtime_error(message);
}

// Scratch memory lives as long as the arena's, which the tests trim.
void *host_scratch(size_t count, size_t size) { return arena_alloc(static_cast<uint64_t>(count) * size); }

void host_guard(void (*body)(void *), void *data, void (*cleanup)(void *, bool), void *cleanup_data) {
  try {
    body(data);
  } catch (...) {
    cleanup(cleanup_data, true);
    throw;
  }
  cleanup(cleanup_data, false);
}

// The polls for an interrupt so far, and the poll at which the user
// interrupts (0: never): that poll throws, as an interrupt unwinds the call
// in R. A test that interrupts sets both.
int64_t interrupt_polls = 0;
int64_t interrupt_at_poll = 0;

void host_check_interrupt() {
  if (++interrupt_polls == interrupt_at_poll) throw std::runtime_error("interrupted");
}
void host_show_progress() {}

void host_report(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

inline const char *end_of(const std::string &s) { return s.data() + s.size(); }

// Writes a file, or removes it (bytes null), by a UTF-8 name: Windows' C
// library takes such names only in their wide form.
inline bool write_named_file(const char *name, const std::string *bytes) {
#if defined(_WIN32)
  wchar_t wide[1024];
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 1024) <= 0) return false;
  if (bytes == nullptr) return _wremove(wide) == 0;
  std::FILE *f = _wfopen(wide, L"wb");
#else
  if (bytes == nullptr) return std::remove(name) == 0;
  std::FILE *f = std::fopen(name, "wb");
#endif
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  return std::fclose(f) == 0 && written;
}

// Sets an environment variable, or removes it where value is null. Windows
// has _putenv_s alone, where an empty value removes the variable too.
inline void set_environment(const char *name, const char *value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// The corpus of real workbooks: QUON_CORPUS where it is set, else
// ../shared/corpus from the repository root, where the tests run.
inline std::string corpus_path(const std::string &inside) {
  const char *set = std::getenv("QUON_CORPUS");
  return (set != nullptr && set[0] != '\0' ? std::string(set) : std::string("../shared/corpus")) + "/" + inside;
}

// The legacy workbooks of the corpus, where it is present: their folder,
// and their file names in order; an empty list where the folder is absent.
const std::string corpus_xls_folder = corpus_path("apache-poi-xls");

inline std::vector<std::string> corpus_xls_files() {
  std::vector<std::string> names;
  DIR *dir = opendir(corpus_xls_folder.c_str());
  if (dir == nullptr) return names;
  for (dirent *d; (d = readdir(dir)) != nullptr;) {
    const std::string name = d->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".xls") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

#endif
