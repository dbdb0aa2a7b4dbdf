// Threads adding names through qarnith.dll while another thread switches
// the process between stores with DBUSetInfo, and what the stores then
// hold: shared by the file store's tests and the database store's.
#ifndef TESTS_SUPPORT_SWITCHED_ADDS_H
#define TESTS_SUPPORT_SWITCHED_ADDS_H

#include <stdint.h>
#include <string>
#include <vector>

// Sets the first of `stores` before any add begins, runs `threads` x
// `adds` adds of distinct names while the stores take turns, then sets
// each store again and lists it. The answer is every fault found, one line
// each, empty when there is none: an add that failed; a name acknowledged
// and in no store, or in two; a name whose add ran from start to end with
// one store set and that is not in that store; a name in the process's own
// store (DBUSetInfo's setting cleared), which no add was given. The
// setting is cleared again before it returns.
std::vector<std::string> SwitchedAddFaults(const std::vector<std::string> &stores, int threads, int adds);

// The local names of the store in use, as SQLGetDatabaseNames lists them;
// its status.
uint32_t ListNames(std::vector<std::string> *names);

#endif
