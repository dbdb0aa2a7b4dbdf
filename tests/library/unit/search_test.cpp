// Where the services component is loaded from: the system's search order
// for a bare file name, but never the current folder. The program is built
// twice, into a folder that holds a morvane.dll and into one that does not;
// every case runs with a morvane.dll planted in the current folder, which
// must never be loaded. A third build lives in a folder whose name the ANSI
// code page cannot write ("Пример"): LoadLibraryA is given its short name.
#include <windows.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_lines.h"

#if !defined(PROGRAM_FOLDER_HOLDS_SERVICES) || !defined(PROGRAM_FOLDER_OUTSIDE_CODE_PAGE)
#error "PROGRAM_FOLDER_HOLDS_SERVICES and PROGRAM_FOLDER_OUTSIDE_CODE_PAGE must be 0 or 1"
#endif

namespace {

// The program's folder as Windows keeps it, in wide text.
[[maybe_unused]] std::wstring ProgramFolderW()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.rfind(L'\\'));
}

// Wide text in the ANSI code page, as the system writes it ('?' for what it
// cannot), and whether anything was replaced.
[[maybe_unused]] std::string Narrow(const std::wstring &text, bool *replaced = nullptr)
{
    char narrow[MAX_PATH * 2];
    BOOL used = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, narrow, sizeof narrow, "?", &used);
    if (replaced != nullptr)
        *replaced = used != FALSE;
    return n > 0 ? std::string(narrow) : std::string();
}

#if PROGRAM_FOLDER_HOLDS_SERVICES
std::wstring LongPath(const std::wstring &path)
{
    wchar_t full[MAX_PATH];
    DWORD n = GetLongPathNameW(path.c_str(), full, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(full) : path;
}

// The program folder's morvane.dll as LoadLibraryA must be given it.
std::string ProgramServicesForAnsi()
{
    std::wstring path = ProgramFolderW() + L"\\morvane.dll";
#if PROGRAM_FOLDER_OUTSIDE_CODE_PAGE
    wchar_t shortPath[MAX_PATH];
    DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return n > 0 && n < MAX_PATH ? Narrow(shortPath) : std::string("no short name");
#else
    return Narrow(path);
#endif
}

std::wstring LoadedServicesW()
{
    HMODULE module = GetModuleHandleW(L"morvane.dll");
    wchar_t path[MAX_PATH] = L"";
    if (module != nullptr)
        GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}
#endif

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.rfind('\\'));
}

// <test root>\search\<this program's folder>
std::string TestRoot()
{
    std::string folder = ProgramFolder();
    folder.resize(folder.rfind('\\'));
    return folder.substr(0, folder.rfind('\\'));
}

std::string Under(const std::string &relative) { return TestRoot() + "\\" + relative; }
std::string Planted() { return Under("search\\planted\\morvane.dll"); }
std::string ServicesIn(const char *variant) { return Under(std::string("services\\") + variant + "\\morvane.dll"); }

std::string LoadedPath(HMODULE module)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length);
}

std::string LoadedServices()
{
    HMODULE module = GetModuleHandleA("morvane.dll");
    return module != nullptr ? LoadedPath(module) : std::string();
}

class ServicesSearch : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // No DLL directory unless a case sets one; the planted file's folder
        // is the current one, and PATH holds no services component.
        SetDllDirectoryA(nullptr);
        char folder[MAX_PATH];
        GetCurrentDirectoryA(sizeof folder, folder);
        SavedFolder = folder;
        ASSERT_TRUE(SetCurrentDirectoryA(Under("search\\planted").c_str()));
        ASSERT_NE(GetFileAttributesA("morvane.dll"), INVALID_FILE_ATTRIBUTES) << "nothing planted";
        SetPath(".;search\\planted;" + Under("services\\none"));
        FixtureLogClear();
    }
    void TearDown() override
    {
        EXPECT_EQ(GetModuleHandleA(Planted().c_str()), nullptr) << "the planted morvane.dll was loaded";
        SetCurrentDirectoryA(SavedFolder.c_str());
        CoreTest::TearDown();
    }
    void SetPath(const std::string &value) { SetEnvironmentVariableA("PATH", value.c_str()); }
    // Starts and stops one services handle; the loads it made, from the log.
    std::vector<std::string> LoadsOfOneStart(Status *status)
    {
        int32_t handle = -1;
        *status = scmStart(&handle, 0);
        Loaded = LoadedServices();
        if (*status == 0)
            scmStop(&handle, 0);
        Log = TakeLog();
        return Only(Log, {CALLED(LoadLibraryA)});
    }
    std::string SavedFolder;
    std::string Loaded;  // the morvane.dll loaded while the handle was held
    std::string Log;
};

#if PROGRAM_FOLDER_HOLDS_SERVICES

TEST_F(ServicesSearch, ProgramFolderComesBeforeTheCurrentFolderAndPath)
{
    SetPath(".;" + Under("services\\full"));
    Status status;
    int32_t handle = -1;
    status = scmStart(&handle, 0);
    std::wstring loaded = LoadedServicesW();
    if (status == 0)
        scmStop(&handle, 0);
    Log = TakeLog();
    EXPECT_EQ(Only(Log, {CALLED(LoadLibraryA)}), std::vector<std::string>{LoadLibraryLine(ProgramServicesForAnsi())})
        << Log;
    EXPECT_EQ(status, 0u);
    // The very file, however it was named to the loader.
    EXPECT_EQ(LongPath(loaded), LongPath(ProgramFolderW() + L"\\morvane.dll"));
}

#if PROGRAM_FOLDER_OUTSIDE_CODE_PAGE

