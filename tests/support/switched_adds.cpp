/*
 * Checks that adds made while another thread keeps switching the store setting each land in
 * exactly one store, and in the right one where that can be told. SwitchedAddFaults runs the
 * adders against a switcher, stops them all, then lists every store through ListNames and
 * compares. The setting and the turn counter are shared by the threads; the listing needs the
 * setting to itself, so it starts only after all joins.
 */
#include "switched_adds.h"

#include <windows.h>

#include <string.h>

#include <atomic>
#include <map>
#include <thread>

#include "dbnsample.h"
#include "qarnith.h"

namespace {

uint32_t SetStore(const char *setting)
{
    return QARNITH_STATUS(DBUSetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, setting));
}


// One add as the adder saw it: its status, and the store that was set for
// its whole course (-1 when a switch overlapped it).
struct AddSeen {
    std::string Name;
    uint32_t Status;
    int Store;
};

}  // namespace

uint32_t ListNames(std::vector<std::string> *names)
{
    names->clear();
    int32_t size = 0;
    uint32_t status = QARNITH_STATUS(SQLGetDatabaseNames(nullptr, &size));
    if (status != 0)
        return status;
    // The first call gave the size to allocate. The filled buffer holds names one after another,
    // closed by an empty one: "A\0B\0\0" gives A and B.
    std::vector<char> buffer(size);
    status = QARNITH_STATUS(SQLGetDatabaseNames(buffer.data(), &size));
    for (const char *p = buffer.data(); status == 0 && *p != '\0'; p += strlen(p) + 1)
        names->push_back(p);
    return status;
}

// Needs at least one store, all different and free of names like T0N0 from an earlier run, or an
// add would seem to be in several stores.
std::vector<std::string> SwitchedAddFaults(const std::vector<std::string> &stores, int threads, int adds)
{
    std::vector<std::string> faults;
    const int n = (int)stores.size();
    // Even: store (turn / 2) % n is set and stays so until the next odd
    // value, which the switcher writes before it calls DBUSetInfo.
    std::atomic<unsigned> turn{0};
    if (SetStore(stores[0].c_str()) != 0)
        return {"the first store could not be set: " + stores[0]};
    std::atomic<bool> done{false};
    std::atomic<unsigned> switchFailures{0};
    std::thread switcher([&] {
        // Round i sets store i % n and leaves turn at 2 * i. With 3 stores, round 5 sets store 2
        // and ends at turn 10, and 10 / 2 % 3 is 2.
        for (unsigned i = 1; !done; ++i) {
            turn.fetch_add(1);
            switchFailures += SetStore(stores[i % n].c_str()) != 0;
            turn.fetch_add(1);
            Sleep(1);
        }
    });
    std::vector<std::vector<AddSeen>> seen(threads);
    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t) {
        adders.emplace_back([&, t] {
            for (int i = 0; i < adds; ++i) {
                AddSeen add{"T" + std::to_string(t) + "N" + std::to_string(i), 0, -1};
                unsigned before = turn.load();
                add.Status = QARNITH_STATUS(SQLAddDatabaseName(add.Name.c_str(), nullptr, DBN_LOCAL, nullptr, -1, nullptr));
                // An even value that did not change means no switch began during the add, so its
                // store is known.
                if (turn.load() == before && before % 2 == 0)
                    add.Store = (int)(before / 2 % n);
                // Each thread appends only to its own list, and the outer vector is never resized,
                // so no lock is needed.
                seen[t].push_back(add);
            }
        });
    }
    for (std::thread &adder : adders)
        adder.join();
    done = true;
    switcher.join();
    if (switchFailures != 0)
        faults.push_back(std::to_string(switchFailures) + " switches failed");

    std::map<std::string, std::vector<int>> holders;  // name -> the stores that hold it
    for (int s = -1; s < n; ++s) {
        const char *setting = s < 0 ? nullptr : stores[s].c_str();
        std::vector<std::string> names;
        uint32_t status = SetStore(setting);
        if (status == 0)
            status = ListNames(&names);
        if (status != 0)
            faults.push_back("listing store " + std::string(s < 0 ? "(the process's)" : setting) + ": status " +
                             std::to_string(status));
        for (const std::string &name : names) {
            if (s < 0)
                faults.push_back(name + " is in the process's own store");
            else
                holders[name].push_back(s);
        }
    }
    SetStore(nullptr);
    for (const std::vector<AddSeen> &adder : seen) {
        for (const AddSeen &add : adder) {
            // A name found nowhere gets an empty list here.
            const std::vector<int> &in = holders[add.Name];
            if (add.Status != 0)
                faults.push_back(add.Name + ": status " + std::to_string(add.Status));
            else if (in.empty())
                faults.push_back(add.Name + ": acknowledged, in no store");
            else if (in.size() > 1)
                faults.push_back(add.Name + ": in " + std::to_string(in.size()) + " stores");
            else if (add.Store >= 0 && in[0] != add.Store)
                faults.push_back(add.Name + ": added while " + stores[add.Store] + " was set, found in " + stores[in[0]]);
        }
    }
    return faults;
}
