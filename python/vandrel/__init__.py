"""vandrel: random bipartite customer-supplier networks, exact and reproducible.

    >>> import vandrel
    >>> for net in vandrel.grow(100, 50, 800, replicates=10, seed=1):
    ...     print(net.replicate, net.measures()["nodf"])

grow() makes the same networks as the command line with the same
arguments (``vandrel -P 100 -A 50 -L 800 --seed 1 -n 10``), byte for byte;
RNG is the library's generator with numpy-returning samplers; compare()
sets an observed network against networks grown to its sizes; sweep()
spreads many runs over a Dask cluster.
"""

from ._network import Network, read
from ._grow import grow
from ._random import RNG
from ._compare import ALTERNATIVES, NULL_MODELS, compare
from ._sweep import sweep

__all__ = ["ALTERNATIVES", "Comparison", "NULL_MODELS", "Network", "RNG", "compare", "grow", "read", "sweep"]

from importlib.metadata import PackageNotFoundError as _NotInstalled, version as _version

try:
    # The installed package's version, which setup.py takes from CMake's
    # project(VERSION): the same as `vandrel --version` and the manifests.
    __version__ = _version("vandrel")
except _NotInstalled:  # imported from sources that pip did not install
    __version__ = "unknown"


def __getattr__(name):
    # Comparison, compare()'s DataFrame, needs pandas, which `import vandrel` does not.
    if name == "Comparison":
        from ._comparison import Comparison

        return Comparison
    raise AttributeError(f"module 'vandrel' has no attribute {name!r}")
