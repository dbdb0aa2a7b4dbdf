// A C++ product built from the release zip alone, as client.c is: it passes
// string literals and std::string texts straight to the library, with the
// sizes and counts in int32_t, and no cast anywhere.
//
// Usage: client_cxx <store file>, the file DBNAMES_STORE names (new, empty).
#include <cstdio>
#include <string>

#include "dbnsample.h"
#include "qarnith.h"

namespace {

int failures = 0;

void Check(bool ok, const char *what, unsigned long got)
{
    if (!ok)
        ++failures;
    std::printf("%s: %s (got %lu)\n", ok ? "ok" : "FAIL", what, got);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::printf("FAIL: usage: client_cxx <store file>\n");
        return 2;
    }
    const std::string name = "CxxClient";
    QarnithResult r = SQLAddDatabaseName(name.c_str(), "db.example", DBN_REMOTE, "added from C++", -1, nullptr);
    Check(QARNITH_STATUS(r) == 0, "SQLAddDatabaseName with literals", r);
    r = SQLRenameDatabase("CxxClient", "CxxRenamed");
    Check(QARNITH_STATUS(r) == 0, "SQLRenameDatabase with literals", r);

    char host[64], info[64];
    int32_t hostSize = sizeof host, infoSize = sizeof info, location = -1;
    r = SQLGetDatabaseInfo("cxxrenamed", host, &hostSize, info, &infoSize, &location);
    Check(QARNITH_STATUS(r) == 0 && std::string(host) == "db.example" && std::string(info) == "added from C++" &&
              location == DBN_REMOTE,
          "the renamed name's host, text and location", r);

    int32_t count = -1;
    r = SQLGetCountRemoteDatabaseNames(&count);
    Check(QARNITH_STATUS(r) == 0 && count == 1, "one remote name", (unsigned long)count);
    r = SQLDropDatabaseName("CxxRenamed");
    Check(QARNITH_STATUS(r) == 0, "SQLDropDatabaseName", r);

    char store[512];
    int32_t length = 0;
    r = DBUGetInfo(0, 1, 0x20, DBN_ITEM_STORE_PATH, store, sizeof store, &length);
    Check(r == 0 && std::string(store) == argv[1], "the store is the file DBNAMES_STORE names", r);
    r = DBUStop(nullptr);
    Check(r == 0, "DBUStop", r);

    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
