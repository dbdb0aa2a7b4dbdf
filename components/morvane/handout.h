// Blocks the component hands out (strings, parsed rules) and takes back.
// Each is remembered until it is given back, so a pointer that was never
// handed out, or was given back already, is refused and never touched.
#ifndef MORVANE_HANDOUT_H
#define MORVANE_HANDOUT_H

#include <stddef.h>

enum HandOutKind { BlockString = 1, BlockRuleInfo = 2 };

void *HandOut(HandOutKind kind, size_t size);  // zero-filled; null when out of memory
char *HandOutString(const char *text);
bool TakeBack(HandOutKind kind, void *block);

#endif
