// Blocks the component hands out (strings, parsed rules) and takes back.
// Each is remembered until it is given back, so a pointer that was never
// handed out, or was given back already, is refused and never touched.
#ifndef MORVANE_HANDOUT_H
#define MORVANE_HANDOUT_H

#include <stddef.h>

enum HandOutKind { BlockString = 1, BlockRuleInfo = 2 };

void *HandOut(HandOutKind kind, size_t size);  // zero-filled; null when out of memory
char *HandOutString(const char *text);
// A path the locator chose, with what it holds until the path is given
// back: the module it loaded (null for none), so that the caller's load of
// the same path finds that module, and the file it inspected, held open
// against change (null for none). Both are let go when the path is given
// back, or at once when it cannot be handed out.
char *HandOutAnswer(const char *path, void *module, void *file);
bool TakeBack(HandOutKind kind, void *block);

#endif
