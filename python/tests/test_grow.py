"""grow() against the command line's files: the same networks, byte for byte."""

import os

import pytest

import vandrel
from helpers import assert_same_row, cli_run

# A size where customers reach for new suppliers often, and one where the
# Windows generator's range matters (P - 1 and A near its reach).
RUNS = [
    ("gnu", 120, 90, 1500, 6, 1766000000),
    ("windows", 120, 90, 1500, 6, 1766000000),
    ("windows", 300, 32768, 4000, 2, 424242),
]


@pytest.mark.parametrize("libc,P,A,L,n,seed", RUNS)
def test_networks_equal_the_files_of_the_command_line(cli, tmp_path, libc, P, A, L, n, seed):
    files, rows = cli_run(cli, tmp_path, P, A, L, n, seed, libc)
    nets = list(vandrel.grow(P, A, L, n, seed=seed, libc=libc, jobs=3))
    assert [net.replicate for net in nets] == list(range(1, n + 1))
    for net, row in zip(nets, rows):
        out = tmp_path / f"mine{net.replicate}.txt"
        net.write(out)
        assert out.read_bytes() == files[net.replicate]
        lines = files[net.replicate].decode().splitlines()[1:]
        assert [f"{c}   {s}" for c, s in net.edges.tolist()] == lines
        assert_same_row(net.measures(), row)
        assert net.stats.clock == seed and net.stats.links == net.links == len(lines)
        assert net.stats.libc_seed == (seed * net.replicate) % 2**32


def test_a_range_is_the_tail_of_the_full_run(cli, tmp_path):
    full = list(vandrel.grow(150, 60, 2000, 9, seed=77, jobs=2))
    tail = list(vandrel.grow(150, 60, 2000, 9, seed=77, first=6, jobs=1))
    assert [n.replicate for n in tail] == [6, 7, 8, 9]
    for a, b in zip(full[5:], tail):
        assert a.edges.tolist() == b.edges.tolist() and a.stats == b.stats
    files, _ = cli_run(cli, tmp_path, 150, 60, 2000, "6-9", 77, summary=False)
    tail[0].write(tmp_path / "six.txt")
    assert (tmp_path / "six.txt").read_bytes() == files[6]


def test_runs_do_not_depend_on_what_ran_before():
    # Seeding x must not go through the class-wide counter: a second run in
    # the same interpreter, after other generators, gives the same networks.
    first = [n.edges.tolist() for n in vandrel.grow(50, 40, 400, 3, seed=5)]
    vandrel.RNG(1).rexp(10)
    list(vandrel.grow(10, 10, 30, 2, seed=6))
    again = [n.edges.tolist() for n in vandrel.grow(50, 40, 400, 3, seed=5, jobs=4)]
    assert again == first


def test_leaving_the_loop_stops_the_run():
    # A run far longer than the loop: leaving it must end the run's
    # threads (the test would hang at the join otherwise) and leave the
    # package usable.
    def threads():
        return len(os.listdir("/proc/self/task"))  # the C++ threads too

    before = threads()
    it = vandrel.grow(2000, 2000, 50000, 100000, seed=1, jobs=4)
    assert next(it).replicate == 1
    assert threads() > before
    it.close()
    assert threads() == before
    for net in vandrel.grow(2000, 2000, 50000, 100000, seed=1, jobs=2):
        if net.replicate == 3:
            break
    assert [n.replicate for n in vandrel.grow(20, 20, 100, 2, seed=1)] == [1, 2]


