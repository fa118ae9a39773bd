/* SPDX-License-Identifier: MIT */
/* An allocator shim for fault injection, preloaded (LD_PRELOAD) into a
 * dynamically linked build of the program: it counts the allocations made
 * from the start of main on and fails the one numbered FAIL_AT (FAIL_MODE
 * "once"), or that one and every later one (FAIL_MODE "from"), as a system
 * out of memory would: a null result and ENOMEM. Each failure it causes
 * writes one byte to the descriptor FAIL_LOG_FD, if given, so that a run in
 * which the numbered allocation never came can be told apart.
 *
 * Allocations before main (the loader's, the C++ runtime's own set-up) are
 * not counted: the program has not started yet. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_int armed;
static atomic_long calls;
static long fail_at;
static int fail_from;
static int log_fd = -1;

static int should_fail(void) {
  if (!atomic_load(&armed)) return 0;
  const long call = atomic_fetch_add(&calls, 1) + 1;
  if (call != fail_at && !(fail_from && call > fail_at)) return 0;
  if (log_fd >= 0) {
    const ssize_t written = write(log_fd, "x", 1);
    (void)written;
  }
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) {
  return should_fail() ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  return should_fail() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  return should_fail() ? NULL : __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  return should_fail() ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *result = block;
  return 0;
}

typedef int (*main_function)(int, char**, char**);
typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void),
                              void (*)(void), void*);

static main_function program_main;

static long number_from(const char* text) {
  return text != NULL ? strtol(text, NULL, 10) : 0;
}

static int counted_main(int argc, char** argv, char** environment) {
  fail_at = number_from(getenv("FAIL_AT"));
  const char* mode = getenv("FAIL_MODE");
  fail_from = mode != NULL && strcmp(mode, "from") == 0;
  log_fd = getenv("FAIL_LOG_FD") != NULL ? (int)number_from(getenv("FAIL_LOG_FD")) : -1;
  atomic_store(&armed, fail_at > 0);
  return program_main(argc, argv, environment);
}

/* The C library's entry calls main through this; the shim puts its own
 * main in between to start counting. */
int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  program_main = main;
  /* POSIX lets the address dlsym gives stand for a function. */
  void* const found = dlsym(RTLD_NEXT, "__libc_start_main");
  start_function next;
  memcpy(&next, &found, sizeof next);
  return next(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
