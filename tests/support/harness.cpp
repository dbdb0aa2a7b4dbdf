/*
 * Loads qarnith.dll into the test process against chosen fixture modules, reads the log they
 * share, and reruns the test program as a child for cases that need a process of their own. SetUp
 * resets the fixture state, picks the variants and only then loads the library; TearDown unloads
 * it and checks that it has really gone. The DLL directory, the fixture state and the log belong
 * to the whole process, so one test's choices last until the next sets its own. Child scenarios
 * are registered by name, and the parent finds them again through the command line.
 */
#include "harness.h"

#include <stdio.h>
#include <string.h>

namespace {

// The folder that holds this program: <test root>\bin.
std::string ProgramDirectory()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    *strrchr(path, '\\') = '\0';
    return path;
}

}  // namespace

std::string FixturePath(const std::string &relative)
{
    std::string root = ProgramDirectory();
    // Drops the last folder of the program's path: from C:\t\bin the root is C:\t, and "impl/x"
    // becomes C:\t\impl\x.
    root.resize(root.rfind('\\'));
    std::string path = root + "\\" + relative;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

void UseServices(const char *variant)
{
    // The loader searches the program's folder, then this one: the program's
    // folder holds no morvane.dll, so the variant's folder decides.
    SetDllDirectoryA(FixturePath(std::string("services/") + variant).c_str());
}

std::string ServicesPath()
{
    char folder[MAX_PATH];
    DWORD length = GetDllDirectoryA(sizeof folder, folder);
    // When the buffer is too small the call returns the size it needs, so a length that does not
    // fit is treated as no folder at all.
    return std::string(folder, length < sizeof folder ? length : 0) + "\\morvane.dll";
}

std::string ImplPath(const char *variant) { return FixturePath(std::string("impl/") + variant + "/dbimpl.dll"); }

void UseImpl(const char *variant)
{
    snprintf(FixtureState()->Services.Path, FixtureTextSize, "%s", ImplPath(variant).c_str());
}

bool ModuleLoaded(const char *name) { return GetModuleHandleA(name) != nullptr; }

void DropFixtureModules()
{
    for (const char *name : {"dbimpl.dll", "morvane.dll"}) {
        // Each FreeLibrary gives up one reference, and GetModuleHandleA adds none, so the loop
        // goes on until the module is really out of the process.
        for (HMODULE m; (m = GetModuleHandleA(name)) != nullptr;)
            FreeLibrary(m);
    }
}

std::string TakeLog()
{
    unsigned length = FixtureLogRead(nullptr, 0);
    // One byte more than the text, for the terminator that the read writes; the resize below cuts
    // it off again.
    std::string log(length + 1, '\0');
    FixtureLogRead(&log[0], length + 1);
    log.resize(length);
    // Taking the log also empties it, so the next call returns only what was logged in between.
    FixtureLogClear();
    return log;
}

std::vector<std::string> Lines(const std::string &log)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // Only text ended by a newline counts as a line: "a\nb" gives just "a".
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    return lines;
}

std::vector<std::string> Only(const std::string &log, std::initializer_list<std::string> prefixes)
{
    std::vector<std::string> kept;
    for (const std::string &line : Lines(log)) {
        for (const std::string &prefix : prefixes) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                kept.push_back(line);
                // A line that matches several prefixes is kept once. The order is that of the log,
                // not of the prefixes.
                break;
            }
        }
    }
    return kept;
}

