#include "display_list_parse.h"

#include <stddef.h>

#include "ascii.h"

const char DisplayErrorsVariable[] = "TSLY_DISP_LOAD_ERRS";

const char *MatchVariable(const char *entry, const char *name)
{
    for (; *name != '\0'; ++entry, ++name) {
        if (FoldUpper(*entry) != FoldUpper(*name))
            return nullptr;
    }
    return *entry == '=' ? entry + 1 : nullptr;
}

// Folds as it compares, so no copy of a list of any length is needed.
bool ListNamesCode(const char *list, const char *shortCode)
{
    for (; *list != '\0'; ++list) {
        size_t i = 0;
        while (shortCode[i] != '\0' && FoldUpper(list[i]) == FoldUpper(shortCode[i]))
            ++i;
        if (shortCode[i] == '\0')
            return true;
    }
    return false;
}
