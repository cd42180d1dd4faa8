// The command table of InvokeZT: for each command number 1 to 55 the automation method it calls,
// the Octave arguments it expects with the D-Bus type each becomes, and the D-Bus types of the out
// values that become its further outputs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zt::invokezt {

constexpr int kCommandCount = 55;

// How an Octave argument is tested.
//   S    a char array that is not complex; S1 also exactly one row
//   N    a numeric array that is not complex; N1 also one row; N11 also one row and one column
//   A    a real double array, every element used in storage order
enum class ArgKind { S, S1, N, N1, N11, A };

struct ArgSpec {
    ArgKind kind;
    // The D-Bus type of the method parameter: "y" 8-bit, "n" 16-bit, "i" 32-bit, "d" double,
    // "s" UTF-8 string, "ad" array of doubles.
    std::string_view type;
    // The position of that parameter among the method's in-parameters (DemandRender takes its
    // sample count first and the samples second, while Octave passes the samples first).
    int param = 0;
};

constexpr std::size_t kMaxArgs = 8;
constexpr std::size_t kMaxOuts = 9;

struct Command {
    int number = 0;
    std::string_view method;
    int nrhs = 1;           // the count of Octave arguments, the command number included
    bool silent = false;    // more arguments return at once instead of raising an error
    std::size_t argCount = 0;
    std::array<ArgSpec, kMaxArgs> args{};
    // The out values after the HRESULT, one D-Bus type each: "s", "i", "n", "y", "d", "ad", "as", "an".
    std::size_t outCount = 0;
    std::array<std::string_view, kMaxOuts> outs{};

    // The D-Bus signatures of the call and of its reply (the HRESULT "i" first).
    std::string InSignature() const;
    std::string OutSignature() const;
};

// The command of that number; null outside 1 to 55.
const Command* FindCommand(int number);

// The method name of command 1 to 55, "Unsupported function" for any other number.
std::string_view GetCommandName(int number);

}  // namespace zt::invokezt
