// rocket: a rocket's position and velocity in a plane, exercised by four setter checks.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

// The velocity rule tells finite values from infinities and NaN, which
// -ffinite-math-only, and -ffast-math or -Ofast with it, let the compiler assume away.
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "the velocity rule needs infinities and NaN: drop -Ofast, -ffast-math and -ffinite-math-only"
#endif

// The position (x, y) and velocity (vx, vy) of one rocket in a plane.
// Setters answer true if and only if they stored the value; a refused value
// leaves the rocket exactly as it was.
class Rocket {
public:
    // Stores the four coordinates as given, with no acceptance test.
    Rocket(double _x, double _y, double _vx, double _vy) : x(_x), y(_y), vx(_vx), vy(_vy) {}

    // Accepts every value.
    [[nodiscard]] bool setX(double _x)
    {
        x = _x;
        return true;
    }

    // Accepts every value.
    [[nodiscard]] bool setY(double _y)
    {
        y = _y;
        return true;
    }

    // Accepts a velocity component if and only if it is finite: NaN and both
    // infinities would poison everything later computed from the state.
    [[nodiscard]] bool setVX(double _vx)
    {
        if (!std::isfinite(_vx)) {
            return false;
        }
        vx = _vx;
        return true;
    }

    // Same acceptance rule as setVX.
    [[nodiscard]] bool setVY(double _vy)
    {
        if (!std::isfinite(_vy)) {
            return false;
        }
        vy = _vy;
        return true;
    }

    // Writes "Rocket is at X, Y travelling at VX, VY" as one line to standard
    // output in the stream's default number format, then flushes it.
    void printMe()
    {
        std::cout << "Rocket is at " << x << ", " << y << " travelling at " << vx << ", " << vy
                  << std::endl;
    }

private:
    double x;
    double y;
    double vx;
    double vy;
};

// Runs the four setter checks on two rockets, writes a verdict line for each,
// then both state lines. Returns 0, or 1 with one line on standard error if
// standard output could not be written.
int main()
{
    Rocket A(0, 0, 0, 0);
    Rocket B(10, 10, 200, 200);

    const auto verdict = [](bool accepted) {
        std::cout << (accepted ? "ok" : "BAD!") << std::endl;
    };

    verdict(A.setX(-1));
    verdict(A.setY(-2));
    verdict(A.setVX(std::numeric_limits<double>::infinity()));
    verdict(B.setVY(30));
    A.printMe();
    B.printMe();

    // Whether output failed comes from the stream alone. Once the stream has failed,
    // the standard library's output operations, flush included, make no further call
    // to its buffer (their sentry checks the stream first), so errno still holds the
    // failed write's reason here; a buffer that failed without giving one is reported
    // as an input/output error.
    if (!std::cout) {
        const int reason = errno != 0 ? errno : EIO;
        // One write of the whole line, composed on the stack, so that it cannot
        // interleave with the lines of other processes sharing standard error.
        // A reason too long for the buffer is cut short; the newline stays.
        std::array<char, 128> line{};
        const int composed = std::snprintf(line.data(), line.size(), "rocket: write error: %s\n",
                                           std::strerror(reason));
        const std::size_t length = std::min(static_cast<std::size_t>(composed), line.size() - 1);
        line.at(length - 1) = '\n';
        std::cerr.write(line.data(), static_cast<std::streamsize>(length));
        return 1;
    }
    return 0;
}
