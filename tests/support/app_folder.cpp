#include "app_folder.h"

#include <atomic>

#include "app_folder_files.h"

fs::path Built(const char *name)
{
    return Here() / "app" / name;
}

fs::path Fixture(const char *name)
{
    return Here().parent_path() / "candidates" / name;
}

std::string Narrow(const std::wstring &text)
{
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written, and an empty text gives size 0 and an empty result.
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string &text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), &out[0], size);
    return out;
}

namespace {

// Builds the block CreateProcessW takes: the current variables without those named in env, then
// those of env, each ended by a null and the whole by one more.
std::wstring Block(const Env &env)
{
    std::vector<std::wstring> vars;
    wchar_t *strings = GetEnvironmentStringsW();
    for (wchar_t *p = strings; *p != L'\0'; p += wcslen(p) + 1) {
        std::wstring var = p;
        // The search starts at 1 because Windows keeps entries whose names begin with an equals
        // sign. For "=C:=C:\work" the name is "=C:"; a search from 0 would find an empty one.
        std::wstring name = var.substr(0, var.find(L'=', 1));
        bool replaced = false;
        for (const auto &e : env)
            replaced = replaced || _wcsicmp(Widen(e.first).c_str(), name.c_str()) == 0;
        if (!replaced)
            vars.push_back(var);
    }
    FreeEnvironmentStringsW(strings);
    for (const auto &e : env) {
        // A variable with an empty value was dropped from the inherited ones above and is not put
        // back, which is how it gets removed.
        if (!e.second.empty())
            vars.push_back(Widen(e.first + "=" + e.second));
    }
    std::wstring block;
    for (const std::wstring &v : vars)
        block += v + L'\0';
    return block + L'\0';
}

}  // namespace

