// The fifteen exported forwarders, all of one shape: bind on first use,
// forward without the lock, hand the result back at its width.
#include "qarnith.h"

#include "binding.h"
#include "call.h"
#include "list_checks.h"

namespace {

enum Shape { Sql, Dbu, SqlUnbind, DbuUnbind };

template <int Index, Shape S, typename... A> inline QarnithResult Forward(A... args)
{
    const bool sqlWidth = S == Sql || S == SqlUnbind;
    if (InterfaceState.load(std::memory_order_acquire) != StateBound) {
        Status status = BindInterface(&DBNamesComponent, DBNamesImports);
        if (Failed(status))
            return sqlWidth ? Low16(status) : status;
    }
    void *address = DBNamesImports[Index].Address;
    if (address == nullptr)
        return StatusNotAvailable;
    uint32_t result = CallAddress(address, args...);
    if (S == SqlUnbind)
        return Low16(UnbindInterface(&DBNamesComponent));
    if (S == DbuUnbind)
        UnbindInterface(&DBNamesComponent);
    return sqlWidth ? Low16(result) : result;
}

}  // namespace

#define PASS(...) __VA_ARGS__
#define DBNAMES_FORWARDER(index, name, shape, bytes, params, args) \
    extern "C" QarnithResult __stdcall name params { return Forward<index, shape>(PASS args); }
DBNAMES_FUNCTIONS(DBNAMES_FORWARDER)
#undef DBNAMES_FORWARDER
