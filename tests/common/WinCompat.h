#pragma once
// What the tests take from POSIX and Windows lacks, given to every test file
// of the Windows build. Paths like "/tmp/..." name \tmp on the current drive,
// which under Wine is the host's /tmp. No <windows.h> here: its macros (near,
// far, min, max, ERROR) would land in every test file.

#include <direct.h>
#include <process.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

inline char* mkdtemp(char* pattern)
{
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0)
        return nullptr;
    static unsigned serial = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        const unsigned n =
            (unsigned(_getpid()) * 7919u + unsigned(std::time(nullptr)) + serial++ * 104729u) % 1000000u;
        std::snprintf(pattern + length - 6, 7, "%06u", n);
        if (_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
