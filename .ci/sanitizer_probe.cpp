// A probe of a sanitized build's flags: run as "probe undefined" it overflows a
// signed int, as "probe heap" it writes past the end of a heap array. Built with
// UndefinedBehaviorSanitizer and AddressSanitizer, each run stops with its report.

#include <climits>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    // An operand the compiler cannot know: the length of the argument.
    const int length = static_cast<int>(std::strlen(argv[1]));
    if (std::strcmp(argv[1], "undefined") == 0) {
        const int sum = INT_MAX - 1 + length;
        return sum > 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "heap") == 0) {
        int* const array = new int[2]();
        array[length / 2] = 1;
        const int first = array[0];
        delete[] array;
        return first;
    }
    return 2;
}
