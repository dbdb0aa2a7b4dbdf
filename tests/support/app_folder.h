// Application folders laid out for one case each, and dbnames.exe started
// in them as a user's shell would: a wide command line, an environment of
// the case's own, the output and exit code read back.
#ifndef TESTS_SUPPORT_APP_FOLDER_H
#define TESTS_SUPPORT_APP_FOLDER_H

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_steps.h"
#include "test_files.h"

fs::path Built(const char *name);    // the product files: dbnames.exe, the DLLs
fs::path Fixture(const char *name);  // the test components (candidates/ beside the run folder)

std::string Narrow(const std::wstring &text);  // to the ANSI code page, as dbnames converts
std::wstring Widen(const std::string &text);   // from the ANSI code page

// An empty value removes the variable.
typedef std::map<std::string, std::string> Env;

// A program started with its output in files, not yet waited for.
// `output`, when given, is where its standard output goes (an existing
// file or device, opened as it is); it is then not read back.
class StartedProgram {
public:
    StartedProgram(const fs::path &exe, const std::vector<std::wstring> &args, const Env &env,
                   const fs::path &scratch, const fs::path *output = nullptr);
    ~StartedProgram();  // one still running is ended
    StartedProgram(const StartedProgram &) = delete;
    StartedProgram &operator=(const StartedProgram &) = delete;

    // Its exit code; one still running after `ms` is ended and reported as
    // 0xDEAD, one that did not start as 0xFFFFFFFF.
    DWORD Wait(DWORD ms = 60000);
    void Kill();  // ended at once, exit code 77
    std::string Out() const;
    std::string Err() const;

    bool Started = false;
    PROCESS_INFORMATION Info = {};

private:
    fs::path OutPath, ErrPath;
};

// Started and waited for, bounded by a minute.
Outcome RunProgram(const fs::path &exe, const std::vector<std::wstring> &args, const Env &env,
                   const fs::path &scratch, const fs::path *output = nullptr);

// A PE file's machine field set to x64, the rest left as it was.
void SetMachineX64(const fs::path &path);

class AppFolder : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void LayOut(std::initializer_list<const char *> files);  // product files into App
    void LayOutAll();
    void LayOutWithout(const char *leftOut);                // all but one (none when null)
    void Place(const fs::path &from, const char *as);        // any file into App

    Outcome Run(const std::vector<std::string> &args);
    Outcome RunWide(const std::vector<std::wstring> &args);
    Outcome RunInto(const fs::path &output, const std::vector<std::string> &args);

    fs::path Root, App, Store, Log;
    Env Vars;
};

#endif
