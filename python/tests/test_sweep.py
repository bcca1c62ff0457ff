"""sweep() on a real Dask cluster of two worker processes equals the serial sweep."""

import pytest

import vandrel

POINTS = [(40, 30, 300), (70, 20, 600), (25, 25, 120)]


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    # Two worker processes on this machine, shut down however the tests end.
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                      scheduler_port=0, silence_logs=40) as cluster, Client(cluster) as c:
        yield c


def test_cluster_sweep_equals_the_serial_one(client):
    on_cluster = vandrel.sweep(POINTS, 7, seed=9, client=client, chunk=2)
    workers = client.run(lambda: __import__("os").getpid())
    assert len(set(workers.values())) == 2
    serial = vandrel.sweep(POINTS, 7, seed=9)
    assert on_cluster.equals(serial)
    assert on_cluster["point"].tolist() == [k for k in range(3) for _ in range(7)]
    assert on_cluster["replicate"].tolist() == list(range(1, 8)) * 3


def test_networks_travel_to_the_workers_and_back(client):
    nets = list(vandrel.grow(60, 30, 400, 3, seed=4))
    measured = client.gather([client.submit(vandrel.Network.measures, n, pure=False) for n in nets])
    assert measured == [n.measures() for n in nets]
    back = client.gather(client.scatter(nets))
    assert [(b.replicate, b.stats, b.edges.tolist()) for b in back] == [(n.replicate, n.stats, n.edges.tolist())
                                                                        for n in nets]


def test_serial_sweep_is_made_of_the_runs_of_its_points():
    table = vandrel.sweep(POINTS[:2], 4, seed=9, chunk=3)
    k = 0
    for point, (P, A, L) in enumerate(POINTS[:2]):
        for net in vandrel.grow(P, A, L, 4, seed=9):
            row = table.iloc[k]
            assert (row["point"], row["P"], row["A"], row["L"], row["replicate"]) == (point, P, A, L, net.replicate)
            assert row["clock"] == net.stats.clock and row["libc_seed"] == net.stats.libc_seed
            for name, value in net.measures().items():
                assert row[name] == value or (value is None and row[name] != row[name]), name
            k += 1
    assert k == len(table)


def test_bad_points_raise():
    with pytest.raises(TypeError, match=r"points must be \(P, A, L\) triples"):
        vandrel.sweep([(1, 2)], 3, seed=1)
    with pytest.raises(ValueError, match="population A is empty"):
        vandrel.sweep([(5, 0, 10)], 3, seed=1)