TEST_F(ServicesSearch, TheFolderIsReallyOutsideTheCodePageAndItsShortNameInside)
{
    bool replaced = false;
    Narrow(ProgramFolderW(), &replaced);
    EXPECT_TRUE(replaced) << "the code page writes the program's folder; the cases prove nothing";
    std::string shortName = ProgramServicesForAnsi();
    EXPECT_EQ(shortName.find('?'), std::string::npos) << shortName;
    EXPECT_NE(shortName, "no short name");
}

TEST_F(ServicesSearch, WithoutAShortNameTheLoadFailsNamingTheFolder)
{
    Os.NoShortNames = true;
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "AIF");
    TakeEnvironmentSnapshot();
    TakeLog();
    Status status;
    EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{}) << Log;
    EXPECT_EQ(status, 8020u);
    EXPECT_EQ(Loaded, "");
    EXPECT_EQ(Only(Log, {CALLED(MessageBoxA)}),
              (std::vector<std::string>{
                  MessageBoxLine("ServicesIfc: OS Status: 1113: Could not load component: morvane.dll: found in " +
                                 Narrow(ProgramFolderW()) +
                                 ", a folder whose name, long or short, the ANSI code page cannot write"),
                  MessageBoxLine("ServicesIfc: Returning Status: 8020")}))
        << Log;
    EXPECT_EQ(ServicesComponent.Kind, KindNotLoaded);
    EXPECT_EQ(StartCount, 0);
}

#endif

TEST_F(ServicesSearch, AModuleTheProcessHasLoadedIsTheOneUsed)
{
    // Loaded from a folder of its own before the first services call: the
    // library takes a reference on it rather than loading the program's.
    HMODULE own = LoadLibraryA(ServicesIn(ServicesVariant::no_writetext).c_str());
    ASSERT_NE(own, nullptr);
    TakeLog();
    int32_t handle = -1;
    EXPECT_EQ(scmStart(&handle, 0), 0u);
    EXPECT_EQ(ServicesComponent.Module, (ModuleHandle)own);
    EXPECT_EQ(Only(TakeLog(), {CALLED(LoadLibraryA)}),
              std::vector<std::string>{LoadLibraryLine(ServicesIn(ServicesVariant::no_writetext))});
    EXPECT_EQ(scmStop(&handle, 0), 0u);
    // Its reference given back, ours still holds the module.
    EXPECT_EQ(GetModuleHandleA("morvane.dll"), own);
    FreeLibrary(own);
}

#else

TEST_F(ServicesSearch, AbsoluteFolderOfPathComesAfterTheDllDirectoryAndNeverTheCurrentOne)
{
    struct Case {
        const char *DllDirectory;  // a services variant, or null for none
        const char *PathEntry;     // how PATH names the folder of the full double
        const char *Found;
    };
    const Case cases[] = {
        {nullptr, "\"%s\"", ServicesVariant::full},  // quoted: one folder
        {nullptr, "%s\\", ServicesVariant::full},    // with its separator
        {ServicesVariant::no_writetext, "%s", ServicesVariant::no_writetext},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.DllDirectory != nullptr ? c.DllDirectory : "no DLL directory") + ", " +
                     c.PathEntry);
        SetDllDirectoryA(c.DllDirectory != nullptr ? Under(std::string("services\\") + c.DllDirectory).c_str()
                                                   : nullptr);
        // Relative entries first, found from the current folder: passed over.
        SetPath(".;search\\planted;" + Under("services\\none") + ";" + Format(c.PathEntry, Under("services\\full").c_str()));
        Status status;
        EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{LoadLibraryLine(ServicesIn(c.Found))}) << Log;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(Loaded, ServicesIn(c.Found));
        EXPECT_EQ(GetModuleHandleA("morvane.dll"), nullptr) << "the last handle given back, the component is freed";
    }
}

TEST_F(ServicesSearch, ARelativeDllDirectoryIsPassedOver)
{
    // Named from the current folder, which holds the planted file: a
    // relative DLL directory is skipped as a relative PATH entry is.
    for (const char *relative : {".", "..\\planted"}) {
        SCOPED_TRACE(relative);
        ASSERT_TRUE(SetDllDirectoryA(relative));
        SetPath(Under("services\\full"));
        Status status;
        EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{LoadLibraryLine(ServicesIn(ServicesVariant::full))})
            << Log;
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(ServicesSearch, FoundNowhereFailsAsALoadOfTheBareNameDoesWithoutLoadingAnything)
{
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "AIF");
    TakeEnvironmentSnapshot();
    SetErrorMode(SEM_FAILCRITICALERRORS);
    TakeLog();
    Status status;
    EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{}) << Log;
    EXPECT_EQ(status, 8020u);
    EXPECT_EQ(Loaded, "");
    // The error mode is set around the search as around a load, and the
    // failure reads as a failed load of "morvane.dll".
    EXPECT_EQ(Only(Log, {CALLED(SetErrorMode), CALLED(MessageBoxA)}),
              (std::vector<std::string>{SetErrorModeLine(LoadErrorMode), SetErrorModeLine(SEM_FAILCRITICALERRORS),
                                        MessageBoxLine("ServicesIfc: OS Status: 126: Could not load component: morvane.dll"),
                                        MessageBoxLine("ServicesIfc: Returning Status: 8020")}))
        << Log;
    EXPECT_EQ(ServicesComponent.Kind, KindNotLoaded);
    EXPECT_EQ(ServicesComponent.Module, nullptr);
    EXPECT_EQ(StartCount, 0);
}

#endif

}  // namespace
