/* SPDX-License-Identifier: MIT */
/* The least a whole run can cost: read the replies and the series file, and
   create a new 30-line file. Nothing is parsed or computed. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static char buffer[1 << 16];

int main(void) {
  char names[2][256] = {{0}, {0}};
  size_t got = 0;
  ssize_t n = read(0, buffer, sizeof buffer - 1);
  if (n <= 0) return 1;
  buffer[n] = 0;
  for (char* line = strtok(buffer, "\n"); line != NULL && got < 2; line = strtok(NULL, "\n")) {
    strncpy(names[got++], line, sizeof names[0] - 1);
  }
  if (got < 2) return 1;
  int in = open(names[0], O_RDONLY);
  if (in < 0) return 1;
  while (read(in, buffer, sizeof buffer) > 0) {
  }
  close(in);
  int out = open(names[1], O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0) return 1;
  static const char line[] = " floor floor floor floor floor floor floor floor floor\r\n";
  for (int i = 0; i < 30; ++i) {
    if (write(out, line, sizeof line - 1) < 0) return 1;
  }
  close(out);
  return 0;
}
