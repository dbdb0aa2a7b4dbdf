// The checks the tree's own builds make of the two function lists (C++17;
// not shipped): every row's index is its position, and every row's bytes
// are its arguments' stack slots, the number that decorates its name.
#ifndef QARNITH_LIST_CHECKS_H
#define QARNITH_LIST_CHECKS_H

#include "dbnames_functions.h"
#include "services_functions.h"

// The stack bytes of a stdcall function's arguments, a 4-byte slot each. A
// component checks its own functions against the rows with it.
template <typename R, typename... A> constexpr unsigned ArgumentBytes(R(__stdcall *)(A...))
{
    return (0u + ... + ((sizeof(A) + 3u) / 4u * 4u));
}

#define LIST_CHECK_DBNAMES(index, name, shape, bytes, params, args)                                       \
    static_assert(index == DBNamesPosition_##name, #name " is not in row " #index);                       \
    static_assert(ArgumentBytes((uint32_t(__stdcall *) params) nullptr) == bytes, #name " does not take " \
                                                                                     #bytes " bytes");
DBNAMES_FUNCTIONS(LIST_CHECK_DBNAMES)
#undef LIST_CHECK_DBNAMES

#define LIST_CHECK_SERVICES(index, name, shape, bytes, params, args)                 \
    static_assert(index == ServicesPosition_##name, #name " is not in row " #index); \
    static_assert(ArgumentBytes(ScmFn_##name()) == bytes, #name " does not take " #bytes " bytes");
SERVICES_FUNCTIONS(LIST_CHECK_SERVICES)
#undef LIST_CHECK_SERVICES

#endif
