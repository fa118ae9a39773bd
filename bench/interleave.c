/* SPDX-License-Identifier: MIT */
/* Interleaved timing of short runs: each round starts every command once, in
   turn, with posix_spawn, its standard input from a file and its output to
   /dev/null, after removing the results file; so a drift of the machine
   falls on all commands alike instead of on one batch. Prints, per command,
   the median and quartiles of the wall time and the median's ratio to the
   first command's.
   PROGRAM may carry its arguments after blanks ("hydrorand --csv s.txt").
   Usage: interleave ROUNDS REMOVE_FILE NAME INPUT PROGRAM [NAME INPUT PROGRAM]... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double run_once(const char* input, const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  /* The program's arguments follow it after blanks. */
  char line[4096];
  snprintf(line, sizeof line, "%s", program);
  char* argv[64];
  int argc = 0;
  for (char* word = strtok(line, " "); word != NULL && argc < 63; word = strtok(NULL, " ")) {
    argv[argc++] = word;
  }
  argv[argc] = NULL;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
    perror(program);
    exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s < %s: status %d\n", program, input, status);
    exit(1);
  }
  return (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 3) % 3 != 0) {
    fprintf(stderr, "usage: interleave ROUNDS REMOVE_FILE NAME INPUT PROGRAM...\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const char* remove_file = argv[2];
  const int commands = (argc - 3) / 3;
  double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)commands);
  if (times == NULL || rounds < 1) return 1;
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < commands; ++c) {
      unlink(remove_file);
      times[c * rounds + r] = run_once(argv[4 + 3 * c], argv[5 + 3 * c]);
    }
  }
  double first_median = 0;
  printf(
      "| Command | Median [ms] | Q1 [ms] | Q3 [ms] | Median / first "
      "|\n|:---|---:|---:|---:|---:|\n");
  for (int c = 0; c < commands; ++c) {
    double* t = times + c * rounds;
    qsort(t, (size_t)rounds, sizeof(double), by_value);
    const double median = t[rounds / 2];
    if (c == 0) first_median = median;
    printf("| %s | %.3f | %.3f | %.3f | %.3f |\n", argv[3 + 3 * c], median, t[rounds / 4],
           t[3 * rounds / 4], median / first_median);
  }
  free(times);
  return 0;
}
