// Unit tests of Rocket and in-process tests of the check driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The program is compiled here from its one source, with its entry function
// renamed so that GoogleTest's main can run it in-process. Every standard header
// that main.cpp includes is included above, so that the rename reaches main.cpp alone.
int rocket_main(); // declared, as every function with external linkage should be
#define main rocket_main
#include "main.cpp" // NOLINT(bugprone-suspicious-include): deliberate, see above
#undef main

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the double whose IEEE 754 bits are BITS: NaNs of any sign and payload.
double fromBits(std::uint64_t bits)
{
    double value = 0;
    static_assert(sizeof value == sizeof bits, "double is 64 bits");
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// True if and only if printMe can be called on a T that is const.
template <typename T, typename = void> struct PrintsWhenConst : std::false_type {
};
template <typename T>
struct PrintsWhenConst<T, std::void_t<decltype(std::declval<const T&>().printMe())>>
    : std::true_type {
};
static_assert(!PrintsWhenConst<Rocket>::value,
              "printMe is not const: it writes to standard output");

// Points std::cout (or another stream) at a buffer for its lifetime.
class StreamRedirect {
public:
    StreamRedirect(std::ostream& stream, std::streambuf* buffer)
        : stream_(stream), saved_(stream.rdbuf(buffer))
    {
    }
    ~StreamRedirect()
    {
        stream_.rdbuf(saved_);
        stream_.clear();
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* saved_;
};

// Returns what printMe writes for the rocket.
std::string stateLine(Rocket& rocket)
{
    std::ostringstream out;
    const StreamRedirect redirect(std::cout, out.rdbuf());
    rocket.printMe();
    return out.str();
}

std::string stateLine(double x, double y, double vx, double vy)
{
    Rocket rocket(x, y, vx, vy);
    return stateLine(rocket);
}

TEST(RocketStateLine, ListsTheFourCoordinatesInFieldOrder)
{
    EXPECT_EQ(stateLine(0, 0, 0, 0), "Rocket is at 0, 0 travelling at 0, 0\n");
    EXPECT_EQ(stateLine(10, 10, 200, 200), "Rocket is at 10, 10 travelling at 200, 200\n");
    EXPECT_EQ(stateLine(1, 2, 3, 4), "Rocket is at 1, 2 travelling at 3, 4\n");
}

TEST(RocketStateLine, WritesNumbersInDefaultFormat)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {200, "200"},
        {-1, "-1"},
        {2.5, "2.5"},
        {-0.0, "-0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333"},
        {123456.7, "123457"},
        {999999, "999999"},
        {999999.5, "1e+06"},
        {1e6, "1e+06"},
        {1234567, "1.23457e+06"},
        {-2.5e-05, "-2.5e-05"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {std::numeric_limits<double>::max(), "1.79769e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream want;
        want << "Rocket is at " << c.text << ", " << c.text << " travelling at " << c.text << ", "
             << c.text << "\n";
        EXPECT_EQ(stateLine(c.value, c.value, c.value, c.value), want.str());
    }
}

// The edge of six-digit rounding: the double nearest 1.000005 lies above it and
// prints "1.00001", the next one down prints "1", so that a value stored a hair
// off what was given, either way, shows in the state line.
const double kAboveEdge = 1.000005;
const double kBelowEdge = std::nextafter(kAboveEdge, 0.0);

TEST(RocketConstructor, StoresValuesExactlyAsGiven)
{
    EXPECT_EQ(stateLine(kBelowEdge, kAboveEdge, -kBelowEdge, -kAboveEdge),
              "Rocket is at 1, 1.00001 travelling at -1, -1.00001\n");
    EXPECT_EQ(stateLine(kInf, -kInf, kNaN, kInf),
              "Rocket is at inf, -inf travelling at nan, inf\n");
}

// Every setter, with the index of the field it sets and whether it accepts only
// finite values.
struct Setter {
    const char* name;
    bool (Rocket::*set)(double);
    std::size_t field;
    bool acceptsOnlyFinite;
};
const Setter kSetters[] = {
    {"setX", &Rocket::setX, 0, false},
    {"setY", &Rocket::setY, 1, false},
    {"setVX", &Rocket::setVX, 2, true},
    {"setVY", &Rocket::setVY, 3, true},
};

// Where the setter tests start: each coordinate at the edge of six-digit rounding.
const std::array<double, 4> kStart = {kBelowEdge, kAboveEdge, -kBelowEdge, -kAboveEdge};

// Returns the state line of a rocket at kStart with the setter's own field
// replaced by value: the four numbers in the stream's default format, as
// written here, not by Rocket.
std::string expectedAfter(const Setter& setter, double value)
{
    std::array<double, 4> fields = kStart;
    fields.at(setter.field) = value;
    std::ostringstream line;
    line << "Rocket is at " << fields[0] << ", " << fields[1] << " travelling at " << fields[2]
         << ", " << fields[3] << "\n";
    return line.str();
}

TEST(RocketSetters, AcceptIfAndOnlyIfAllowedAndChangeOnlyTheirOwnField)
{
    struct Case {
        double value;
        bool finite;
    };
    const Case cases[] = {
        {-1, true},
        {0, true},
        {-0.0, true},
        {30, true},
        {kBelowEdge, true},
        {kAboveEdge, true},
        {-kBelowEdge, true},
        {-kAboveEdge, true},
        {std::numeric_limits<double>::max(), true},
        {std::numeric_limits<double>::lowest(), true},
        {std::numeric_limits<double>::min(), true},
        {std::numeric_limits<double>::denorm_min(), true},
        {-std::numeric_limits<double>::denorm_min(), true},
        {kNaN, false},
        {-kNaN, false},
        {std::numeric_limits<double>::signaling_NaN(), false},
        {fromBits(0x7ff0000000000001), false}, // signalling, the smallest payload
        {fromBits(0xfff8000000000123), false}, // quiet, negative, with a payload
        {fromBits(0xffffffffffffffff), false}, // every bit set
        {kInf, false},
        {-kInf, false},
    };
    for (const Setter& setter : kSetters) {
        for (const Case& c : cases) {
            std::ostringstream call;
            call.precision(std::numeric_limits<double>::max_digits10);
            call << setter.name << "(" << c.value << ")";
            SCOPED_TRACE(call.str());
            Rocket rocket(kStart[0], kStart[1], kStart[2], kStart[3]);
            const std::string before = stateLine(rocket);
            const bool accepted = (rocket.*setter.set)(c.value);
            const bool shouldAccept = c.finite || !setter.acceptsOnlyFinite;

            EXPECT_EQ(accepted, shouldAccept);
            EXPECT_EQ(stateLine(rocket), shouldAccept ? expectedAfter(setter, c.value) : before);
        }
    }
}

TEST(RocketSetters, RefusalLeavesStateUnchanged)
{
    Rocket rocket(10, 10, 200, 200);
    ASSERT_TRUE(rocket.setVY(30));
    const std::string before = stateLine(rocket);
    EXPECT_FALSE(rocket.setVX(kNaN));
    EXPECT_FALSE(rocket.setVY(-kInf));
    EXPECT_EQ(stateLine(rocket), before);
    EXPECT_EQ(before, "Rocket is at 10, 10 travelling at 200, 30\n");
}

// Records what is written and the length of the output at every sync (flush).
// Given a capacity, it takes that many bytes and fails every write after them,
// like a file whose size limit falls inside a write, setting errno to the given
// reason: ENOSPC as a full disk does, or 0 as a buffer that gives no reason.
class RecordingBuffer : public std::streambuf {
public:
    explicit RecordingBuffer(std::size_t capacity = std::string::npos, int reason = ENOSPC)
        : capacity_(capacity), reason_(reason)
    {
    }
    const std::string& text() const { return text_; }
    const std::vector<std::size_t>& syncs() const { return syncs_; }

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::size_t room = capacity_ - std::min(capacity_, text_.size());
        const std::size_t taken = std::min(room, static_cast<std::size_t>(n));
        text_.append(s, taken);
        if (taken < static_cast<std::size_t>(n)) {
            errno = reason_;
        }
        return static_cast<std::streamsize>(taken);
    }
    int sync() override
    {
        syncs_.push_back(text_.size());
        return 0;
    }

private:
    std::size_t capacity_;
    int reason_;
    std::string text_;
    std::vector<std::size_t> syncs_;
};

std::string readTranscript()
{
    std::ifstream file(TRANSCRIPT_FILE, std::ios::binary);
    EXPECT_TRUE(file) << TRANSCRIPT_FILE;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the driver with standard output going to out; returns its exit status
// and what it wrote to standard error.
std::pair<int, std::string> runDriver(std::streambuf* out)
{
    std::ostringstream err;
    const StreamRedirect toOut(std::cout, out);
    const StreamRedirect toErr(std::cerr, err.rdbuf());
    const int status = rocket_main();
    return {status, err.str()};
}

TEST(RocketDriver, WritesTheTranscriptFlushingEachLineWhenComplete)
{
    const std::string transcript = readTranscript();
    std::vector<std::size_t> lineEnds;
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        if (transcript[i] == '\n') {
            lineEnds.push_back(i + 1);
        }
    }

    RecordingBuffer out;
    const auto [status, err] = runDriver(&out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.text(), transcript);
    EXPECT_EQ(out.syncs(), lineEnds);
    EXPECT_EQ(lineEnds.size(), 6U);
    EXPECT_EQ(transcript.size(), 95U);
    EXPECT_EQ(err, "");
}

// Output that fails at any byte, from the first to the last line's newline, ends
// the run with status 1 and the failure's reason, keeping what was written before it.
// A failure that gives no reason (errno 0) is reported as an input/output error;
// the C library's longest reason (EILSEQ's, 49 characters) is reported whole.
TEST(RocketDriver, OutputFailingAtAnyByteIsReportedWithItsReason)
{
    struct Case {
        int errnoSet;
        int reported;
    };
    const Case cases[] = {{ENOSPC, ENOSPC}, {0, EIO}, {EILSEQ, EILSEQ}};
    const std::string transcript = readTranscript();
    for (const Case& c : cases) {
        const std::string diagnostic =
            std::string("rocket: write error: ") + std::strerror(c.reported) + "\n";
        for (std::size_t capacity = 0; capacity < transcript.size(); ++capacity) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", errno " +
                         std::to_string(c.errnoSet));
            RecordingBuffer out(capacity, c.errnoSet);
            const auto [status, err] = runDriver(&out);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, diagnostic);
            EXPECT_EQ(out.text(), transcript.substr(0, capacity));
        }
    }
}

} // namespace
