// The kit's qarnith.h, whose prototypes the build wrote out, declares every
// function of the list with the list's parameters and the header's
// convention: a function it lacks or declares otherwise fails to compile.
#include "qarnith.h"

// Its own, as the MSVC-style route has no C++ library.
template <typename A, typename B> struct Same { static const bool value = false; };
template <typename A> struct Same<A, A> { static const bool value = true; };

#define WRITTEN_OUT_ROW(index, name, shape, bytes, params, args)                                \
    static_assert(Same<decltype(&name), QarnithResult(QARNITH_CALL *) params>::value, \
                  #name " is not declared as its row gives it");
DBNAMES_FUNCTIONS(WRITTEN_OUT_ROW)
#undef WRITTEN_OUT_ROW
