// The window tests' main on Windows. The program itself ends with
// TerminateProcess, cutting off render threads still at work; a test binary
// that returns from main instead runs ExitProcess, which under Wine now and
// then waits forever on a thread the toolkit or a detached render left
// behind. So the tests end the way the program does, once their results are
// written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
