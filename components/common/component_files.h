// component_files.h - where the components' files live, and the paths
// that reach them, as wide text. No <windows.h> needed.
//
// A component's file (the store, the event log) is the one its
// environment variable names, else %LOCALAPPDATA%\Tessaly\<file>, else
// Tessaly\<file> in the folder of the module given (the component itself).
// The wide file functions are given the long form (\\?\...), so that a
// path past 260 characters works as any other.
#ifndef COMPONENT_FILES_H
#define COMPONENT_FILES_H

#include <stddef.h>

#include <string>

#define COMPONENT_PATH_MAX 2048      /* characters of a path, its NUL included */
#define COMPONENT_FOLDER "Tessaly"   /* the folder under %LOCALAPPDATA% */

enum ComponentPathKind {
    ComponentPathNone = 0,     // no path could be made
    ComponentPathVariable = 1, // the environment variable's value
    ComponentPathDefault = 2,  // the default location
    ComponentPathTooLong = 3   // the variable, or the default, is `limit` characters or more
};

// A variable of the environment as it stands; false when it is not set or
// empty.
bool EnvironmentText(const wchar_t *name, std::wstring *value);

// The folder of a module (null: the program), without a closing backslash.
bool ModuleFolder(const void *module, std::wstring *folder);

// Where a component's file lives, as described above; a null `variable`
// asks for the default location only. A value that is too long is
// refused, never replaced by the default.
ComponentPathKind ComponentFilePath(const wchar_t *variable, const wchar_t *fileName, const void *module, size_t limit,
                                    std::wstring *path);

// The full path in the long form (\\?\C:\... or \\?\UNC\server\...).
bool LongFormPath(const std::wstring &path, std::wstring *full);

// The path without the long form's prefix, as people write it.
std::wstring PlainPath(const std::wstring &full);

// A path for an ANSI interface: as it stands when the code page can write
// it, else with the 8.3 short form of the deepest part that exists (the
// rest, which then must be writable as it is); false when neither can be
// had. The long form's prefix is left out.
bool CodePagePath(const std::wstring &path, std::string *ansi);

// Creates the folders above a file in the long form, as far as they are
// missing; false when one that is missing could not be made.
bool CreateParentFoldersAt(const wchar_t *path);

// Whether the folder of a file in the long form exists (is reachable).
bool ParentFolderExistsAt(const wchar_t *path);

#endif
