#pragma once

// Growable stacks of pointers; the document keeps its reusable work buffers in two of them.

#include <cstddef>

struct hoedown_stack {
  void **item = nullptr;
  size_t size = 0;  // items in use
  size_t asize = 0; // capacity
};

// Capacity 0 means 8.
void hoedown_stack_init(hoedown_stack *stack, size_t initial_size);
void hoedown_stack_uninit(hoedown_stack *stack);
// Makes room for `neededsize` items; new slots are zeroed.
void hoedown_stack_grow(hoedown_stack *stack, size_t neededsize);
// Pushing onto a full stack doubles its capacity.
void hoedown_stack_push(hoedown_stack *stack, void *item);
void *hoedown_stack_pop(hoedown_stack *stack);
void *hoedown_stack_top(const hoedown_stack *stack);
