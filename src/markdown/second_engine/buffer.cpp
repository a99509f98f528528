/*
 * Manages byte buffers that grow on demand, on top of allocation wrappers that end the process
 * when memory runs out. The append functions compare the size with the capacity and obtain bytes
 * through hoedown_buffer_grow, so their callers have no failure to check. Each buffer carries its
 * own callbacks for growing and releasing, which lets heap buffers and borrowed views share one
 * type. The size leaves out a terminating zero, which hoedown_buffer_cstr supplies on request.
 */
#include "markdown/second_engine/buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void allocationFailed()
{
  std::fputs("Allocation failed.\n", stderr);
  std::abort();
}

// The buffers' growth never asks for more than this, so size arithmetic cannot wrap.
constexpr size_t kMaxBufferSize = SIZE_MAX / 2;

} // namespace

void hoedown_assert_failed(const char *function, const char *file, int line, const char *condition)
{
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", condition, function, file, line);
  std::abort();
}

void *hoedown_malloc(size_t size)
{
  // malloc(0) may answer null, which would be taken for exhausted memory, so at least one byte is
  // requested. The other two wrappers do the same.
  void *ptr = std::malloc(size ? size : 1);
  if (!ptr)
    allocationFailed();
  return ptr;
}

void *hoedown_calloc(size_t count, size_t size)
{
  void *ptr = std::calloc(count ? count : 1, size ? size : 1);
  if (!ptr)
    allocationFailed();
  return ptr;
}

void *hoedown_realloc(void *ptr, size_t size)
{
  void *grown = std::realloc(ptr, size ? size : 1);
  if (!grown)
    allocationFailed();
  return grown;
}

void hoedown_buffer_init(hoedown_buffer *buffer, size_t unit, hoedown_realloc_callback data_realloc,
                         hoedown_free_callback data_free, hoedown_free_callback buffer_free)
{
  HOEDOWN_ASSERT(buffer);
  buffer->data = nullptr;
  buffer->size = buffer->asize = 0;
  buffer->unit = unit;
  buffer->data_realloc = data_realloc;
  buffer->data_free = data_free;
  buffer->buffer_free = buffer_free;
}

void hoedown_buffer_uninit(hoedown_buffer *buffer)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (buffer->data_free)
    buffer->data_free(buffer->data);
  // Unit and callbacks stay, so the buffer can be filled again after a reset.
  buffer->data = nullptr;
  buffer->size = buffer->asize = 0;
}

hoedown_buffer *hoedown_buffer_new(size_t unit)
{
  // Raw memory runs no member initialisers; hoedown_buffer_init has to set every field. Memory
  // from malloc also matches the std::free that later releases the struct.
  auto *buffer = static_cast<hoedown_buffer *>(hoedown_malloc(sizeof(hoedown_buffer)));
  hoedown_buffer_init(buffer, unit, hoedown_realloc, std::free, std::free);
  return buffer;
}

void hoedown_buffer_free(hoedown_buffer *buffer)
{
  if (!buffer)
    return;
  hoedown_buffer_uninit(buffer);
  if (buffer->buffer_free)
    buffer->buffer_free(buffer);
}

void hoedown_buffer_reset(hoedown_buffer *buffer)
{
  hoedown_buffer_uninit(buffer);
}

// Rounds up to whole units above the present capacity: with unit 64 and capacity 0, a need of 100
// gives 128. The bytes may move, so pointers into the buffer are stale after a call.
void hoedown_buffer_grow(hoedown_buffer *buffer, size_t neededsize)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (buffer->asize >= neededsize)
    return;
  // Checked before the loop below, whose repeated additions could otherwise wrap round.
  if (neededsize > kMaxBufferSize)
    allocationFailed();
  HOEDOWN_ASSERT(buffer->data_realloc);
  size_t newsize = buffer->asize + buffer->unit;
  while (newsize < neededsize)
    newsize += buffer->unit;
  buffer->data = static_cast<uint8_t *>(buffer->data_realloc(buffer->data, newsize));
  if (!buffer->data)
    allocationFailed();
  buffer->asize = newsize;
}

