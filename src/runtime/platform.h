// What the cores ask of the operating system, behind one small function
// each: pages straight from the system, the processor count, the memory
// a session may use, regular files opened by their UTF-8 names and read at
// an offset, and the code pages of old workbooks' texts. Linux, macOS and
// Windows each have their own way; runtime/platform.cpp chooses it once,
// at compile time, so that no other file needs to know where it runs.
#ifndef QUON_RUNTIME_PLATFORM_H
#define QUON_RUNTIME_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace {

// Whether file names reach platform_open_file as UTF-8 (Windows, whose
// wide-character names hold any text, and macOS, whose file systems name
// files in UTF-8), or in the session's native encoding, which is how Linux
// file systems name them.
#if defined(_WIN32) || defined(__APPLE__)
const bool platform_utf8_file_names = true;
#else
const bool platform_utf8_file_names = false;
#endif

// size bytes (a multiple of platform_page_size) of fresh zeroed pages of
// the process's own, or null when the system refuses. A dense mapping is
// advised for huge pages where the system has them (Linux); elsewhere
// the advice is left out. Safe on any thread.
const uint64_t platform_page_size = 4096;
void *platform_map_pages(uint64_t size, bool dense);
void platform_unmap_pages(void *pages, uint64_t size);

// Processors this process may run on; at least 1.
int platform_processor_count();

// The computer's memory, in bytes; 0 where the system does not say.
double platform_physical_memory();

// The least of the limits the system sets on this process's memory (a
// control group's or the address space's on Linux, the address space's on
// macOS, a job object's on Windows), in bytes; 0 where none is set.
// Exceeding some of them ends the process without a word.
double platform_memory_limit();

// What platform_open_file finds.
enum platform_open_outcome { file_opened = 0, file_unreadable = 1, file_not_regular = 2 };

// Opens a regular file for reading without waiting (a named pipe would
// otherwise wait for a writer forever, and a device never ends): its
// descriptor and size, or why not (*error: the errno of an unreadable
// file). The descriptor is one the C library's stdio (and libzip's
// zip_fdopen) takes. Not inherited by programs the session starts.
int platform_open_file(const char *name, int *descriptor, int64_t *size, int *error);

// Up to count bytes at offset, without moving the descriptor's position:
// the bytes read (0 at the end of the file), or -1 with errno set.
int64_t platform_read_at(int descriptor, void *buffer, uint64_t count, int64_t offset);
void platform_close_file(int descriptor);

// The first m bytes of needle within the n bytes at haystack, or null
// (memmem); the last byte c within the n bytes at p, or null (memrchr).
// The GNU C library's own where it has them; plain loops on Windows, which
// has neither, and macOS, which has no memrchr.
const char *platform_find_bytes(const char *haystack, size_t n, const char *needle, size_t m);
const char *platform_find_last_byte(const char *p, int c, size_t n);

// Whether the session's text (its locale's character set; on Windows, the
// process's code page) is UTF-8.
bool platform_text_is_utf8();

// A converter from a Windows code page to UTF-8, or null where the system
// has none for it. Closed by platform_close_code_page.
void *platform_open_code_page(int32_t code_page);
void platform_close_code_page(void *converter);

// count bytes at p as UTF-8 into out, which has room for 3 bytes a byte
// and a terminator; a byte the code page does not define, or a character
// cut off at the end, becomes U+FFFD. Returns the bytes written.
int32_t platform_convert_code_page(void *converter, const uint8_t *p, int32_t count, char *out);

}  // namespace

#endif
