#include "library_load.h"

#include <windows.h>

#include "chain.h"
#include "component_files.h"
#include "image.h"
#include "qarnith.h"

namespace {

#define LIBRARY_POINTER(index, name, shape, bytes, params, args) QarnithResult(QARNITH_CALL *name) params;
struct Functions {
    DBNAMES_FUNCTIONS(LIBRARY_POINTER)
} Bound;
#undef LIBRARY_POINTER

LibraryFacts Load()
{
    LibraryFacts facts;
    Search found = SearchAsTheLibrary(LIBRARY_FILE);
    facts.Searched = found.Searched;
    facts.Where = found.Where;
    if (found.Path.empty())
        return facts;
    facts.Path = AnsiPath(found.Path);
    facts.BesideProgram = found.ProgramFolder;
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    char identification[IdentificationMax + 1];
    ImageResult image = InspectImage(&scratch, found.Path.c_str(), identification);
    CloseImageScratch(&scratch);
    if (image == ImageNotDll) {
        facts.State = LibraryNotDll;
        return facts;
    }
    // By its full path: what it imports is looked for beside it first.
    UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
    HMODULE module = LoadLibraryExW(found.Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    facts.LoadError = module == nullptr ? GetLastError() : 0;
    SetErrorMode(mode);
    if (module == nullptr) {
        facts.State = LibraryDoesNotLoad;
        return facts;
    }
    // Each by the name a program's import of it names.
#define LIBRARY_BIND(index, name, shape, bytes, params, args)                                  \
    Bound.name = (decltype(Bound.name))(void *)GetProcAddress(module, #name "@" #bytes);        \
    if (Bound.name == nullptr)                                                                  \
        facts.Missing.push_back(#name);
    DBNAMES_FUNCTIONS(LIBRARY_BIND)
#undef LIBRARY_BIND
    if (!facts.Missing.empty()) {
        FreeLibrary(module);
        Bound = Functions();
        facts.State = LibraryLacksFunctions;
        return facts;
    }
    facts.State = LibraryLoaded;
    return facts;
}

}  // namespace

const LibraryFacts &LoadQarnith()
{
    static const LibraryFacts facts = Load();
    return facts;
}

std::string LibraryTrouble(const LibraryFacts &facts)
{
    std::wstring folder;
    const std::string fix = "; copy the " LIBRARY_FILE " shipped with dbnames.exe into its folder, " +
                            (ModuleFolder(nullptr, &folder) ? AnsiPath(folder) : std::string("the program's folder"));
    const std::string file = facts.Path + " (" + facts.Where + ")";
    const std::string count = std::to_string(DBNAMES_COUNT);
    switch (facts.State) {
    case LibraryLoaded:
        return "";
    case LibraryMissing:
        return LIBRARY_FILE " was not found; looked in " + Joined(facts.Searched, "; ") +
               " (never the current folder)" + fix;
    case LibraryNotDll:
        return file + " is not a PE32 i386 DLL" + fix;
    case LibraryDoesNotLoad:
        return file + " does not load (OS status " + std::to_string(facts.LoadError) + ")" + fix;
    case LibraryLacksFunctions:
        if (facts.Missing.size() == DBNAMES_COUNT)
            return file + " is not the library: it exports none of its " + count + " functions" + fix;
        return file + " is not this library: it lacks " + std::to_string(facts.Missing.size()) + " of its " + count +
               " functions (" + Joined(facts.Missing, ", ") + ")" + fix;
    }
    return "";
}

// The prototypes of qarnith.h, each calling the library's own function.
#define LIBRARY_CALL(index, name, shape, bytes, params, args) \
    QarnithResult QARNITH_CALL name params                    \
    {                                                         \
        return Bound.name args;                               \
    }
extern "C" {
DBNAMES_FUNCTIONS(LIBRARY_CALL)
}
#undef LIBRARY_CALL
