// Baseline for the heap test: the least a program that writes through std::cout allocates.

#include <iostream>

int main()
{
    std::cout << "one line" << std::endl;
    return 0;
}
