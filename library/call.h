// Calling a resolved stdcall function with the caller's arguments, each in
// a 32-bit slot. Narrow unsigned arguments are zero-extended here, so the
// callee never sees what a caller left in the upper half of a slot.
#ifndef QARNITH_CALL_H
#define QARNITH_CALL_H

#include <stdint.h>

inline uint32_t Widen(uint16_t v) { return v; }
inline uint32_t Widen(uint32_t v) { return v; }
inline uint32_t Widen(int32_t v) { return (uint32_t)v; }
template <typename T> inline uint32_t Widen(T *p) { return (uint32_t)(uintptr_t)p; }

template <typename... A> inline uint32_t CallAddress(void *address, A... args)
{
    typedef uint32_t(__stdcall * Function)(decltype(Widen(args))...);
    return ((Function)address)(Widen(args)...);
}

#endif
