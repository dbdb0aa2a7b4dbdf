// Files a test program lays out and reads back, beside the program itself.
#ifndef TESTS_SUPPORT_TEST_FILES_H
#define TESTS_SUPPORT_TEST_FILES_H

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

fs::path Here();  // the test program's folder

std::string ReadFile(const fs::path &path);  // "" for a file that is not there
void WriteFile(const fs::path &path, const std::string &text);
std::vector<std::string> LinesOf(const std::string &text);  // a trailing '\r' dropped from each
std::string WithoutCr(std::string text);

#endif
