/* The smallest product on qarnith.dll, in C: it asks the component for its
 * version, then counts and lists the local database names of the store.
 * Built by the pkg-config route and by the plain MinGW route of the kit's
 * README; run it with qarnith.dll and redist/ beside it. Exit code 0 when
 * every call succeeded, 1 when one did not (the status says why: see
 * docs/troubleshooting.md). */
#include <stdio.h>
#include <string.h>

#include "dbnsample.h"
#include "qarnith.h"

static int failed(const char *what, QarnithResult r)
{
    printf("%s answered %lu: see docs/troubleshooting.md\n", what, (unsigned long)QARNITH_STATUS(r));
    return 1;
}

int main(void)
{
    DBNamesVersion version;
    char names[8192];
    int32_t count = 0, size = (int32_t)sizeof names;
    const char *name;
    QarnithResult r;

    memset(&version, 0, sizeof version);
    r = DBUGetVersion(0, 1, 0x20, (int32_t)sizeof version, &version);
    if (r != 0)
        return failed("DBUGetVersion", r);
    printf("component: %s, interface %s\n", version.Description, version.Text);

    r = SQLGetCountDatabaseNames(&count);
    if (QARNITH_STATUS(r) != 0)
        return failed("SQLGetCountDatabaseNames", r);
    r = SQLGetDatabaseNames(names, &size);
    if (QARNITH_STATUS(r) != 0)
        return failed("SQLGetDatabaseNames", r);
    printf("%ld local names\n", (long)count);
    for (name = names; *name != '\0'; name += strlen(name) + 1)
        printf("  %s\n", name);

    DBUStop(NULL);
    return 0;
}
