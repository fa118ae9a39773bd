// SPDX-License-Identifier: MIT
// Objects destroyed when their thread ends, through the POSIX threads' keys
// (on Windows those of the toolchain's POSIX threads library).
#include <pthread.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

pthread_key_t thread_object_key;
pthread_once_t thread_object_key_once = PTHREAD_ONCE_INIT;
std::atomic<ThreadObjectDestroy> thread_object_destroy{nullptr};
bool thread_object_key_made = false;

extern "C" void destroy_thread_object(void* object) {
  thread_object_destroy.load()(object);
}

void make_thread_object_key() {
  thread_object_key_made = pthread_key_create(&thread_object_key, destroy_thread_object) == 0;
}

}  // namespace

bool destroy_at_thread_end(void* object, ThreadObjectDestroy destroy) {
  ThreadObjectDestroy none = nullptr;
  thread_object_destroy.compare_exchange_strong(none, destroy);
  pthread_once(&thread_object_key_once, make_thread_object_key);
  return thread_object_key_made && pthread_setspecific(thread_object_key, object) == 0;
}

}  // namespace platform
