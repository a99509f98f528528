#pragma once

// Growable byte buffers of the second Markdown engine. Every render writes into them and the
// parser hands them to the render callbacks; they grow in whole multiples of their unit.

#include <cstddef>
#include <cstdint>

// Ends the process with a report naming the function, the module and the condition. Used for
// invariants that no input can break (a missing buffer, a buffer without growth unit, ...).
[[noreturn]] void hoedown_assert_failed(const char *function, const char *file, int line, const char *condition);

#define HOEDOWN_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : hoedown_assert_failed(__func__, __FILE__, __LINE__, #condition))

using hoedown_realloc_callback = void *(*)(void *, size_t);
using hoedown_free_callback = void (*)(void *);

struct hoedown_buffer {
  uint8_t *data = nullptr;
  size_t size = 0;
  size_t asize = 0;
  // Bytes added per growth step; a buffer with unit 0 is invalid.
  size_t unit = 0;
  hoedown_realloc_callback data_realloc = nullptr;
  hoedown_free_callback data_free = nullptr;
  hoedown_free_callback buffer_free = nullptr;
};

// Allocation that never answers null: exhausted memory writes "Allocation failed.\n" to
// standard error and ends the process.
void *hoedown_malloc(size_t size);
void *hoedown_calloc(size_t count, size_t size);
void *hoedown_realloc(void *ptr, size_t size);

void hoedown_buffer_init(hoedown_buffer *buffer, size_t unit, hoedown_realloc_callback data_realloc,
                         hoedown_free_callback data_free, hoedown_free_callback buffer_free);
void hoedown_buffer_uninit(hoedown_buffer *buffer);
hoedown_buffer *hoedown_buffer_new(size_t unit);
void hoedown_buffer_free(hoedown_buffer *buffer);
// Empties the buffer and releases its bytes.
void hoedown_buffer_reset(hoedown_buffer *buffer);

// Makes sure the capacity is at least `neededsize`, adding whole units.
void hoedown_buffer_grow(hoedown_buffer *buffer, size_t neededsize);

void hoedown_buffer_put(hoedown_buffer *buffer, const uint8_t *data, size_t size);
void hoedown_buffer_puts(hoedown_buffer *buffer, const char *str);
void hoedown_buffer_putc(hoedown_buffer *buffer, uint8_t c);
void hoedown_buffer_printf(hoedown_buffer *buffer, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends the bytes of another buffer (nothing for an absent one).
void hoedown_buffer_putb(hoedown_buffer *buffer, const hoedown_buffer *other);

// Makes sure a zero byte follows the content and answers the content as a C string.
const char *hoedown_buffer_cstr(hoedown_buffer *buffer);

// Answers 0 when the buffer starts with `prefix`, else the difference of the first unequal
// bytes (as strncmp does).
int hoedown_buffer_prefix(const hoedown_buffer *buffer, const char *prefix);

// A buffer that borrows bytes without owning them, for handing a range of the input to a
// render callback. It must not be grown or freed.
hoedown_buffer hoedown_buffer_view(const uint8_t *data, size_t size);
