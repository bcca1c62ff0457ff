"""Network: one bipartite network, grown or read from a network file."""

import errno
import os
import warnings
from dataclasses import dataclass
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _vandrel
from ._checks import INT32_MAX, whole


@dataclass(frozen=True)
class Stats:
    """What the run that grew a network knows of it beyond its links.

    clock: the calendar second the replicate was seeded from (the seed T
        of the run); libc_seed: the seed handed to the C library generator
        (T times the replicate number); capped_customers: customers whose
        target exceeded A, which stop once they hold every supplier;
    new_supplier_share: the share of link steps of customers 2..P that took
        a supplier nobody had (None without such steps); links, link_steps
        and new_supplier_steps: the counts behind these.
    """

    clock: int
    libc_seed: int
    capped_customers: int
    new_supplier_share: Optional[float]
    links: int
    link_steps: int
    new_supplier_steps: int


class Network:
    """A bipartite network: customers 1..P, suppliers P+1..P+A.

    Node numbers are those of the edge-list files. Attributes:

    replicate: the replicate number (None for a network read from a file).
    P, A: the sizes of the two populations; links: the number of links.
    edges: int32 array of shape (links, 2), one (customer, supplier) row per
        link, by customer and in the order the links were made: the link
        lines of the file. Read-only, shared with the network (no copy).
    stats: a Stats for a grown network, None for one read from a file.

    customer_labels, supplier_labels: for a network read from a file with
        names (an incidence matrix with row and column names, label
        pairs), the label of customer i at [i - 1] and of supplier P + s at
        [s - 1]; None where the nodes are numbers.

    A customer may hold the same supplier more than once (a repeated link);
    incidence(weighted=True) counts such links, the measures say how many
    there are, and to_networkx() then returns a MultiGraph.
    """

    __slots__ = ("_core", "_labels")

    def __init__(self, core, labels: Optional[Tuple[List[str], List[str]]] = None):
        self._core = core
        self._labels = labels

    @property
    def replicate(self) -> Optional[int]:
        r = self._core.replicate
        return r if r > 0 else None

    @property
    def P(self) -> int:
        return self._core.P

    @property
    def A(self) -> int:
        return self._core.A

    @property
    def links(self) -> int:
        return self._core.links

    @property
    def edges(self) -> np.ndarray:
        return self._core.edges

    @property
    def stats(self) -> Optional[Stats]:
        s = self._core.stats
        return None if s is None else Stats(**s)

    @property
    def customer_labels(self) -> Optional[List[str]]:
        return None if self._labels is None else list(self._labels[0])

    @property
    def supplier_labels(self) -> Optional[List[str]]:
        return None if self._labels is None else list(self._labels[1])

    def __getstate__(self):
        return self._core if self._labels is None else (self._core, self._labels)

    def __setstate__(self, state):
        # A network pickled without labels is its core alone.
        self._core, self._labels = state if isinstance(state, tuple) else (state, None)

    def __len__(self) -> int:
        return self.links

    def __repr__(self) -> str:
        r = "" if self.replicate is None else f"replicate={self.replicate}, "
        return f"<vandrel.Network {r}P={self.P}, A={self.A}, links={self.links}>"

    def has_repeated_links(self) -> bool:
        """True when some customer holds the same supplier more than once."""
        e = self.edges.astype(np.int64)
        keys = e[:, 0] * (self.P + self.A + 1) + e[:, 1]
        return np.unique(keys).size < keys.size

    def incidence(self, weighted: bool = False):
        """The P x A incidence matrix as a scipy.sparse CSR matrix of int32.

        Row i-1 is customer i, column s-1 the supplier with node number P+s.
        Unweighted, an entry is 1 where the pair is linked at all; weighted,
        it counts the links of the pair (repeats included), so its sums are
        the degrees that `vandrel summarize` reports.
        """
        import scipy.sparse

        core = self._core
        indices = (core.partners - np.int32(self.P + 1)).astype(np.int32, copy=False)
        data = np.ones(indices.size, dtype=np.int32)
        m = scipy.sparse.csr_matrix((data, indices, np.array(core.offsets)), shape=(self.P, self.A))
        m.sum_duplicates()
        if not weighted:
            m.data[:] = 1
        return m

    def to_networkx(self):
        """A networkx graph with every node, linked or not.

        Customers 1..P carry bipartite=0 and suppliers P+1..P+A bipartite=1,
        as networkx.bipartite expects. A Graph, or a MultiGraph (one edge
        per link) when some pair is linked more than once.
        """
        import networkx as nx

        g = nx.MultiGraph() if self.has_repeated_links() else nx.Graph()
        g.add_nodes_from(range(1, self.P + 1), bipartite=0)
        g.add_nodes_from(range(self.P + 1, self.P + self.A + 1), bipartite=1)
        g.add_edges_from(self.edges.tolist())
        return g

    def to_igraph(self):
        """An igraph Graph with P + A vertices and one edge per link.

        Vertex v is node v + 1 (its number is also the vertex attribute
        "node"); the attribute "type" is False for customers and True for
        suppliers, as igraph's bipartite functions expect. Repeated links
        stay parallel edges.
        """
        import igraph as ig

        n = self.P + self.A
        types = [False] * self.P + [True] * self.A
        g = ig.Graph.Bipartite(types, (self.edges - 1).tolist())
        g.vs["node"] = list(range(1, n + 1))
        return g

    def measures(self, measures: Union[None, str, Sequence[str]] = None) -> dict:
        """The columns of `vandrel summarize` as a dict (None for an empty field).

        For a grown network, new_supplier_share and capped_customers are
        those of the run's summary; for a file they are None.

        measures: the columns, as `vandrel summarize --measures` chooses
            them: a comma list ("nodf,temperature,modularity") or a
            sequence of names; None (the default) gives the columns above.
            The names: default, sizes, links, linked, connectance, degrees,
            nodf, growth, temperature, checkerboards, discrepancy,
            spectral_radius, modularity, wnodf, h2prime, dprime,
            wmodularity, or single columns. Whole columns come as int, the
            others as float. The weighted ones (wnodf, h2prime, dprime,
            wmodularity) read repeated links as counts, and are refused
            (ValueError) for a matrix with names read without counts=True.
            An unknown name raises ValueError listing the measures.
        """
        if measures is None:
            return self._core.measures()
        if isinstance(measures, str):
            text = measures
        elif isinstance(measures, (list, tuple)) and all(isinstance(m, str) for m in measures):
            text = ",".join(measures)
        else:
            raise TypeError(f"measures must be a comma list or a sequence of names, got {measures!r}")
        return self._core.measures(text)

    def write(self, path) -> None:
        """Writes the edge-list file, byte for byte what the command line writes.

        The file appears under its name only once it is complete.
        """
        self._core.write(os.fspath(path))


