// The test harness: lays out a scenario (which services double the loader
// finds, which implementation double it hands out), loads qarnith.dll the
// way an application does with its OS calls observed, starts a fresh
// process where a case needs one, and reads back the record.
#ifndef QARNITH_TEST_HARNESS_H
#define QARNITH_TEST_HARNESS_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_state.h"
#include "fixture_variants.h"
#include "log_lines.h"

// ---- the OS calls the library makes, seen from the test side ----------
struct OsControl {
    // When set, LoadLibraryA of a path containing FailLoadMatch fails with
    // FailLoadError as the thread's last error.
    const char *FailLoadMatch;
    DWORD FailLoadError;
    // When set, MessageBoxA is passed to the real one (a visible box).
    bool RealMessageBox;
    // When set, the library's EnterCriticalSection, LeaveCriticalSection and
    // DeleteCriticalSection calls are logged with the section's address, as
    // "EnterCriticalSection(0x...)" (they always pass through).
    bool LogLocks;
    // When set, GetShortPathNameW answers 0 with ERROR_FILE_NOT_FOUND, as
    // on a volume where 8.3 names are turned off.
    bool NoShortNames;
};
extern OsControl Os;

// Patches the import address table of `module` so that its calls of
// LoadLibraryA, GetProcAddress, FreeLibrary, SetErrorMode and MessageBoxA
// are logged (and controlled by Os); its critical-section calls are logged
// only while Os.LogLocks is set; GetShortPathNameW follows Os.NoShortNames. Returns the number of entries patched.
int HookOsCalls(HMODULE module);

// ---- fixture layout ------------------------------------------------------
std::string FixturePath(const std::string &relative);  // under the test root
// The variants the fixtures build, by their folder names:
// ServicesVariant::full, ImplVariant::no_host, ...; ServicesVariant::none
// holds no services component. What each leaves out of its list, the
// names separated by blanks: ServicesOmitted::no_writetext, ...
#define FIXTURE_VARIANT_NAME(variant, omitted) constexpr char variant[] = #variant;
#define FIXTURE_VARIANT_OMITTED(variant, omitted) constexpr char variant[] = omitted;
namespace ServicesVariant {
FIXTURE_SERVICES_VARIANTS(FIXTURE_VARIANT_NAME)
constexpr char none[] = FIXTURE_SERVICES_EMPTY;
}  // namespace ServicesVariant
namespace ServicesOmitted {
FIXTURE_SERVICES_VARIANTS(FIXTURE_VARIANT_OMITTED)
}
namespace ImplVariant {
FIXTURE_IMPL_VARIANTS(FIXTURE_VARIANT_NAME)
}
namespace ImplOmitted {
FIXTURE_IMPL_VARIANTS(FIXTURE_VARIANT_OMITTED)
}
#undef FIXTURE_VARIANT_NAME
#undef FIXTURE_VARIANT_OMITTED
void UseServices(const char *variant);  // a ServicesVariant: the folder the loader searches
// The full path the library loads the services double by: morvane.dll in
// the folder UseServices chose (in "none", a file that is not there).
std::string ServicesPath();
void UseImpl(const char *variant);      // an ImplVariant: the path the services double hands out
std::string ImplPath(const char *variant);
bool ModuleLoaded(const char *name);
void DropFixtureModules();  // frees every reference to the doubles still held

// ---- the record -----------------------------------------------------------
std::string TakeLog();  // the log so far; clears it
std::vector<std::string> Lines(const std::string &log);
// The lines that begin with one of the prefixes, in order.
std::vector<std::string> Only(const std::string &log, std::initializer_list<std::string> prefixes);
std::string Join(const std::vector<std::string> &lines);

// ---- the library as an application loads it -------------------------------
HMODULE LoadLibraryUnderTest();
void UnloadLibraryUnderTest(HMODULE library);

// A fresh library, fixtures reset, OS calls hooked; freed after the test.
class LibraryTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    template <typename F> F Fn(const char *name)
    {
        FARPROC p = GetProcAddress(Library, name);
        EXPECT_NE(p, nullptr) << name;
        return (F)(void *)p;
    }
    HMODULE Library = nullptr;
};

// ---- fresh processes ------------------------------------------------------
struct ChildRun {
    DWORD ExitCode;
    std::string Log;  // what the child's fixture log held when it ended
};
typedef int (*ChildScenario)();
struct ChildRegistration {
    ChildRegistration(const char *name, ChildScenario scenario);
};
// Runs this test program again as a child that runs only `scenario`, with
// the environment changed by `env` (an empty value removes the variable).
ChildRun RunChild(const char *scenario, const std::vector<std::pair<std::string, std::string>> &env = {});
#define CHILD_SCENARIO(name)                                  \
    static int name##_scenario();                             \
    static ChildRegistration name##_registration(#name, name##_scenario); \
    static int name##_scenario()

// Function types of the exports.
typedef uint32_t(__stdcall *Fn1)(uint32_t);
typedef uint32_t(__stdcall *Fn2)(uint32_t, uint32_t);
typedef uint32_t(__stdcall *Fn4)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint32_t(__stdcall *Fn5)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint32_t(__stdcall *Fn6)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint32_t(__stdcall *Fn7)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

#endif
