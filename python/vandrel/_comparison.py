"""The result of compare() with pandas: its table as a DataFrame that says, when printed, what null it is."""

import pandas as pd

# The columns the printed table shows of every row: enough to read the
# test (the quantiles and one-sided ranks stay in the DataFrame).
_SHOWN = ("null_model", "measure", "observed", "null_mean", "null_sd", "z", "p", "p_two_sided")


class Comparison(pd.DataFrame):
    """The table of `vandrel compare`, as a pandas DataFrame, with what made it.

    Rows and columns are those of the command line's table (one row per
    measure with only the assembly null tested two-sided; else one per null
    model and measure, with the columns null_model first and p, the p-value
    of the alternative, last). Printed, it heads the table with the web's
    sizes, the null models, the seed and the command that gives the same
    table. A selection of it (rows, columns) is a plain DataFrame;
    to_frame() gives the whole table as one.

    Attributes: null (every replicate's measures, a DataFrame), null_models,
    alternative, seed, burn_in and thin (curveball's trades; None without
    it), command (the `vandrel compare` line), grow_command (the plain run
    that grows the assembly null's replicates); attrs holds P, A, L,
    replicates, seed and libc, as before.
    """

    _metadata = ["_vandrel"]

    @property
    def _constructor(self):
        return pd.DataFrame

    def _info(self, key):
        info = getattr(self, "_vandrel", None) or {}
        return info.get(key)

    @property
    def null(self):
        return self._info("null")

    @property
    def null_models(self):
        return [m["null_model"] for m in self._info("models") or []]

    @property
    def alternative(self):
        return self._info("alternative")

    @property
    def seed(self):
        return self.attrs.get("seed")

    @property
    def burn_in(self):
        return self._curveball("burn_in")

    @property
    def thin(self):
        return self._curveball("thin")

    def _curveball(self, key):
        for m in self._info("models") or []:
            if m["null_model"] == "curveball":
                return m[key]
        return None

    @property
    def command(self):
        return self._info("command")

    @property
    def grow_command(self):
        return self._info("grow_command") if "assembly" in self.null_models else None

    def to_frame(self) -> pd.DataFrame:
        """The whole table as a plain DataFrame (attrs kept)."""
        frame = pd.DataFrame(self).copy()
        frame.attrs = dict(self.attrs)
        return frame

    def heading(self) -> str:
        a = self.attrs
        lines = [f"vandrel compare: a web of {a.get('P')} customers x {a.get('A')} suppliers, "
                 f"{a.get('replicates')} replicates of each null model, seed {a.get('seed')}"]
        models = []
        for m in self._info("models") or []:
            name = m["null_model"]
            if name == "assembly":
                name += f" ({self._info('grow_command')})"
            elif name == "curveball":
                name += f" (burn-in {m['burn_in']}, thin {m['thin']} trades)"
            models.append(name)
        lines.append("null models: " + ", ".join(models))
        lines.append(f"alternative: {self.alternative}")
        lines.append(f"command: {self.command}")
        return "\n".join(lines)

    def _shown(self) -> pd.DataFrame:
        # p when the table has it (the alternative's), else p_two_sided.
        shown = [c for c in _SHOWN if c in self.columns and not (c == "p_two_sided" and "p" in self.columns)]
        return pd.DataFrame(self)[shown]

    def __repr__(self) -> str:
        if getattr(self, "_vandrel", None) is None:
            return pd.DataFrame.__repr__(self)
        hidden = [c for c in self.columns if c not in self._shown().columns]
        tail = f"\n({len(self)} rows; also {', '.join(hidden)}: see .to_frame(); null values: .null)" if hidden else ""
        return self.heading() + "\n\n" + self._shown().to_string() + tail

    def _repr_html_(self):
        if getattr(self, "_vandrel", None) is None:
            return pd.DataFrame._repr_html_(self)
        import html

        return "<pre>" + html.escape(self.heading()) + "</pre>" + self._shown()._repr_html_()
