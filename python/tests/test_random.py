"""vandrel.RNG against `vandrel draw`: the same values in the same order."""

import copy
import pickle

import numpy as np
import pytest

import vandrel

N = 2000
SEED = 20261222

# (name, call on an RNG, the arguments of `vandrel draw`). One row per
# branch of a sampler: Poisson's table and normal methods, binomial's
# inversion and BTPE, gamma below and above shape 1, per-variate arrays.
CASES = [
    ("int32", lambda g: g.rand_int32(N), ["int32"]),
    ("open01", lambda g: g.rand_open01(N), ["open01"]),
    ("rexp", lambda g: g.rexp(N), ["rexp"]),
    ("rnor", lambda g: g.rnor(N), ["rnor"]),
    ("exponential", lambda g: g.exponential(2.5, N), ["exponential", "2.5"]),
    ("gamma small shape", lambda g: g.gamma(0.4, 2.0, N), ["gamma", "0.4", "2"]),
    ("gamma", lambda g: g.gamma(3.5, 1.5, N), ["gamma", "3.5", "1.5"]),
    ("poisson table", lambda g: g.poisson(3.0, N), ["poisson", "3"]),
    ("poisson normal", lambda g: g.poisson(250.5, N), ["poisson", "250.5"]),
    ("poisson per variate", lambda g: g.poisson(np.resize([3.0, 20.0, 0.5], N)), ["poisson", "3,20,0.5"]),
    ("binomial inversion", lambda g: g.binomial(0.3, 40, N), ["binomial", "0.3", "40"]),
    ("binomial BTPE", lambda g: g.binomial(0.45, 5000, N), ["binomial", "0.45", "5000"]),
    ("binomial per variate", lambda g: g.binomial(np.resize([0.2, 0.7], N), np.resize([10, 500], N)),
     ["binomial", "0.2,0.7", "10,500"]),
    ("gamma per variate", lambda g: g.gamma(np.resize([0.5, 4.0], N), np.resize([1.0, 3.0], N)),
     ["gamma", "0.5,4", "1,3"]),
    ("multinom", lambda g: g.multinom(1000, [1.0, 2.5, 0.0, 7.0], N), ["multinom", "1000", "1", "2.5", "0", "7"]),
]


def drawn(cli, args, count=N, seed=SEED):
    lines = cli("draw", "--seed", seed, "--count", count, *args).splitlines()
    assert len(lines) == count
    return lines


@pytest.mark.parametrize("name,call,args", CASES, ids=[c[0] for c in CASES])
def test_arrays_equal_vandrel_draw(cli, name, call, args):
    got = call(vandrel.RNG(SEED))
    want = drawn(cli, args)
    if got.ndim == 2:  # multinom: one split per line
        assert [" ".join(map(str, row)) for row in got.tolist()] == want
    elif got.dtype.kind == "f":
        # Shortest round-trip text reads back to the very same double.
        assert got.tolist() == [float(w) for w in want]
    else:
        assert got.tolist() == [int(w) for w in want]


def test_gamma_nan_arguments_take_their_draws(cli):
    # A NaN shape or rate gives NaN after the draws of a regular call; only a
    # shape or rate at or below 0 or infinite returns at once. The values
    # after each NaN show that the stream moved on as the program's did.
    nan, inf = float("nan"), float("inf")
    shapes, rates = [nan, 0.4, -1.0, 2.5, nan], [1.0, nan, inf]
    got = vandrel.RNG(5).gamma(np.resize(shapes, 150), np.resize(rates, 150))
    want = np.array([float(w) for w in drawn(cli, ["gamma", "nan,0.4,-1,2.5,nan", "1,nan,inf"], 150, 5)])
    np.testing.assert_array_equal(got, want)
    assert np.isnan(got).sum() < 150  # finite values among them
    g = vandrel.RNG(5)
    first, second = g.gamma(nan, 1.0), g.gamma(2.0, 1.0)  # the scalar path
    assert np.isnan(first) and second == float(drawn(cli, ["gamma", "nan,2", "1"], 2, 5)[1])


def test_calls_continue_one_stream(cli):
    # Mixed calls on one generator take their draws one after another, as
    # one C++ loop would: shapes, scalars and arrays included.
    g = vandrel.RNG(SEED)
    first = g.rexp((3, 4))
    one = g.rexp()
    rest = g.rexp(5)
    assert first.shape == (3, 4) and isinstance(one, float)
    assert [*first.ravel().tolist(), one, *rest.tolist()] == [float(w) for w in drawn(cli, ["rexp"], 18)]
    assert g.rexp(0).shape == (0,)


def test_state_pickle_and_copy_continue_the_stream():
    g = vandrel.RNG(99)
    g.poisson(4.5, 10)  # fills the Poisson set-up, which is not part of the state
    saved = g.state
    clone = pickle.loads(pickle.dumps(g))
    twin = copy.deepcopy(g)
    ahead = g.poisson(4.5, 50)
    assert clone.poisson(4.5, 50).tolist() == ahead.tolist()
    assert twin.poisson(4.5, 50).tolist() == ahead.tolist()
    g.set_state(saved)
    assert g.state == saved
    assert g.poisson(4.5, 50).tolist() == ahead.tolist()
    assert vandrel.RNG(5).state == (5, 5, 5, 5)


@pytest.mark.parametrize(
    "call,error,words",
    [
        (lambda: vandrel.RNG(-1), ValueError, "seed must be a whole number from 0 to 4294967295, got -1"),
        (lambda: vandrel.RNG(2**32), ValueError, "seed must be a whole number from 0 to 4294967295"),
        (lambda: vandrel.RNG(1.5), TypeError, "seed must be a whole number"),
        (lambda: vandrel.RNG(1).rexp(-3), ValueError, "size must be a whole number, 0 or more, got -3"),
        (lambda: vandrel.RNG(1).rexp("10"), TypeError, "size must be a whole number"),
        (lambda: vandrel.RNG(1).rexp(True), TypeError, "size must be a whole number, got True"),
        (lambda: vandrel.RNG(1).gamma("a", 1.0), TypeError, "SHAPE must be a number"),
        (lambda: vandrel.RNG(1).binomial(0.5, 2.5), TypeError, "binomial: N must be a whole number"),
        (lambda: vandrel.RNG(1).binomial(0.5, 2**31), ValueError,
         "binomial: N must be a whole number from -2147483648 to 2147483647, got 2147483648"),
        (lambda: vandrel.RNG(1).multinom(-1, [1.0]), ValueError,
         "multinom: N must be a whole number from 0 to 4294967295, got -1"),
        (lambda: vandrel.RNG(1).multinom(5, []), ValueError, "at least one weight"),
        (lambda: vandrel.RNG(1).poisson([1.0, 2.0], 3), ValueError, "do not broadcast"),
        (lambda: vandrel.RNG(1).set_state((1, 2, 3)), ValueError, "four words"),
        (lambda: vandrel.RNG(1).set_state((1, 2, 3, -4)), ValueError, "state word must be"),
    ],
)
def test_bad_arguments_raise(call, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        call()