@pytest.mark.parametrize(
    "kwargs,error,words",
    [
        (dict(P=-1), ValueError, "the size of population P must not be negative (got -1)"),
        (dict(L=-5), ValueError, "the total number of links L must not be negative (got -5)"),
        (dict(A=0), ValueError, "population A is empty (A = 0), so the 10 customers have no supplier"),
        (dict(P=2**31 - 10, A=100), ValueError, "P + A may be at most 2147483647"),
        (dict(P=40000, libc="windows"), ValueError, "with --libc windows, P may be at most 32769"),
        (dict(libc="msvc"), ValueError, "libc: expected gnu or windows"),
        (dict(replicates=0), ValueError, "replicates must be a count from 1 to 1000000000, got 0"),
        (dict(first=4, replicates=3), ValueError, "first must be a replicate from 1 to replicates = 3, got 4"),
        (dict(jobs=0), ValueError, "jobs must be a whole number from 1 to 1024, got 0"),
        (dict(P=2.5), TypeError, "P must be a whole number, got 2.5"),
        (dict(seed="now"), TypeError, "seed must be a whole number"),
    ],
)
def test_bad_arguments_raise_before_anything_runs(kwargs, error, words):
    args = dict(P=10, A=5, L=30, replicates=3, seed=1)
    args.update(kwargs)
    P, A, L = args.pop("P"), args.pop("A"), args.pop("L")
    with pytest.raises(error) as caught:
        vandrel.grow(P, A, L, **args)
    assert words in str(caught.value)


def test_networks_beyond_the_memory_are_refused_before_the_run():
    # Each network of these sizes takes about 27 GiB as numpy arrays, and a
    # run holds several: refused with the sizes named, not killed part-way.
    with pytest.raises(MemoryError, match=r"networks of this size \(P = 100000000, A = 100000000, L = 2147483647\)"):
        vandrel.grow(100000000, 100000000, 2**31 - 1, 1, seed=1)


def test_a_refused_replicate_raises_where_the_run_meets_it():
    # Customer 1 of replicate 3 wants more links than the Windows
    # generator's values can pick among (the command line refuses this run
    # too); the replicates before it arrive first.
    made = []
    with pytest.raises(ValueError, match="customer 1 of replicate 3 wants 324387 links, more than the 32768"):
        for net in vandrel.grow(2, 100, 2000000, 3, seed=1, libc="windows"):
            made.append(net.replicate)
    assert made == [1, 2]


FORKED = r"""
import os, sys
import vandrel

it = vandrel.grow(300, 200, 3000, 50, seed=9, jobs=JOBS)
first = next(it)
pid = os.fork()
if pid == 0:
    # The child: going on is an error, not a wait; and it ends normally
    # (the interpreter's own shutdown frees what is left), without hanging.
    try:
        next(it)
        print("child: no error")
        sys.exit(3)
    except RuntimeError as e:
        print("child:", e)
    it.close()
    unstarted = vandrel.grow(300, 200, 3000, 50, seed=9)  # made in the child: works there
    print("child networks:", [n.replicate for n in unstarted][:3])
    sys.exit(0)
_, status = os.waitpid(pid, 0)
print("child status:", os.waitstatus_to_exitcode(status))
rest = [first.edges.tolist()] + [n.edges.tolist() for n in it]
print("parent networks:", len(rest))
whole = [n.edges.tolist() for n in vandrel.grow(300, 200, 3000, 50, seed=9)]
print("parent same:", rest == whole)
"""


@pytest.mark.parametrize("jobs", [1, 4])
def test_a_forked_child_gets_an_error_from_the_parents_run(tmp_path, jobs):
    # After os.fork() only the calling thread exists in the child: the run's
    # threads stay with the parent. The child's next() raises at once (it
    # used to wait forever on a lock), the child exits cleanly, and the
    # parent's run goes on to the same networks as an unforked one.
    import subprocess
    import sys

    script = tmp_path / "forked.py"
    script.write_text(FORKED.replace("JOBS", str(jobs)))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "child: this grow() iterator was started in process " in out, out
    assert "did not come along into the forked process" in out
    assert "call vandrel.grow() again in the child" in out
    assert "child networks: [1, 2, 3]" in out
    assert "child status: 0" in out
    assert "parent networks: 50" in out and "parent same: True" in out
