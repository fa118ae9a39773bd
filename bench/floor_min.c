/* SPDX-License-Identifier: MIT */
/* The least a short run can cost in a static binary: read the replies and the
   series file, and create the results file with one write of its 1272 bytes.
   Nothing is parsed or computed. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static char buffer[1 << 16];
static char results[1272];

int main(void) {
  ssize_t n = read(0, buffer, sizeof buffer - 1);
  if (n <= 0) return 1;
  buffer[n] = 0;
  char* second = strchr(buffer, '\n');
  if (second == NULL) return 1;
  *second++ = 0;
  char* end = strchr(second, '\n');
  if (end != NULL) *end = 0;
  int in = open(buffer, O_RDONLY);
  if (in < 0) return 1;
  while (read(in, buffer + n + 1, sizeof buffer - (size_t)n - 1) > 0) {
  }
  close(in);
  int out = open(second, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0) return 1;
  memset(results, ' ', sizeof results);
  if (write(out, results, sizeof results) != (ssize_t)sizeof results) return 1;
  close(out);
  return 0;
}
