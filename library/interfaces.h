// What the library and dbnames must say alike: the interfaces whose
// failures the library reports (the name that opens each message and the
// short code that TSLY_DISP_LOAD_ERRS names), the binding rule of the
// database-names interface, and the services component's file name.
#ifndef QARNITH_LOADER_INTERFACES_H
#define QARNITH_LOADER_INTERFACES_H

#include "services_functions.h"

// X(prefix, name, short code)
#define QARNITH_INTERFACES(X)              \
    X(DBNames, "DBNamesIfc", "DBN")        \
    X(Services, "ServicesIfc", "AIF")

#define QARNITH_INTERFACE_TEXTS(prefix, name, code) \
    inline constexpr char prefix##InterfaceName[] = name; \
    inline constexpr char prefix##InterfaceCode[] = code;
QARNITH_INTERFACES(QARNITH_INTERFACE_TEXTS)
#undef QARNITH_INTERFACE_TEXTS

// The component the database-names interface binds to.
inline constexpr char DBNamesRule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";

// Found by the library's own search (library_search.h).
inline constexpr char ServicesFileName[] = SERVICES_FILE_NAME;

#endif
