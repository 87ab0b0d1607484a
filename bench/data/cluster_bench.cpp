// The register on one node of a three-node Galera cluster: saving 1,000 changed rows against 1,000
// prepared updates in one transaction on that node, the same save against the save on the single
// server, and opening 100,000 rows with the cluster's fresh reads (wsrep_sync_wait) against the
// same open without them, each pair in alternation in one run.

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "paired_timing.h"

#include "data/dataset/register_table.h"
#include "data/register_session.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

void compareClusterWithSingleServer(benchmark::State& state, const ConnectionSettings& cluster,
                                    const ConnectionSettings& single)
{
    TimedSave onCluster(cluster), onSingle(single);
    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            onCluster.edit();
            onSingle.edit();
        },
        [&] { onCluster.save(); }, [&] { onSingle.save(); });
    setTimeCounters(state, times);
    // For context: what a cluster costs a save over one server.
    addTimeSummary("save 1,000 changed rows: cluster node vs single server, 100k", times, 0);
}

void compareOpenWithoutSyncWait(benchmark::State& state, const ConnectionSettings& cluster)
{
    RegisterSession fresh(cluster), unwaited(cluster);
    // The same program's open, on a session whose reads do not wait for the cluster.
    unwaited.SQLQuery1.open();
    unwaited.MySQL55Connection1.execute("SET SESSION wsrep_sync_wait = 0");
    unwaited.SQLQuery1.close();
    fresh.SQLQuery1.open();
    if (!fresh.MySQL55Connection1.onCluster())
        throw std::runtime_error("the cluster settings do not name a node of a Galera cluster");
    fresh.SQLQuery1.close();

    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            fresh.SQLQuery1.open();
            fresh.SQLQuery1.close();
        },
        [&] {
            unwaited.SQLQuery1.open();
            unwaited.SQLQuery1.close();
        });
    setTimeCounters(state, times);
    addTimeSummary("open order by FIO on a cluster node: fresh reads vs none, 100k", times, 1.05);
}

} // namespace

void registerClusterBenchmarks(const std::optional<ConnectionSettings>& cluster100k,
                               const std::optional<ConnectionSettings>& register100k)
{
    if (!cluster100k)
        return;
    addTimedBenchmark("Cluster/Save/1000Rows/100k", 10, [settings = *cluster100k](benchmark::State& state) {
        compareSave(state, settings, "save 1,000 changed rows on a cluster node, 100k", 1.2);
    });
    if (register100k)
        addTimedBenchmark("Cluster/SaveAgainstSingleServer/1000Rows/100k", 10,
                          [cluster = *cluster100k, single = *register100k](benchmark::State& state) {
                              compareClusterWithSingleServer(state, cluster, single);
                          });
    addTimedBenchmark("Cluster/Open/SyncWait/100k", 10, [settings = *cluster100k](benchmark::State& state) {
        compareOpenWithoutSyncWait(state, settings);
    });
}

} // namespace kalvet::bench
