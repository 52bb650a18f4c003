#pragma once

// The few POSIX loader calls the tests' bare VST3 host (tests/support/Vst3Module.h)
// makes, on Windows' loader, so that the same host code opens the Windows
// module: dlopen is LoadLibrary, dlsym GetProcAddress, dlclose FreeLibrary.
// A Windows VST3 module's entry points are InitDll and ExitDll where a Linux
// one has ModuleEntry and ModuleExit, so those two names are looked up under
// the Windows ones. (ModuleEntry takes the module's handle and InitDll takes
// nothing: on x64 Windows the caller's argument is simply left unread.)

#include <windows.h>

#include <cstring>
#include <string>

#define RTLD_LOCAL 0
#define RTLD_NOW 0

namespace PosixOnWindows
{
    inline std::string& lastError()
    {
        static std::string error;
        return error;
    }
}

inline void* dlopen (const char* path, int)
{
    auto* module = LoadLibraryA (path);
    if (module == nullptr)
        PosixOnWindows::lastError() = "LoadLibrary failed with error " + std::to_string (GetLastError());
    return (void*) module;
}

inline const char* dlerror()
{
    return PosixOnWindows::lastError().empty() ? nullptr : PosixOnWindows::lastError().c_str();
}

inline void* dlsym (void* module, const char* name)
{
    if (std::strcmp (name, "ModuleEntry") == 0)
        name = "InitDll";
    else if (std::strcmp (name, "ModuleExit") == 0)
        name = "ExitDll";

    return (void*) GetProcAddress ((HMODULE) module, name);
}

inline int dlclose (void* module)
{
    return FreeLibrary ((HMODULE) module) ? 0 : 1;
}
