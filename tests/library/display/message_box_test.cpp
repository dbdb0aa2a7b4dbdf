// The failure box as a user sees it: a real window under a virtual X display
// (tools/xvfb-run-test.sh starts one per case), found and closed from the X
// side with xdotool, while a second thread that needs to bind waits for the
// lock that the box holds.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char *const Caption = EventSource;
const DWORD ModuleNotFound = 126;  // what the loader sets for a missing file

// ---- programs of the host system ------------------------------------------
// Wine starts a Unix executable given by its path; Z: is the Unix root.

std::string HostPath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

bool HostProgramPresent(const char *unixPath)
{
    return GetFileAttributesA(HostPath(unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The Unix name of a file of the build tree, for the host programs.
std::string UnixPathOf(const std::string &windowsPath)
{
    typedef char *(CDECL * ToUnix)(const WCHAR *);
    ToUnix toUnix = (ToUnix)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (toUnix == nullptr)
        return "";
    std::wstring wide(windowsPath.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, &wide[0], (int)wide.size());
    char *unix = toUnix(wide.c_str());
    if (unix == nullptr)
        return "";
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a shell command of the host system and returns what it printed.
// Wine hands a Unix child neither our pipes nor a process handle to wait on,
// so the shell writes the output to a file and marks the end with another;
// bounded in time, so a stuck tool cannot hang the case.
std::string RunHost(const std::string &script, DWORD timeoutMs = 10000)
{
    static LONG counter;
    std::string base = FixturePath("display\\host-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(InterlockedIncrement(&counter)));
    std::string out = UnixPathOf(base + ".out");
    std::string done = UnixPathOf(base + ".done");
    std::string command = "/bin/sh -c \"(" + script + ") </dev/null >'" + out + "' 2>/dev/null; : >'" + done + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(HostPath("/bin/sh").c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return "";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (DWORD deadline = GetTickCount() + timeoutMs; GetFileAttributesA((base + ".done").c_str()) == INVALID_FILE_ATTRIBUTES;) {
        if ((LONG)(GetTickCount() - deadline) >= 0)
            break;
        Sleep(5);
    }
    std::string text;
    if (FILE *file = fopen((base + ".out").c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        fclose(file);
    }
    DeleteFileA((base + ".out").c_str());
    DeleteFileA((base + ".done").c_str());
    return text;
}

std::vector<unsigned long> XWindowsNamed(const char *pattern)
{
    // Depth 1: the root window's own children, the top-level windows.
    std::istringstream in(
        RunHost(std::string("xdotool search --maxdepth 1 --onlyvisible --name '") + pattern + "'"));
    std::vector<unsigned long> ids;
    for (unsigned long id; in >> id;)
        ids.push_back(id);
    return ids;
}

// ---- the boxes ------------------------------------------------------------

struct Box {
    HWND Window = nullptr;
    DWORD Thread = 0;       // the thread that called MessageBoxA
    std::string Class;      // of the top-level window
    std::string Caption;
    std::string Text;       // of its message control
    bool TopLevel = false;  // no parent and no owner
    unsigned long XWindow = 0;
    bool ListedOnX = false;  // a visible child of the X root, found there by its caption
    bool ClosedByX = false;  // gone after the X side pressed Return in it
};

struct FindState {
    DWORD Process;
    HWND Found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param)
{
    FindState *state = (FindState *)param;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char caption[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (process == state->Process && IsWindowVisible(window) && strcmp(caption, Caption) == 0) {
        state->Found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ReadMessageText(HWND child, LPARAM param)
{
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof cls);
    if (_stricmp(cls, "Static") != 0)
        return TRUE;
    int length = GetWindowTextLengthA(child);
    if (length <= 0)
        return TRUE;  // the icon's control
    std::string text(length + 1, '\0');
    GetWindowTextA(child, &text[0], length + 1);
    text.resize(strlen(text.c_str()));
    *(std::string *)param = text;
    return FALSE;
}

// Watches this process's windows on one desktop: reads each box as it
// appears, checks it from the X side and closes it there. The first box can
// be held open until the test releases it.
class BoxWatcher {
public:
    BoxWatcher(HDESK desktop, std::string screenshot, bool holdFirst)
        : Desktop(desktop), Screenshot(std::move(screenshot)), HoldFirst(holdFirst)
    {
        FirstOpen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Thread = CreateThread(nullptr, 0, &BoxWatcher::Main, this, 0, nullptr);
    }
    ~BoxWatcher()
    {
        Stop();
        CloseHandle(FirstOpen);
        CloseHandle(Release);
    }
    void Stop()
    {
        if (Thread == nullptr)
            return;
        Stopping = true;
        SetEvent(Release);
        WaitForSingleObject(Thread, 30000);
        CloseHandle(Thread);
        Thread = nullptr;
    }
    bool WaitFirstOpen(DWORD ms) { return WaitForSingleObject(FirstOpen, ms) == WAIT_OBJECT_0; }
    void ReleaseFirst() { SetEvent(Release); }
    std::vector<Box> Boxes()
    {
        std::lock_guard<std::mutex> hold(Lock);
        return Seen;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(Lock);
        return Seen.size();
    }

private:
    static DWORD WINAPI Main(void *self)
    {
        ((BoxWatcher *)self)->Run();
        return 0;
    }

    void Run()
    {
        SetThreadDesktop(Desktop);
        while (!Stopping) {
            FindState state = {GetCurrentProcessId(), nullptr};
            EnumWindows(FindBox, (LPARAM)&state);
            if (state.Found == nullptr) {
                Sleep(10);
                continue;
            }
            Box box = Describe(state.Found);
            size_t index;
            {
                std::lock_guard<std::mutex> hold(Lock);
                index = Seen.size();
                Seen.push_back(box);
            }
            if (index == 0) {
                Sleep(200);  // let the box paint before the picture is taken
                TakeScreenshot();
                SetEvent(FirstOpen);
                if (HoldFirst)
                    WaitForSingleObject(Release, 20000);
            }
            bool closed = Close(box);
            std::lock_guard<std::mutex> hold(Lock);
            Seen[index].ClosedByX = closed;
        }
    }

    Box Describe(HWND window)
    {
        Box box;
        box.Window = window;
        box.Thread = GetWindowThreadProcessId(window, nullptr);
        char text[256] = "";
        GetClassNameA(window, text, sizeof text);
        box.Class = text;
        GetWindowTextA(window, text, sizeof text);
        box.Caption = text;
        box.TopLevel = GetParent(window) == nullptr && GetWindow(window, GW_OWNER) == nullptr;
        EnumChildWindows(window, ReadMessageText, (LPARAM)&box.Text);
        // The X window behind the top-level window appears once it is mapped.
        for (DWORD deadline = GetTickCount() + 5000; (LONG)(GetTickCount() - deadline) < 0; Sleep(20)) {
            box.XWindow = (unsigned long)(uintptr_t)GetPropA(window, "__wine_x11_whole_window");
            if (box.XWindow == 0)
                continue;
            std::vector<unsigned long> ids = XWindowsNamed(("^" + std::string(Caption) + "$").c_str());
            for (unsigned long id : ids)
                box.ListedOnX = box.ListedOnX || id == box.XWindow;
            if (box.ListedOnX)
                break;
        }
        return box;
    }

    bool Close(const Box &box)
    {
        if (box.XWindow != 0) {
            // A key that reaches the box before it has the focus is lost:
            // press again until it is gone (the key goes to this box's own
            // X window, never to the next box).
            for (DWORD deadline = GetTickCount() + 5000; (LONG)(GetTickCount() - deadline) < 0;) {
                RunHost("xdotool key --window " + std::to_string(box.XWindow) + " Return");
                for (DWORD wait = GetTickCount() + 250; (LONG)(GetTickCount() - wait) < 0; Sleep(10)) {
                    if (!IsWindow(box.Window))
                        return true;
                }
            }
        }
        // Not closed from the X side: end it here so the case cannot hang.
        PostMessageA(box.Window, WM_COMMAND, IDOK, 0);
        for (DWORD deadline = GetTickCount() + 5000; IsWindow(box.Window) && (LONG)(GetTickCount() - deadline) < 0;)
            Sleep(10);
        return false;
    }

    void TakeScreenshot()
    {
        std::string png = UnixPathOf(Screenshot);
        if (png.empty())
            return;
        // The convert first on PATH may be a stand-in: the real one by name.
        RunHost("xwd -root -silent | convert-im6.q16 xwd:- 'png:" + png + "'");
    }

    HDESK Desktop;
    std::string Screenshot;
    bool HoldFirst;
    HANDLE FirstOpen;
    HANDLE Release;
    HANDLE Thread;
    std::atomic<bool> Stopping{false};
    std::mutex Lock;
    std::vector<Box> Seen;
};

// An application thread making one exported call, on the test's desktop.
class Caller {
public:
    Caller(HDESK desktop, std::function<uint32_t()> call) : Desktop(desktop), Call(std::move(call))
    {
        Thread = CreateThread(nullptr, 0, &Caller::Main, this, 0, &Id);
    }
    ~Caller() { CloseHandle(Thread); }
    // A bind that never ends would leave the case hanging with a box open:
    // end the whole program instead, and say why.
    void Join(const char *name)
    {
        if (WaitForSingleObject(Thread, 60000) != WAIT_OBJECT_0) {
            fprintf(stderr, "the call on thread %s did not return\n", name);
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    DWORD Id = 0;
    std::atomic<bool> Entered{false};
    std::atomic<bool> Returned{false};
    uint32_t Result = ~0u;

private:
    static DWORD WINAPI Main(void *self)
    {
        Caller *caller = (Caller *)self;
        SetThreadDesktop(caller->Desktop);
        caller->Entered = true;
        caller->Result = caller->Call();
        caller->Returned = true;
        return 0;
    }
    HDESK Desktop;
    std::function<uint32_t()> Call;
    HANDLE Thread = nullptr;
};

std::string LogSoFar()
{
    unsigned length = FixtureLogRead(nullptr, 0);
    std::string log(length + 1, '\0');
    FixtureLogRead(&log[0], length + 1);
    log.resize(strlen(log.c_str()));
    return log;
}

bool IsPng(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char head[8] = {};
    size_t got = fread(head, 1, sizeof head, file);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    return got == 8 && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && size > 1000;
}

// ---- the cases ------------------------------------------------------------

struct Scenario {
    const char *Name;
    const char *Services;  // the services double's folder
    const char *Impl;      // the implementation's folder; "missing" holds none
    const char *Codes;     // the value of TSLY_DISP_LOAD_ERRS
    // The boxes of one failed bind, in order; the path the services
    // component hands out is given.
    std::vector<std::string> (*Texts)(const std::string &implPath);
    uint32_t Status;
};

void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.Name; }

std::vector<std::string> ImplMissingTexts(const std::string &implPath)
{
    return {"DBNamesIfc: OS Status: " + std::to_string(ModuleNotFound) + ": Could not load component: " + implPath,
            "DBNamesIfc: Returning Status: 8020"};
}

// The services component cannot load: its load reports under its own name;
// the binder's report then tries the load again while it writes, and those
// boxes come before the binder's own.
std::vector<std::string> ServicesMissingTexts(const std::string &)
{
    std::string load = "ServicesIfc: OS Status: " + std::to_string(ModuleNotFound) +
                       ": Could not load component: morvane.dll";
    std::string closing = "ServicesIfc: Returning Status: 8020";
    return {load, closing, load, closing, "DBNamesIfc: Returning Status: 8020"};
}

const Scenario Scenarios[] = {
    {"ImplementationMissing", ServicesVariant::full, "missing", "dbn", ImplMissingTexts, 8020},
    {"ServicesMissing", ServicesVariant::none, ImplVariant::full, "Aif;dBn", ServicesMissingTexts, 8020},
};

class MessageBoxUnderX : public LibraryTest, public testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override
    {
        const char *display = getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            const char *why = getenv("QARNITH_NO_DISPLAY");
            GTEST_SKIP() << "no X display: "
                         << (why != nullptr ? why : "DISPLAY is not set (run through tools/xvfb-run-test.sh)");
        }
        for (const char *tool : {"/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/convert-im6.q16"}) {
            if (!HostProgramPresent(tool))
                GTEST_SKIP() << "no X display tools: " << tool << " is not installed";
        }
        // With no window manager, Wine waits two seconds for one whenever a
        // managed window is hidden; this program's windows are unmanaged.
        // Read when Wine's X11 driver starts, at the first window.
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\message_box_test.exe\\X11 Driver", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "Managed", 0, REG_SZ, (const BYTE *)"N", 2);
            RegCloseKey(key);
        }
        // A desktop of this process's own: its desktop process starts with
        // this display, apart from the programs that run without one.
        std::string name = "qarnith-x-" + std::to_string(GetCurrentProcessId());
        Desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ASSERT_NE(Desktop, nullptr) << GetLastError();
        ASSERT_TRUE(SetThreadDesktop(Desktop)) << GetLastError();

        // Read when the library is attached: set before it is loaded.
        SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", GetParam().Codes);
        LibraryTest::SetUp();
        UseServices(GetParam().Services);
        UseImpl(GetParam().Impl);
        Os.RealMessageBox = true;
    }
    void TearDown() override
    {
        LibraryTest::TearDown();
        if (Desktop != nullptr)
            CloseDesktop(Desktop);
    }
    std::string ScreenshotPath()
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name) {
            if (c == '/')
                c = '-';
        }
        return FixturePath("display\\" + name + ".png");
    }
    HDESK Desktop = nullptr;
};

TEST_P(MessageBoxUnderX, SecondBinderWaitsWhileTheBoxesAreOpen)
{
    const Scenario &scenario = GetParam();
    std::vector<std::string> perBind = scenario.Texts(FixtureState()->Services.Path);
    const size_t n = perBind.size();
    auto names = Fn<Fn2>("SQLGetDatabaseNames");
    auto version = Fn<Fn5>("DBUGetVersion");
    std::string screenshot = ScreenshotPath();
    DeleteFileA(screenshot.c_str());

    BoxWatcher watcher(Desktop, screenshot, true);
    Caller first(Desktop, [&] { return names(0x11, 0x22); });
    ASSERT_TRUE(watcher.WaitFirstOpen(20000)) << "no box appeared";

    // The first box is open and holds the lock: a second thread that needs
    // to bind gets no further than the lock.
    // The lock hook logs the second thread's EnterCriticalSection before it
    // blocks there: that line, and nothing after it, shows where it waits.
    std::string logWhileOpen = LogSoFar();
    Os.LogLocks = true;
    Caller second(Desktop, [&] { return version(1, 2, 3, 4, 5); });
    std::string since;
    for (DWORD deadline = GetTickCount() + 5000; (LONG)(GetTickCount() - deadline) < 0; Sleep(1)) {
        since = LogSoFar().substr(logWhileOpen.size());
        if (since.find(CALLED(EnterCriticalSection)) != std::string::npos)
            break;
    }
    EXPECT_EQ(Lines(since).size(), 1u) << since;
    EXPECT_EQ(since.rfind(CALLED(EnterCriticalSection), 0), 0u) << since;
    Sleep(100);
    Os.LogLocks = false;
    EXPECT_FALSE(second.Returned);
    EXPECT_FALSE(first.Returned);
    EXPECT_EQ(watcher.Count(), 1u) << "another box appeared while the first was open";
    EXPECT_EQ(LogSoFar(), logWhileOpen + since) << "the library went on while the box was open";

    watcher.ReleaseFirst();
    first.Join("first");
    second.Join("second");
    // The second bind's boxes are closed before its call returns; give the
    // watcher the moment it needs to note the last one closed.
    for (DWORD deadline = GetTickCount() + 5000;
         (LONG)(GetTickCount() - deadline) < 0 && !(watcher.Count() == 2 * n && watcher.Boxes().back().ClosedByX);)
        Sleep(10);
    watcher.Stop();

    EXPECT_EQ(first.Result, scenario.Status);
    EXPECT_EQ(second.Result, scenario.Status);

    std::vector<Box> boxes = watcher.Boxes();
    std::vector<std::string> texts;
    for (const Box &box : boxes)
        texts.push_back(box.Text);
    std::vector<std::string> expected = perBind;
    expected.insert(expected.end(), perBind.begin(), perBind.end());
    EXPECT_EQ(Join(texts), Join(expected));
    ASSERT_EQ(boxes.size(), 2 * n);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box &box = boxes[i];
        SCOPED_TRACE("box " + std::to_string(i + 1) + ": " + box.Text);
        // The first bind shows all its boxes before the second bind starts.
        EXPECT_EQ(box.Thread, i < n ? first.Id : second.Id);
        EXPECT_EQ(box.Class, "#32770");
        EXPECT_EQ(box.Caption, Caption);
        EXPECT_TRUE(box.TopLevel);
        EXPECT_TRUE(box.ListedOnX) << "X window " << box.XWindow << " is not a visible top-level window named "
                                   << Caption;
        EXPECT_TRUE(box.ClosedByX);
    }

    // What the library asked for: no owner, the caption, task-modal alone.
    std::vector<std::string> calls;
    for (const std::string &text : expected)
        calls.push_back(MessageBoxLine(text));
    EXPECT_EQ(Join(Only(TakeLog(), {CALLED(MessageBoxA)})), Join(calls));
    EXPECT_TRUE(IsPng(screenshot)) << "no screenshot at " << screenshot;
}

INSTANTIATE_TEST_SUITE_P(display, MessageBoxUnderX, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.Name); });

}  // namespace
