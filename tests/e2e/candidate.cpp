// A library that a binding rule's pattern matches but that declares its own
// type and version: the locator must pass it over unless both fit.
#define TEXT_OF(x) #x
#define TEXT(x) TEXT_OF(x)

extern "C" __attribute__((used)) const char Identification[] =
    "@(#);producer=Elsewhere;platform=w3;type=" TEXT(CANDIDATE_TYPE) ";version=" TEXT(CANDIDATE_VERSION)
    ";desc=candidate";

extern "C" __declspec(dllexport) int __stdcall CandidateMark(void)
{
    return 1;
}
