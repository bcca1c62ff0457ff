"""RNG: vandrel's random number generator with samplers that fill numpy arrays."""

import math
import time
from typing import Optional, Sequence, Tuple, Union

import numpy as np

from . import _vandrel
from ._checks import INT32_MAX, UINT32_MAX, whole

Size = Union[None, int, Sequence[int]]


def _shape(size: Size) -> Optional[Tuple[int, ...]]:
    if size is None:
        return None
    if np.ndim(size) == 0:
        size = (size,)
    shape = tuple(whole(s, "size", 0, 2**62, "a whole number, 0 or more") for s in size)
    return shape


def _numbers(value, name: str) -> np.ndarray:
    a = np.asarray(value)
    if a.dtype.kind not in "biuf":
        raise TypeError(f"{name} must be a number (or an array of numbers), got {value!r}")
    return a.astype(np.float64, copy=False)


def _whole_numbers(value, kind: str, name: str, low: int, high: int) -> np.ndarray:
    a = np.asarray(value)
    if a.dtype.kind not in "iu" and not (a.dtype.kind == "b"):
        raise TypeError(f"{kind}: {name} must be a whole number (or an array of them), got {value!r}")
    if a.size and (a.min() < low or a.max() > high):
        bad = a.min() if a.min() < low else a.max()
        raise ValueError(f"{kind}: {name} must be a whole number from {low} to {high}, got {bad}")
    return a


class RNG:
    """vandrel's generator: the KISS stream and its samplers, as in C++.

    RNG(seed) starts all four state words at `seed` (0 to 4294967295), as
    the C++ constructor RNG(seed) and `vandrel draw --seed` do; without a
    seed it takes the wall clock in calendar seconds.

    Every sampler takes `size` (None for one value, an int or a shape) and
    returns a numpy array whose elements, in C order, are successive calls
    of the C++ sampler on this generator: `RNG(7).poisson(3.0, 10)` equals
    `vandrel draw --seed 7 --count 10 poisson 3`. Parameters may be arrays
    that broadcast against `size`: element k then uses its own parameters,
    as a comma list does for `vandrel draw`.

    Samplers: rand_int32, rand_open01, rexp, rnor, exponential, gamma,
    poisson, binomial, multinom. `state` and `set_state` read and restore
    the four state words; an RNG pickles and copies with its state.
    """

    __slots__ = ("_g",)

    def __init__(self, seed: Optional[int] = None):
        if seed is None:
            seed = int(time.time()) % (UINT32_MAX + 1)
        seed = whole(seed, "seed", 0, UINT32_MAX)
        self._g = _vandrel.RNG(seed)

    # -- state -------------------------------------------------------------
    @property
    def state(self) -> Tuple[int, int, int, int]:
        """The four state words (z, w, shr3, cong) as a tuple of ints."""
        return tuple(self._g.state)

    def set_state(self, state: Sequence[int]) -> None:
        """Restores four state words (z, w, shr3, cong) read from `state`."""
        words = list(state)
        if len(words) != 4:
            raise ValueError(f"state must hold four words (z, w, shr3, cong), got {len(words)}")
        self._g.set_state([whole(w, "state word", 0, UINT32_MAX) for w in words])

    def __getstate__(self):
        return self.state

    def __setstate__(self, state):
        self._g = _vandrel.RNG(0)
        self.set_state(state)

    def __repr__(self) -> str:
        return f"<vandrel.RNG state={self.state}>"

    # -- helpers -----------------------------------------------------------
    @staticmethod
    def _out(values: np.ndarray, shape):
        if shape is None:
            return values[0].item()
        return values.reshape(shape)

    def _plain(self, method, size: Size):
        shape = _shape(size)
        n = 1 if shape is None else math.prod(shape)
        return self._out(method(n), shape)

    def _with(self, scalar, each, size: Size, *params):
        """Draws with parameters that may be arrays broadcast against size."""
        shape = _shape(size)
        if all(p.ndim == 0 for p in params):
            n = 1 if shape is None else math.prod(shape)
            return self._out(scalar(*(p.item() for p in params), n), shape)
        try:
            if shape is None:
                arrays = np.broadcast_arrays(*params)
            else:
                arrays = [np.broadcast_to(p, shape) for p in params]
        except ValueError:
            raise ValueError("the parameter arrays do not broadcast against each other and size") from None
        out_shape = arrays[0].shape
        flat = [np.ascontiguousarray(a).reshape(-1) for a in arrays]
        return each(*flat).reshape(out_shape)

    # -- samplers ----------------------------------------------------------
    def rand_int32(self, size: Size = None):
        """The 32-bit KISS draws, 0 to 4294967295 (uint32)."""
        return self._plain(self._g.rand_int32, size)

    def rand_open01(self, size: Size = None):
        """Uniform in the open interval (0, 1): (k + 1) / (2^32 + 1) for a draw k."""
        return self._plain(self._g.rand_open01, size)

    def rexp(self, size: Size = None):
        """Standard exponential variates (mean 1), ziggurat method."""
        return self._plain(self._g.rexp, size)

    def rnor(self, size: Size = None):
        """Standard normal variates, ziggurat method."""
        return self._plain(self._g.rnor, size)

    def exponential(self, rate=1.0, size: Size = None):
        """Exponential variates with the given rate (mean 1/rate): rexp() / rate."""
        return self._with(self._g.exponential, self._g.exponential_each, size, _numbers(rate, "RATE"))

    def gamma(self, shape, rate=1.0, size: Size = None):
        """Gamma variates with the given shape and rate (mean shape/rate)."""
        return self._with(self._g.gamma, self._g.gamma_each, size, _numbers(shape, "SHAPE"), _numbers(rate, "RATE"))

    def poisson(self, mu, size: Size = None):
        """Poisson variates with mean mu (int32); mu may be a scalar or an array."""
        return self._with(self._g.poisson, self._g.poisson_each, size, _numbers(mu, "MU"))

    def binomial(self, p, n, size: Size = None):
        """Successes in n trials of probability p (int32). Probability first, as in C++."""
        trials = _whole_numbers(n, "binomial", "N", -INT32_MAX - 1, INT32_MAX).astype(np.int32)
        return self._with(self._g.binomial, self._g.binomial_each, size, _numbers(p, "P"), trials)

    def multinom(self, n, weights, size: Size = None):
        """Splits n trials over the weighted categories: counts (uint32) that sum to n.

        `weights` is a sequence of K weights (any scale; NaN and negative
        weights count as 0). Returns shape (K,), or size + (K,) for that
        many splits, each a call of the C++ multinom in turn; n may be an
        array broadcast against size.
        """
        w = _numbers(weights, "weights")
        if w.ndim != 1 or w.size == 0:
            raise ValueError("multinom: weights must be a sequence of at least one weight")
        trials = _whole_numbers(n, "multinom", "N", 0, UINT32_MAX).astype(np.uint32)
        shape = _shape(size)
        if shape is None:
            shape = trials.shape
        try:
            trials = np.ascontiguousarray(np.broadcast_to(trials, shape)).reshape(-1)
        except ValueError:
            raise ValueError("multinom: n does not broadcast against size") from None
        rows = np.broadcast_to(w, (trials.size, w.size))
        counts = self._g.multinom(trials, np.ascontiguousarray(rows))
        return counts.reshape(shape + (w.size,))
