/*
 * Moves whole files to and from disk byte for byte, leaving any line-ending cleanup to the string
 * helpers.
 */
#include "test_files.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

fs::path Here()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(path).parent_path();
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path &path, const std::string &text)
{
    // Binary mode keeps "\n" from becoming "\r\n"; an existing file is replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> LinesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    // "a\r\n\r\nb\n" gives "a", "", "b": blank lines stay, and the final newline adds none.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}
