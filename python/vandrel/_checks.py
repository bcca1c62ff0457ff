"""Argument checks shared by the package, worded as the command line words them."""

import numbers
import operator

import numpy as np

INT32_MAX = 2147483647
UINT32_MAX = 4294967295


def whole(value, name, low, high, describe=None):
    """value as a Python int in low..high, else TypeError/ValueError."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, got {value!r}")
    if not isinstance(value, numbers.Integral):
        try:
            value = operator.index(value)
        except TypeError:
            raise TypeError(f"{name} must be a whole number, got {value!r}") from None
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be {describe or f'a whole number from {low} to {high}'}, got {value}")
    return value