std::string Join(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

HMODULE LoadLibraryUnderTest()
{
    HMODULE library = LoadLibraryA("qarnith.dll");
    // The hooks go into the loaded module, so they can be set only after a successful load. Calls
    // made while it loads are not hooked by this.
    if (library != nullptr)
        HookOsCalls(library);
    return library;
}

void UnloadLibraryUnderTest(HMODULE library)
{
    // The library goes before the fixture modules it may still be using. A null is accepted, so
    // TearDown also works after a failed load.
    if (library != nullptr)
        FreeLibrary(library);
    DropFixtureModules();
}

void LibraryTest::SetUp()
{
    // The reset comes before UseImpl, which writes its path into the fixture state.
    FixtureReset();
    Os = OsControl{};
    UseServices(ServicesVariant::full);
    UseImpl(ImplVariant::full);
    Library = LoadLibraryUnderTest();
    ASSERT_NE(Library, nullptr) << "qarnith.dll did not load: " << GetLastError();
    // Drops what was logged during loading, so a test sees only what its own calls cause.
    FixtureLogClear();
}

void LibraryTest::TearDown()
{
    UnloadLibraryUnderTest(Library);
    // Catches a reference still held to the library, which would carry its state into the next
    // test.
    ASSERT_EQ(GetModuleHandleA("qarnith.dll"), nullptr) << "the library under test stayed loaded";
    FixtureLogClear();
}

// ---- child processes --------------------------------------------------------

namespace {

struct Scenario {
    const char *Name;
    ChildScenario Run;
};
Scenario Scenarios[64];
// Zero before any constructor runs, so registrations made by static objects in other files can
// count on it whatever their order.
int ScenarioCount;

std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>> &changes)
{
    std::string block;
    char *current = GetEnvironmentStringsA();
    for (const char *entry = current; *entry != '\0'; entry += strlen(entry) + 1) {
        bool replaced = false;
        for (const auto &change : changes) {
            size_t n = change.first.size();
            // The equals sign must follow directly, or a change to PATH would also remove PATHEXT.
            if (_strnicmp(entry, change.first.c_str(), n) == 0 && entry[n] == '=')
                replaced = true;
        }
        if (!replaced)
            block.append(entry).push_back('\0');
    }
    FreeEnvironmentStringsA(current);
    for (const auto &change : changes) {
        if (!change.second.empty())
            block.append(change.first + "=" + change.second).push_back('\0');
    }
    block.push_back('\0');
    return block;
}

}  // namespace

ChildRegistration::ChildRegistration(const char *name, ChildScenario scenario)
{
    // Keeps the name as a pointer, so it has to outlive the registration, as a string literal
    // does.
    Scenarios[ScenarioCount++] = Scenario{name, scenario};
}

ChildRun RunChild(const char *scenario, const std::vector<std::pair<std::string, std::string>> &env)
{
    char out[MAX_PATH];
    // With 0 as its number the call picks a free name and creates the file, so children that run
    // at once do not share one.
    GetTempFileNameA(ProgramDirectory().c_str(), "chd", 0, out);
    auto changes = env;
    changes.push_back({"QARNITH_CHILD_OUT", out});
    std::string block = EnvironmentBlock(changes);

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string command = std::string("\"") + program + "\" --child " + scenario;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // An exit code of all ones is what the caller gets when the child could not be started.
    ChildRun run = {~0u, ""};
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, &block[0], nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);  // the exit code is set once it has gone
        ADD_FAILURE() << "child " << scenario << " did not end";
    }
    GetExitCodeProcess(process.hProcess, &run.ExitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    HANDLE file = CreateFileA(out, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD got;
        // A single read returns at most one buffer, so it repeats until it gets nothing more.
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.Log.append(buffer, got);
        CloseHandle(file);
    }
    DeleteFileA(out);
    return run;
}

// Runs a child scenario when the program was started as a child.
int RunChildScenario(const char *name)
{
    for (int i = 0; i < ScenarioCount; ++i) {
        if (strcmp(Scenarios[i].Name, name) == 0) {
            FixtureReset();
            int code = Scenarios[i].Run();
            // Saved only once the scenario has returned; one that ends the process itself does not
            // get here.
            FixtureLogSave();
            return code;
        }
    }
    fprintf(stderr, "no child scenario %s\n", name);
    // Differs from the 99 given to a child that ran out of time, so the two failures can be told
    // apart.
    return 98;
}