FORMATS = ("detect", "edge-list", "pairs", "matrix")


def check_read_options(P, A, format, header):
    """The options of reading a file, checked as the command line checks them: (P, A) as ints or None."""
    if P is not None:
        P = whole(P, "P", 0, INT32_MAX)
    if A is not None:
        A = whole(A, "A", 0, INT32_MAX)
    if format not in FORMATS:
        raise ValueError(f"format: expected one of {', '.join(FORMATS)}, got {format!r}")
    if header is not None and not isinstance(header, bool):
        raise TypeError(f"header must be True, False or None, got {header!r}")
    return P, A


def existing_path(path) -> str:
    """A path as text, or FileNotFoundError when nothing is there."""
    path = os.fspath(path)
    if not isinstance(path, str):
        path = os.fsdecode(path)
    if not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    return path


def read(path, P: Optional[int] = None, A: Optional[int] = None, *, format: str = "detect",
         header: Optional[bool] = None, counts: bool = False) -> Union[Network, List[Network]]:
    """Reads a network file, as `vandrel summarize` and `vandrel compare` read it.

    Every form, told by its content: vandrel's edge list ("P  A", then
    "customer   supplier" lines) and csv table, incidence matrices
    (vandrel's own, or R's write.csv with row and column names) and label
    pairs (customer, supplier per line, CSV or TSV); plain, gzip or zstd.
    A csv table gives a list of Networks, one per replicate (its replicate
    number set); every other form one Network.

    P: the number of customers, needed for edge lists and csv tables,
        which carry no sizes (a matrix or pairs have their own); A defaults
        to the largest supplier number minus P.
    format: "detect" (the default), "edge-list", "pairs" or "matrix".
    header: pairs only: whether the first line names the columns; left
        None, it does when neither of its labels appears elsewhere (said
        in a warning).
    counts: a matrix with names: read each cell as a number of links
        (whole, 0 or more) rather than one link wherever it is not zero.
        vandrel's own matrices hold counts and always read as such.

    A malformed file raises ValueError naming the line (NaN and infinity
    in any cell included); a network beyond this process's memory,
    MemoryError.
    """
    P, A = check_read_options(P, A, format, header)
    if not isinstance(counts, bool):
        raise TypeError(f"counts must be True or False, got {counts!r}")
    path = existing_path(path)
    found = _vandrel.read(path, P, A, format, header, counts)
    networks = []
    for core, labels, note in found:
        if note:
            warnings.warn(note, stacklevel=2)
        networks.append(Network(core, labels))
    if len(networks) == 1 and networks[0].replicate is None:
        return networks[0]
    return networks
