// morvane.dll from the application folder, loaded into the test program as
// qarnith.dll loads it, and its functions taken by name with the list's
// types: SCM(services, scmStart) is scmStart as a ScmFn_scmStart.
#ifndef TESTS_MORVANE_LOADED_SERVICES_H
#define TESTS_MORVANE_LOADED_SERVICES_H

#include <windows.h>

#include <gtest/gtest.h>

#include "app_folder.h"
#include "services_functions.h"

struct LoadedServices {
    LoadedServices() : Module(LoadLibraryA(Built("morvane.dll").string().c_str())) { EXPECT_NE(Module, nullptr); }
    ~LoadedServices() { FreeLibrary(Module); }
    LoadedServices(const LoadedServices &) = delete;
    LoadedServices &operator=(const LoadedServices &) = delete;
    template <typename F> F Get(const char *name)
    {
        FARPROC p = GetProcAddress(Module, name);
        EXPECT_NE(p, nullptr) << name;
        return (F)(void *)p;
    }
    HMODULE Module;
};

#define SCM(services, name) ((services).Get<ScmFn_##name>(#name))

#endif
