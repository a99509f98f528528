/*
 * Implements a last-in, first-out array of untyped pointers whose storage grows on demand. The
 * stack owns only the array, never the objects the pointers refer to.
 */
#include "markdown/second_engine/stack.h"

#include "markdown/second_engine/buffer.h"

#include <cstdlib>
#include <cstring>

void hoedown_stack_init(hoedown_stack *stack, size_t initial_size)
{
  HOEDOWN_ASSERT(stack);
  // The fields must be cleared before growing, because the grow step reads the old pointer and
  // capacity.
  stack->item = nullptr;
  stack->size = stack->asize = 0;
  hoedown_stack_grow(stack, initial_size ? initial_size : 8);
}

void hoedown_stack_uninit(hoedown_stack *stack)
{
  HOEDOWN_ASSERT(stack);
  std::free(stack->item);
  stack->item = nullptr;
  stack->size = stack->asize = 0;
}

void hoedown_stack_grow(hoedown_stack *stack, size_t neededsize)
{
  HOEDOWN_ASSERT(stack);
  if (stack->asize >= neededsize)
    return;
  if (neededsize > SIZE_MAX / sizeof(void *))
    hoedown_malloc(SIZE_MAX); // reports the exhausted memory and ends the process
  stack->item = static_cast<void **>(hoedown_realloc(stack->item, neededsize * sizeof(void *)));
  // Zeroing starts at the old capacity, so asize may only be updated afterwards.
  std::memset(stack->item + stack->asize, 0, (neededsize - stack->asize) * sizeof(void *));
  stack->asize = neededsize;
  if (stack->size > neededsize)
    stack->size = neededsize;
}

void hoedown_stack_push(hoedown_stack *stack, void *item)
{
  HOEDOWN_ASSERT(stack);
  // A full stack of 8 grows to 16 before the item is stored.
  if (stack->size >= stack->asize)
    hoedown_stack_grow(stack, stack->size ? stack->size * 2 : 8);
  stack->item[stack->size++] = item;
}

// An empty stack answers null, which looks the same as a stored null pointer.
void *hoedown_stack_pop(hoedown_stack *stack)
{
  HOEDOWN_ASSERT(stack);
  if (!stack->size)
    return nullptr;
  return stack->item[--stack->size];
}

void *hoedown_stack_top(const hoedown_stack *stack)
{
  HOEDOWN_ASSERT(stack);
  if (!stack->size)
    return nullptr;
  return stack->item[stack->size - 1];
}
