/* A product built from the release zip alone: its headers, its pkg-config
 * file and import library, qarnith.dll and the reference components from
 * redist/ beside the exe. It reaches the sample component through the
 * library and checks what the kit's headers promise.
 *
 * Usage: client <store file>, the file DBNAMES_STORE names (new, empty). */
#include <stdio.h>
#include <string.h>

#include "dbnsample.h"
#include "qarnith.h"

static int failures;

/* A failed check is counted and the run goes on, so one run reports all of them; main turns the
   count into the exit code. */
static void check(int ok, const char *what, unsigned long got)
{
    if (!ok) {
        ++failures;
        printf("FAIL: %s (got %lu)\n", what, got);
    } else {
        printf("ok: %s\n", what);
    }
}

int main(int argc, char **argv)
{
    DBNamesVersion version;
    QarnithResult r;
    /* count starts at -1 so that a call reporting success without storing anything fails the check
       for 1; the later check for 0 then starts from that 1. */
    int32_t count = -1, size, location = -1;
    char names[256], host[64], store[512];

    if (argc != 2) {
        printf("FAIL: usage: client <store file>\n");
        return 2;
    }

    memset(&version, 0, sizeof version);
    r = DBUGetVersion(0, 1, 0x20, (int32_t)sizeof version, &version);
    check(r == 0, "DBUGetVersion with the header's structure", r);
    /* On failure both halves show in one number: major 1 and minor 0x20 print as 65568. */
    check(version.Major == 1 && version.Minor == 0x20, "the component's interface version is 1.20",
          (unsigned long)version.Major << 16 | version.Minor);
    check(strcmp(version.Text, "1.20") == 0, "its version text", 0);
    r = DBUGetVersion(0, 1, 0x20, (int32_t)sizeof version - 1, &version);
    check(r == Dbn_StatusDbnBadArgument, "a structure size other than the header's is refused", r);

    size = (int32_t)sizeof store;
    /* size is passed by value as the capacity and by address as the last argument, so a write
       through the pointer cannot change the capacity given. */
    r = DBUGetInfo(0, 1, 0x20, DBN_ITEM_STORE_PATH, store, size, &size);
    check(r == 0 && strcmp(store, argv[1]) == 0, "the store is the file DBNAMES_STORE names", r);

    r = SQLAddDatabaseName("KitClient", "db.example", DBN_REMOTE, "added from the kit", -1, NULL);
    check(QARNITH_STATUS(r) == 0, "SQLAddDatabaseName", r);
    /* This relies on the entry added above. Had the refused add turned that entry into a local
       one, the remote count below would be 0. */
    r = SQLAddDatabaseName("KITCLIENT", NULL, DBN_LOCAL, NULL, -1, NULL);
    check(QARNITH_STATUS(r) == Dbn_StatusDbnNameExists && (r >> 16) == 0,
          "a second add of the name answers the header's status, upper half 0", r);
    r = SQLGetCountRemoteDatabaseNames(&count);
    check(QARNITH_STATUS(r) == 0 && count == 1, "one remote name", (unsigned long)count);
    /* size goes in as the capacity and comes back as the length used, so it is set again before
       each call. Here 9 letters, the name's NUL and the list's closing NUL make 11. */
    size = (int32_t)sizeof names;
    r = SQLGetRemoteDatabaseNames(names, &size);
    check(QARNITH_STATUS(r) == 0 && strcmp(names, "KitClient") == 0 && size == 11,
          "the list holds it as given, with its two NULs", (unsigned long)size);
    size = (int32_t)sizeof host;
    r = SQLGetHostbyDBName("kitclient", host, &size, &location);
    check(QARNITH_STATUS(r) == 0 && strcmp(host, "db.example") == 0 && location == DBN_REMOTE,
          "its host and location, found in any letter case", r);
    r = SQLDropDatabaseName("KitClient");
    check(QARNITH_STATUS(r) == 0, "SQLDropDatabaseName", r);
    r = SQLGetCountRemoteDatabaseNames(&count);
    check(QARNITH_STATUS(r) == 0 && count == 0, "no remote name left", (unsigned long)count);
    r = DBUStop(NULL);
    check(r == 0, "DBUStop", r);

    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