void hoedown_buffer_put(hoedown_buffer *buffer, const uint8_t *data, size_t size)
{
  // The source must not lie in this same buffer, since growing may move it before the copy.
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (size == 0)
    return;
  if (buffer->size + size > buffer->asize)
    hoedown_buffer_grow(buffer, buffer->size + size);
  std::memcpy(buffer->data + buffer->size, data, size);
  buffer->size += size;
}

void hoedown_buffer_puts(hoedown_buffer *buffer, const char *str)
{
  hoedown_buffer_put(buffer, reinterpret_cast<const uint8_t *>(str), std::strlen(str));
}

void hoedown_buffer_putc(hoedown_buffer *buffer, uint8_t c)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (buffer->size >= buffer->asize)
    hoedown_buffer_grow(buffer, buffer->size + 1);
  buffer->data[buffer->size++] = c;
}

void hoedown_buffer_putb(hoedown_buffer *buffer, const hoedown_buffer *other)
{
  if (other && other->size)
    hoedown_buffer_put(buffer, other->data, other->size);
}

void hoedown_buffer_printf(hoedown_buffer *buffer, const char *fmt, ...)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (buffer->size >= buffer->asize)
    hoedown_buffer_grow(buffer, buffer->size + 1);

  va_list ap;
  va_start(ap, fmt);
  // vsnprintf answers the length of the full text even when it was cut off, which tells the second
  // attempt how much room to make.
  int written = std::vsnprintf(reinterpret_cast<char *>(buffer->data + buffer->size), buffer->asize - buffer->size, fmt, ap);
  va_end(ap);
  if (written < 0)
    return;

  // The text did not fit: grow to its length and format again.
  if (static_cast<size_t>(written) >= buffer->asize - buffer->size) {
    // The extra byte holds the terminator. With 60 of 64 bytes used, 10 characters do not fit in
    // 4, so 71 are asked for.
    hoedown_buffer_grow(buffer, buffer->size + static_cast<size_t>(written) + 1);
    va_start(ap, fmt);
    written = std::vsnprintf(reinterpret_cast<char *>(buffer->data + buffer->size), buffer->asize - buffer->size, fmt, ap);
    va_end(ap);
    if (written < 0)
      return;
  }
  buffer->size += static_cast<size_t>(written);
}

const char *hoedown_buffer_cstr(hoedown_buffer *buffer)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  if (buffer->size < buffer->asize && buffer->data[buffer->size] == 0)
    return reinterpret_cast<const char *>(buffer->data);
  hoedown_buffer_grow(buffer, buffer->size + 1);
  // The zero lies beyond `size`, so the next append overwrites it.
  buffer->data[buffer->size] = 0;
  return reinterpret_cast<const char *>(buffer->data);
}

int hoedown_buffer_prefix(const hoedown_buffer *buffer, const char *prefix)
{
  HOEDOWN_ASSERT(buffer && buffer->unit);
  for (size_t i = 0;; ++i) {
    if (prefix[i] == 0)
      return 0;
    // A buffer that ends inside the prefix answers -1 rather than a byte difference.
    if (i >= buffer->size)
      return static_cast<unsigned char>(prefix[i]) ? -1 : 0;
    if (buffer->data[i] != static_cast<uint8_t>(prefix[i]))
      return buffer->data[i] - static_cast<uint8_t>(prefix[i]);
  }
}

hoedown_buffer hoedown_buffer_view(const uint8_t *data, size_t size)
{
  // The callbacks stay null and the capacity equals the size, so an append runs into the assertion
  // in hoedown_buffer_grow instead of reallocating borrowed bytes.
  hoedown_buffer view;
  view.data = const_cast<uint8_t *>(data);
  view.size = size;
  view.asize = size;
  view.unit = 1;
  return view;
}
