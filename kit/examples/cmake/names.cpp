// The smallest product on qarnith.dll, in C++, built with CMake and
// find_package(qarnith): it adds a name (string literals and std::string
// texts go in as they are), looks it up, lists the local names and drops
// it again. Run it with qarnith.dll and redist/ beside it (the build puts
// them there). Exit code 0 when every call succeeded, 1 when one did not
// (the status says why: see docs/troubleshooting.md).
#include <cstdio>
#include <string>

#include "dbnsample.h"
#include "qarnith.h"

namespace {

bool Ok(const char *what, QarnithResult r)
{
    if (QARNITH_STATUS(r) == 0)
        return true;
    std::printf("%s answered %lu: see docs/troubleshooting.md\n", what, (unsigned long)QARNITH_STATUS(r));
    return false;
}

}  // namespace

int main()
{
    const std::string name = "KitExample";
    if (!Ok("SQLAddDatabaseName", SQLAddDatabaseName(name.c_str(), "db.example", DBN_REMOTE, "from the kit", -1,
                                                     nullptr)))
        return 1;
    char host[DBN_HOST_MAX + 1];
    int32_t hostSize = sizeof host, location = DBN_LOCAL;
    if (!Ok("SQLGetHostbyDBName", SQLGetHostbyDBName("kitexample", host, &hostSize, &location)))
        return 1;
    std::printf("%s: host %s, %s\n", name.c_str(), host, location == DBN_REMOTE ? "remote" : "local");

    int32_t count = 0;
    if (!Ok("SQLGetCountRemoteDatabaseNames", SQLGetCountRemoteDatabaseNames(&count)))
        return 1;
    std::printf("%d remote names\n", (int)count);
    if (!Ok("SQLDropDatabaseName", SQLDropDatabaseName("KitExample")))
        return 1;
    DBUStop(nullptr);
    return 0;
}
