#pragma once

// uname() for the tests' bare VST3 host on Windows (tests/windows/posix/dlfcn.h
// says why): this build's processor.

struct utsname
{
    char machine[16];
};

inline int uname (utsname* name)
{
    const char machine[] = "x86_64";
    for (unsigned i = 0; i < sizeof (machine); ++i)
        name->machine[i] = machine[i];
    return 0;
}
