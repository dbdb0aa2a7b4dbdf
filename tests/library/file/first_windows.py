"""The Windows version that first offered each function the shipped binaries
import, as (major, minor). Windows 2000 (5.0) is the floor: the oldest
Windows that the toolchain's run-time and the system's documentation cover.
A function not listed here fails the check until it is added with its
version, so no import newer than a binary's stated Windows slips in.
"""

WINDOWS_NAMES = {
    (5, 0): "Windows 2000",
    (5, 1): "Windows XP",
    (6, 0): "Windows Vista",
    (6, 1): "Windows 7",
}

_BY_VERSION = {
    (5, 0): {
        "kernel32.dll": """
            CloseHandle CompareFileTime CreateDirectoryA CreateEventA CreateFileA CreateFileMappingA
            CreateMutexA CreateProcessA CreateSemaphoreA CreateThread DeleteCriticalSection DeleteFileA
            CreateEventW SetEnvironmentVariableW
            DuplicateHandle EnterCriticalSection ExitProcess ExpandEnvironmentStringsA FileTimeToSystemTime
            FindClose FindFirstFileA FindNextFileA FlushFileBuffers FormatMessageA FreeEnvironmentStringsA
            FreeLibrary FreeLibraryAndExitThread GetCommandLineA GetCurrentDirectoryA GetCurrentProcess GetCurrentProcessId
            GetCurrentThread GetCurrentThreadId GetEnvironmentStrings GetEnvironmentStringsA
            GetEnvironmentVariableA GetExitCodeProcess GetFileAttributesA GetFileAttributesExA
            GetFileInformationByHandle GetFileSize GetFileSizeEx GetFileTime GetFileType GetFullPathNameA
            GetHandleInformation GetLastError GetLocalTime GetLongPathNameA GetModuleFileNameA
            GetModuleHandleA GetModuleHandleW GetProcAddress GetProcessAffinityMask GetProcessHeap
            GetStartupInfoA GetStdHandle GetSystemDirectoryA GetSystemInfo GetSystemTime
            GetSystemTimeAsFileTime GetTempFileNameA GetTempPathA GetThreadContext GetThreadPriority
            GetTickCount GetVersionExA GetWindowsDirectoryA HeapAlloc HeapFree HeapReAlloc
            InitializeCriticalSection InterlockedCompareExchange InterlockedDecrement InterlockedExchange
            InterlockedIncrement IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection LoadLibraryA
            LoadLibraryExA LoadLibraryExW LoadLibraryW LocalFree LockFile LockFileEx MapViewOfFile MoveFileA MoveFileExA
            MultiByteToWideChar OpenProcess OutputDebugStringA QueryPerformanceCounter
            QueryPerformanceFrequency RaiseException ReadFile ReleaseMutex ReleaseSemaphore ReplaceFileA
            ResetEvent ResumeThread SetEndOfFile SetEnvironmentVariableA SetErrorMode SetEvent
            SetFilePointer SetFilePointerEx SetLastError SetProcessAffinityMask SetThreadContext
            SetThreadPriority SetUnhandledExceptionFilter Sleep SuspendThread SystemTimeToFileTime
            TerminateProcess TlsAlloc TlsFree TlsGetValue TlsSetValue TryEnterCriticalSection UnlockFile
            UnlockFileEx UnmapViewOfFile VirtualAlloc VirtualFree VirtualProtect VirtualQuery
            WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WriteConsoleA WriteFile
            lstrcmpiA lstrlenA
            CreateDirectoryW CreateFileW DeleteFileW FindFirstFileW FindNextFileW GetACP GetCommandLineW
            GetFileAttributesExW GetFileAttributesW GetFullPathNameW MoveFileExW
            GetEnvironmentVariableW GetModuleFileNameW GetShortPathNameW GetSystemDirectoryW
            GetWindowsDirectoryW LCMapStringW
        """,
        "user32.dll": "MessageBoxA CharUpperA CharLowerA wsprintfA wsprintfW wvsprintfA",
        "shell32.dll": "CommandLineToArgvW",
        "version.dll": "GetFileVersionInfoA GetFileVersionInfoSizeA VerQueryValueA",
        "advapi32.dll": "RegCloseKey RegOpenKeyExA RegQueryValueExA RegOpenKeyExW RegQueryValueExW",
        # ODBC 3.5, with the driver manager every Windows since 2000 has.
        "odbc32.dll": """
            SQLAllocHandle SQLBindCol SQLBindParameter SQLDisconnect SQLDriverConnectW SQLEndTran SQLExecute
            SQLFetch SQLFreeHandle SQLFreeStmt SQLGetConnectAttr SQLGetData SQLGetDiagRecW SQLGetInfo
            SQLPrepare SQLRowCount SQLSetConnectAttr SQLSetEnvAttr SQLSetStmtAttr SQLTables SQLColumns
        """,
        "msvcrt.dll": """
            __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__environ __p__fmode
            __set_app_type __setusermatherr _amsg_exit _beginthreadex _cexit _close _endthreadex _errno
            _fileno _initterm _iob _lock _onexit _open _read _setjmp3 _setmode _snprintf _strdup _stricmp
            _strnicmp _ultoa _unlock _vsnprintf _write abort atexit atoi calloc exit fclose fflush fopen
            fprintf fputc fputs fread free fwrite getenv localeconv longjmp malloc memchr memcmp memcpy
            memmove memset printf puts realloc setlocale signal sprintf strchr strcmp strcpy strerror
            strlen strncmp strncpy strrchr strstr strtol strtoul tolower toupper vfprintf vsnprintf
            wcslen wcscpy
            _access _fdopen _getpid _locking _mkdir atol fgetc fseek strcat wcsncmp wcsrchr
            ferror strcspn
            _get_osfhandle _wcsicmp fputwc fwprintf
        """,
    },
    # GetDllDirectoryA, GetDllDirectoryW and SetDllDirectoryA came with Service Pack 1.
    (5, 1): {
        "kernel32.dll": """
            AddVectoredExceptionHandler RemoveVectoredExceptionHandler GetModuleHandleExA GetModuleHandleExW
            GetDllDirectoryA SetDllDirectoryA GetDllDirectoryW
        """,
    },
    (6, 0): {
        "kernel32.dll": """
            AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive ReleaseSRWLockShared
            InitializeSRWLock GetTickCount64 InitOnceExecuteOnce GetFinalPathNameByHandleA GetFinalPathNameByHandleW
            CompareStringOrdinal
        """,
    },
}

FIRST_WINDOWS = {}
for _version, _dlls in _BY_VERSION.items():
    for _dll, _names in _dlls.items():
        for _name in _names.split():
            FIRST_WINDOWS[(_dll, _name)] = _version
