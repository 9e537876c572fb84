/* Floor of the start-up benchmark: a statically linked C program that writes
   rocket's transcript with the same six write(2) calls, one per line, and does
   nothing else. */

#include <string.h>
#include <unistd.h>

static const char transcript[] = "ok\n"
                                 "ok\n"
                                 "BAD!\n"
                                 "ok\n"
                                 "Rocket is at -1, -2 travelling at 0, 0\n"
                                 "Rocket is at 10, 10 travelling at 200, 30\n";

int main(void)
{
    const char* line = transcript;
    const char* const end = transcript + sizeof transcript - 1;
    while (line < end) {
        const char* const newline = memchr(line, '\n', (size_t)(end - line));
        const size_t size = (size_t)(newline - line) + 1;
        if (write(STDOUT_FILENO, line, size) != (ssize_t)size) {
            return 1;
        }
        line += size;
    }
    return 0;
}