StartedProgram::StartedProgram(const fs::path &exe, const std::vector<std::wstring> &args, const Env &env,
                               const fs::path &scratch, const fs::path *output)
{
    // With the process id this keeps output names apart, both between programs started in one test
    // and between test processes that run at once.
    static std::atomic<int> serial{0};
    std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    OutPath = scratch / ("out-" + tag + ".txt");
    ErrPath = scratch / ("err-" + tag + ".txt");
    // The handles must be inheritable, or the child could not use them as its standard handles.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // A given output is opened as it exists, never created or cut short, so a device works as well
    // as a file.
    HANDLE out = output != nullptr ? CreateFileW(output->wstring().c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)
                                   : CreateFileW(OutPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                 CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE) << (output != nullptr ? output->string() : OutPath.string());
    HANDLE err = CreateFileW(ErrPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
    // Standard input is NUL, so a program that reads it meets the end at once and does not wait
    // for a keyboard.
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    // Quotes go only around arguments that are empty or hold a space or tab: "a b" stays one
    // argument, and an empty one still arrives as an argument.
    for (const std::wstring &a : args)
        command += a.find_first_of(L" \t") == std::wstring::npos && !a.empty() ? L" " + a : L" \"" + a + L"\"";
    std::wstring block = Block(env);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The command line is passed as a writable buffer because CreateProcessW may change it. The
    // flag tells it that the block is wide text, and the program starts in the folder of its own
    // exe.
    Started = CreateProcessW(exe.wstring().c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                             &block[0], exe.parent_path().wstring().c_str(), &startup, &Info);
    // The child has its own copies by now; these would only keep the files open in the test.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    EXPECT_TRUE(Started) << exe.string() << " did not start";
}

StartedProgram::~StartedProgram()
{
    if (Started) {
        // A wait of zero only asks whether the process is still running.
        if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(Info.hProcess, 99);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
    }
}

DWORD StartedProgram::Wait(DWORD ms)
{
    if (!Started)
        return 0xFFFFFFFF;
    if (WaitForSingleObject(Info.hProcess, ms) != WAIT_OBJECT_0) {
        TerminateProcess(Info.hProcess, 0xDEAD);
        // Ending a process is not immediate. Without this wait the exit code could still read as
        // STILL_ACTIVE and not as 0xDEAD.
        WaitForSingleObject(Info.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(Info.hProcess, &code);
    return code;
}

void StartedProgram::Kill()
{
    // Needs a program that did start, since Info holds no process otherwise. Wait may be called
    // afterwards and gives 77.
    TerminateProcess(Info.hProcess, 77);
    WaitForSingleObject(Info.hProcess, INFINITE);
}

std::string StartedProgram::Out() const
{
    return WithoutCr(ReadFile(OutPath));
}

std::string StartedProgram::Err() const
{
    return WithoutCr(ReadFile(ErrPath));
}

Outcome RunProgram(const fs::path &exe, const std::vector<std::wstring> &args, const Env &env,
                   const fs::path &scratch, const fs::path *output)
{
    StartedProgram program(exe, args, env, scratch, output);
    // Waiting comes first, so both files are complete when they are read.
    DWORD code = program.Wait();
    return {code, program.Out(), program.Err()};
}

void SetMachineX64(const fs::path &path)
{
    std::string image = ReadFile(path);
    // Makes sure the four bytes at 0x3c can be read. They give the offset of the PE signature, and
    // the machine field follows its four bytes: with an offset of 0x80 it lies at 0x84 and 0x85,
    // low byte first.
    ASSERT_GT(image.size(), 0x40u);
    uint32_t offset = *(const uint32_t *)(image.data() + 0x3c);
    ASSERT_LT(offset + 6, image.size());
    image[offset + 4] = (char)0x64;  // IMAGE_FILE_MACHINE_AMD64, 0x8664
    image[offset + 5] = (char)0x86;
    WriteFile(path, image);
}

void AppFolder::SetUp()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    Root = Here() / "work" / name;
    std::error_code ignored;
    fs::remove_all(Root, ignored);
    App = Root / "app";
    fs::create_directories(App);
    fs::create_directories(Root / "scratch");
    fs::create_directories(Root / "data");
    fs::create_directories(Root / "log");
    Store = Root / "data" / "store.txt";
    Log = Root / "log" / "events.log";
    // The locator's cache is off unless a case turns it on: each search is
    // then the full one, whatever ran before.
    Vars = {{"DBNAMES_STORE", Store.string()}, {"MORVANE_LOG", Log.string()}, {"MORVANE_PATH", ""},
            {"MORVANE_TRACE", ""}, {"TSLY_DISP_LOAD_ERRS", ""}, {"MORVANE_CACHE", "0"}};
}

void AppFolder::TearDown()
{
    if (!HasFailure()) {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
}

void AppFolder::LayOut(std::initializer_list<const char *> files)
{
    for (const char *f : files)
        Place(Built(f), f);
}

void AppFolder::LayOutAll()
{
    LayOutWithout(nullptr);
}

void AppFolder::LayOutWithout(const char *leftOut)
{
    for (const char *f : {QARNITH_APP_FOLDER_FILES}) {
        // The null check has to come first, as strcmp must not be given a null pointer. The name
        // is matched exactly, case included.
        if (leftOut == nullptr || strcmp(f, leftOut) != 0)
            Place(Built(f), f);
    }
}

void AppFolder::Place(const fs::path &from, const char *as)
{
    // Overwriting lets a test lay out the product files first and then put another file in the
    // place of one of them.
    fs::copy_file(from, App / as, fs::copy_options::overwrite_existing);
}

Outcome AppFolder::Run(const std::vector<std::string> &args)
{
    std::vector<std::wstring> wide;
    for (const std::string &a : args)
        wide.push_back(Widen(a));
    return RunWide(wide);
}

Outcome AppFolder::RunWide(const std::vector<std::wstring> &args)
{
    return RunProgram(App / "dbnames.exe", args, Vars, Root / "scratch");
}

Outcome AppFolder::RunInto(const fs::path &output, const std::vector<std::string> &args)
{
    std::vector<std::wstring> wide;
    for (const std::string &a : args)
        wide.push_back(Widen(a));
    return RunProgram(App / "dbnames.exe", wide, Vars, Root / "scratch", &output);
}
