/* component_files.h - where the components' files live, and the paths
 * that reach them. C and C++; no <windows.h> needed.
 *
 * A component's file (the store, the event log) is the one its
 * environment variable names, else %LOCALAPPDATA%\Tessaly\<file>, else
 * Tessaly\<file> in the folder of the module given (the component itself). Paths are ANSI
 * text of the process's code page, up to COMPONENT_PATH_MAX bytes with the
 * NUL; past 260 characters they are used in the \\?\ form. */
#ifndef COMPONENT_FILES_H
#define COMPONENT_FILES_H

#include <stdbool.h>
#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COMPONENT_PATH_MAX 2048      /* bytes of a path, its NUL included */
#define COMPONENT_FOLDER "Tessaly"   /* the folder under %LOCALAPPDATA% */

typedef enum ComponentPathKind {
    ComponentPathNone = 0,     /* no path could be made */
    ComponentPathVariable = 1, /* the environment variable's value */
    ComponentPathDefault = 2,  /* the default location */
    ComponentPathTooLong = 3   /* the variable, or the default, does not fit */
} ComponentPathKind;

/* A variable of the process environment; false when it is not set, or
 * when it does not fit into `size` bytes with its NUL (*tooLong then true). */
bool EnvironmentValue(const char *name, char *value, size_t size, bool *tooLong);

/* The folder of a module (null: the program), without a closing slash. */
bool ModuleFolder(const void *module, char *folder, size_t size);

/* Where a component's file lives, as described above. */
ComponentPathKind ComponentFilePath(const char *variable, const char *fileName, const void *module, char *path,
                                    size_t size);

/* The full path of a file in its long form: \\?\C:\... or \\?\UNC\server\...,
 * in UTF-16 for the wide file functions. False when it does not fit. */
bool ExtendedPath(const char *path, wchar_t *wide, size_t count);

/* The full path as ANSI text, for messages; false when it does not fit. */
bool FullPath(const char *path, char *full, size_t size);

/* Creates the folders above a file, as far as they are missing; false
 * when one that is missing could not be made. */
bool CreateParentFolders(const char *path);

/* Whether the file's folder exists (is reachable). */
bool ParentFolderExists(const char *path);

/* The same two for a path in the long form (\\?\...). */
bool CreateParentFoldersAt(const wchar_t *path);
bool ParentFolderExistsAt(const wchar_t *path);

#ifdef __cplusplus
}
#endif

#endif
