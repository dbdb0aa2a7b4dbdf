// The library the "needs a helper" candidate imports; never laid out
// beside it, so that candidate fails to load with OS status 126.
extern "C" __declspec(dllexport) int __stdcall HelperMark(void)
{
    return 2;
}
