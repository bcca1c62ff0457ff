"""Tables of results: a pandas DataFrame when pandas is installed, else a dict of numpy arrays."""

import numpy as np


def _column(values):
    if any(v is None for v in values):
        return np.array([np.nan if v is None else v for v in values], dtype=np.float64)
    return np.array(values)


def make_table(columns: dict, as_given: bool = False):
    """columns: name -> list of values (None for an empty field), or numpy arrays taken as they are (as_given)."""
    arrays = dict(columns) if as_given else {name: _column(values) for name, values in columns.items()}
    try:
        import pandas as pd
    except ImportError:
        return arrays
    return pd.DataFrame(arrays)
