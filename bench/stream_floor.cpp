// Stream floor of the start-up benchmark: a static C++ program that writes
// rocket's transcript as six string literals through std::cout, each line ended
// by std::endl, and does nothing else: the cost of the stream that rocket uses.

#include <iostream>

int main()
{
    std::cout << "ok" << std::endl;
    std::cout << "ok" << std::endl;
    std::cout << "BAD!" << std::endl;
    std::cout << "ok" << std::endl;
    std::cout << "Rocket is at -1, -2 travelling at 0, 0" << std::endl;
    std::cout << "Rocket is at 10, 10 travelling at 200, 30" << std::endl;
    return 0;
}
