/* Paired wall-time timer of the start-up benchmark. Runs FLOOR and ROCKET
   alternately (floor, rocket, floor, rocket, ...), RUNS times each after a
   warm-up, with standard output to /dev/null, and takes the ratio rocket/floor
   pair by pair, so that the machine's drift during the run falls on both
   programs alike. Prints one line: the median ratio, its first and third
   quartiles, then the median wall time of floor and of rocket in microseconds.
   Usage: pairs RUNS FLOOR ROCKET */

#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

/* Returns the wall time of one run of program in seconds, or a negative value
   (after a message) if it could not be run or did not exit with status 0. */
static double timed_run(const char* program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {(char*)program, NULL};
    struct timespec start;
    struct timespec end;
    pid_t pid;
    int status;

    clock_gettime(CLOCK_MONOTONIC, &start);
    const int error = posix_spawn(&pid, program, &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        fprintf(stderr, "pairs: cannot run %s: %s\n", program, strerror(error));
        return -1;
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("pairs: waitpid");
            return -1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pairs: %s did not exit with status 0\n", program);
        return -1;
    }
    return (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
}

static int compare(const void* a, const void* b)
{
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Returns the value at quantile q (0 to 1) of the n values, sorted. */
static double quantile(const double* sorted, size_t n, double q)
{
    return sorted[(size_t)(q * (double)(n - 1) + 0.5)];
}

int main(int argc, char** argv)
{
    char* end = NULL;
    const long runs = argc == 4 ? strtol(argv[1], &end, 10) : 0;
    if (argc != 4 || *end != '\0' || runs < 1 || runs > 1000000) {
        fprintf(stderr, "usage: pairs RUNS FLOOR ROCKET  (RUNS from 1 to 1000000)\n");
        return 2;
    }
    const char* const floor_path = argv[2];
    const char* const rocket_path = argv[3];
    const size_t n = (size_t)runs;
    const size_t warmup = n / 10 < 10 ? 10 : n / 10;

    double* const ratios = malloc(3 * n * sizeof *ratios);
    if (ratios == NULL) {
        perror("pairs");
        return 1;
    }
    double* const floor_times = ratios + n;
    double* const rocket_times = ratios + 2 * n;

    for (size_t i = 0; i < warmup + n; ++i) {
        const double floor_time = timed_run(floor_path);
        const double rocket_time = floor_time < 0 ? -1 : timed_run(rocket_path);
        if (rocket_time < 0) {
            free(ratios);
            return 1;
        }
        if (i >= warmup) {
            floor_times[i - warmup] = floor_time;
            rocket_times[i - warmup] = rocket_time;
            ratios[i - warmup] = rocket_time / floor_time;
        }
    }

    qsort(ratios, n, sizeof *ratios, compare);
    qsort(floor_times, n, sizeof *floor_times, compare);
    qsort(rocket_times, n, sizeof *rocket_times, compare);
    const double median_floor = quantile(floor_times, n, 0.5) * 1e6;
    const double median_rocket = quantile(rocket_times, n, 0.5) * 1e6;
    printf("%.2f %.2f %.2f %.0f %.0f\n", quantile(ratios, n, 0.5), quantile(ratios, n, 0.25),
           quantile(ratios, n, 0.75), median_floor, median_rocket);
    free(ratios);
    return 0;
}
