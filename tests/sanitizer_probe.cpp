// A probe of a sanitized build's flags, run with one mode: "overflow" overflows
// a signed int, "shift" shifts an int past its width, "bounds" indexes an array
// past its end (three families of UndefinedBehaviorSanitizer's checks), "heap"
// writes past the end of a heap array (AddressSanitizer). Built with the
// sanitizer, each run reports its fault; a run that goes on past its fault
// says so, naming the flag whose check it needs, and exits 0, and one stopped
// by a trap (a check built to trap in place of its report) says so and exits 3.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Says that a trap stopped the probe, and ends it; async-signal-safe.
extern "C" void stoppedByTrap(int /*signal*/)
{
    static const char message[] = "stopped by a trap\n";
    static_cast<void>(write(2, message, sizeof message - 1));
    _exit(3);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    // A trapping check executes an illegal instruction, or a breakpoint.
    static_cast<void>(std::signal(SIGILL, stoppedByTrap));
    static_cast<void>(std::signal(SIGTRAP, stoppedByTrap));
    // An operand the compiler cannot know: the length of the mode's name.
    const int length = static_cast<int>(std::strlen(argv[1]));
    int result = 0;
    const char* flag = "";
    if (std::strcmp(argv[1], "overflow") == 0) {
        flag = "-fsanitize=signed-integer-overflow, which -fsanitize=undefined holds";
        result = 2147483647 - 7 + length;
    }
    else if (std::strcmp(argv[1], "shift") == 0) {
        flag = "-fsanitize=shift, which -fsanitize=undefined holds";
        result = 1 << (length + 27);
    }
    else if (std::strcmp(argv[1], "bounds") == 0) {
        flag = "-fsanitize=bounds, which -fsanitize=undefined holds";
        // Past the end of the first array, into the second, so that a run that
        // goes on reads memory of its own, which AddressSanitizer leaves be.
        const struct {
            int array[4];
            int more[4];
        } arrays = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        result = arrays.array[length] + arrays.more[0];
    }
    else if (std::strcmp(argv[1], "heap") == 0) {
        flag = "-fsanitize=address";
        // Written through a pointer whose target the compiler cannot size, so
        // that AddressSanitizer, not a check of UndefinedBehaviorSanitizer's,
        // reports it at any optimization level.
        int* volatile array = new int[2]();
        array[length / 2] = 1;
        result = array[0];
        delete[] array;
    }
    else {
        return 2;
    }
    std::printf("went on past its fault (%d): it needs %s\n", result, flag);
    return 0;
}
