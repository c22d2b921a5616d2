/* Times programs from their exec, for bench/compare-hacks.sh.
 *
 *   bench_exec_timer --at FILE PROGRAM [ARGS...]
 *       writes the monotonic clock (seconds) into FILE, then becomes PROGRAM:
 *       its first swap (bench/SwapCounter.c logs the same clock) less this
 *       time is the time from exec to the first frame.
 *   bench_exec_timer --run PROGRAM [ARGS...]
 *       runs PROGRAM with its output thrown away and prints the milliseconds
 *       from its exec to its exit. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "--at") == 0) {
        FILE* f = fopen(argv[2], "w");
        if (!f) return perror(argv[2]), 127;
        fprintf(f, "%.6f\n", Now());
        if (fclose(f) != 0) return perror(argv[2]), 127;
        execv(argv[3], argv + 3);
        perror(argv[3]);
        return 127;
    }
    if (argc >= 3 && strcmp(argv[1], "--run") == 0) {
        const double start = Now();
        const pid_t pid = fork();
        if (pid < 0) return perror("fork"), 127;
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {}
        printf("%.3f\n", (Now() - start) * 1e3);
        return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? 0 : 1;
    }
    fprintf(stderr, "usage: %s --at FILE PROGRAM [ARGS...] | --run PROGRAM [ARGS...]\n", argv[0]);
    return 2;
}
