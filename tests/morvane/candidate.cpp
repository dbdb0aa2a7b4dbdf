// A library that a binding rule's pattern matches, declaring what the
// build gives it: a platform, a type and a version, or no identification
// string at all; one variant needs a library that is never laid out.
#define TEXT_OF(x) #x
#define TEXT(x) TEXT_OF(x)

#ifdef CANDIDATE_TYPE
extern "C" __attribute__((used)) const char Identification[] = "@(#);producer=Elsewhere;platform=" TEXT(
    CANDIDATE_PLATFORM) ";type=" TEXT(CANDIDATE_TYPE) ";version=" TEXT(CANDIDATE_VERSION) ";desc=candidate";
#endif

#ifdef CANDIDATE_NEEDS_HELPER
extern "C" __declspec(dllimport) int __stdcall HelperMark(void);
#endif

extern "C" __declspec(dllexport) int __stdcall CandidateMark(void)
{
#ifdef CANDIDATE_NEEDS_HELPER
    return HelperMark();
#else
    return 1;
#endif
}
