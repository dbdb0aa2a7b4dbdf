// Where the services component is loaded from: the system's search order
// for a bare file name, but never the current folder. The program is built
// twice, into a folder that holds a morvane.dll and into one that does not;
// every case runs with a morvane.dll planted in the current folder, which
// must never be loaded.
#include <windows.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_lines.h"

#ifndef PROGRAM_FOLDER_HOLDS_SERVICES
#error "PROGRAM_FOLDER_HOLDS_SERVICES must be 0 or 1"
#endif

namespace {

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
    EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{LoadLibraryLine(ProgramFolder() + "\\morvane.dll")})
        << Log;
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Loaded, ProgramFolder() + "\\morvane.dll");
}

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
        const char *Found;
    };
    const Case cases[] = {
        {nullptr, ServicesVariant::full},
        {ServicesVariant::no_writetext, ServicesVariant::no_writetext},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.DllDirectory != nullptr ? c.DllDirectory : "no DLL directory");
        SetDllDirectoryA(c.DllDirectory != nullptr ? Under(std::string("services\\") + c.DllDirectory).c_str()
                                                   : nullptr);
        // A relative entry first, found from the current folder: passed over.
        // A quoted absolute entry is one folder.
        SetPath(".;search\\planted;" + Under("services\\none") + ";\"" + Under("services\\full") + "\"");
        Status status;
        EXPECT_EQ(LoadsOfOneStart(&status), std::vector<std::string>{LoadLibraryLine(ServicesIn(c.Found))}) << Log;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(Loaded, ServicesIn(c.Found));
        EXPECT_EQ(GetModuleHandleA("morvane.dll"), nullptr) << "the last handle given back, the component is freed";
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
