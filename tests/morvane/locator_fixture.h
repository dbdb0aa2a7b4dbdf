// morvane.dll loaded with a services handle for its explaining export, the
// steps it tells recorded, and PE32 images made in memory for the reader.
#ifndef TESTS_MORVANE_LOCATOR_FIXTURE_H
#define TESTS_MORVANE_LOCATOR_FIXTURE_H

#include <algorithm>
#include <string>
#include <vector>

#include "app_folder.h"
#include "loaded_services.h"
#include "morvane.h"
#include "morvane_trace.h"

namespace {

const char Rule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";

struct Step {
    uint32_t Kind, Verdict, Status;
    std::string Text, Type, Version;
};

inline void __stdcall Record(void *context, const MorvaneTraceStep *step)
{
    EXPECT_EQ(step->Size, sizeof *step);
    ((std::vector<Step> *)context)->push_back({step->Step, step->Verdict, step->Status, step->Text, step->Type, step->Version});
}

// morvane.dll loaded into the test with a services handle, for its
// explaining export.
struct Services {
    HMODULE Module;
    ScmFn_scmStop Stop;
    MorvaneLocateExplainFunction Explain;
    int32_t Handle;
};

inline bool OpenServices(Services *s)
{
    *s = {LoadLibraryA(Built("morvane.dll").string().c_str()), nullptr, nullptr, -1};
    if (s->Module == nullptr)
        return false;
    auto start = (ScmFn_scmStart)(void *)GetProcAddress(s->Module, "scmStart");
    s->Stop = (ScmFn_scmStop)(void *)GetProcAddress(s->Module, "scmStop");
    s->Explain = (MorvaneLocateExplainFunction)(void *)GetProcAddress(s->Module, "scmModLocateExplain");
    return start != nullptr && s->Stop != nullptr && s->Explain != nullptr && start(&s->Handle, 0) == 0;
}

inline void CloseServices(Services *s)
{
    if (s->Stop != nullptr && s->Handle != -1)
        s->Stop(&s->Handle, 0);
    FreeLibrary(s->Module);
}

// A PE32 i386 DLL for the locator's reading alone (never loaded): the
// headers at `ntAt`, then each section's bytes at its raw offset.
struct Section {
    uint32_t Flags;
    uint32_t Offset;
    std::string Data;
};

const uint32_t Data = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;
const uint32_t Discarded = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_DISCARDABLE;
const uint32_t Code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;

// Sizes that agree: the headers end with the section table, each section
// has its own page range in memory, and the image holds them all.
inline std::string MakeImage(uint32_t ntAt, const std::vector<Section> &sections)
{
    const uint32_t Page = 0x1000;
    size_t headers = ntAt + sizeof(IMAGE_NT_HEADERS32) + sections.size() * sizeof(IMAGE_SECTION_HEADER);
    size_t size = headers;
    for (const Section &s : sections)
        size = std::max(size, (size_t)s.Offset + s.Data.size());
    std::string file(size, '\0');
    IMAGE_DOS_HEADER dos = {};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = (LONG)ntAt;
    memcpy(&file[0], &dos, sizeof dos);
    IMAGE_NT_HEADERS32 nt = {};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt.FileHeader.NumberOfSections = (WORD)sections.size();
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt.FileHeader.Characteristics = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE;
    nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    nt.OptionalHeader.SectionAlignment = Page;
    nt.OptionalHeader.FileAlignment = 0x200;
    nt.OptionalHeader.SizeOfHeaders = (DWORD)headers;
    nt.OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    size_t at = ntAt + sizeof nt;
    uint32_t va = (uint32_t)(headers + Page - 1) / Page * Page;
    for (const Section &s : sections) {
        IMAGE_SECTION_HEADER h = {};
        memcpy(h.Name, ".data", 5);
        h.Characteristics = s.Flags;
        h.PointerToRawData = s.Offset;
        h.SizeOfRawData = (DWORD)s.Data.size();
        h.VirtualAddress = va;
        h.Misc.VirtualSize = (DWORD)s.Data.size();
        va += ((uint32_t)s.Data.size() + Page - 1) / Page * Page;
        memcpy(&file[at], &h, sizeof h);
        at += sizeof h;
        file.replace(s.Offset, s.Data.size(), s.Data);
    }
    nt.OptionalHeader.SizeOfImage = va;
    memcpy(&file[ntAt], &nt, sizeof nt);
    return file;
}

// `text` at `at` in `size` bytes of filler that holds no marker.
inline std::string DataWith(size_t size, size_t at, const std::string &text)
{
    std::string data(size, 'x');
    for (size_t i = 0; i < size; i += 7)
        data[i] = '\0';
    data.replace(at, text.size(), text);
    return data;
}

const std::string Declared = std::string("@(#);platform=w3;type=XYZ;version=1.20") + '\0';
// As long as a string can be (1,023 bytes), its type the last field.
const std::string LongestDeclared = "@(#);platform=w3;desc=" + std::string(1023 - 22 - 9, 'd') + ";type=XYZ" + '\0';

}  // namespace

#endif
