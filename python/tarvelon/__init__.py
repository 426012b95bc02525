"""Tarvelon from Python: the unsteady air flow round a suction tube with an
optional supply-air ring, by discrete vortex frames.

    import tarvelon
    case = tarvelon.Case(TubeSpeed=-1, HasInflow=True, InflowSpeed=0.5, dt=0.04)
    model = tarvelon.Model(case)             # its mode, here exact: 80-bit reals
    model.step(50)                           # Ctrl-C stops after a whole step
    v = model.velocity([[0.6, 0.0, 0.0]])    # (N, 3) numpy.longdouble, m/s
    model.save("run.json")                   # a checkpoint; Model.resume goes on

Units: metres, seconds, m/s, m^2/s for circulations, m^3/s for fluxes.
Every real is a numpy.longdouble, so the model's 80-bit values keep every
bit; every result says the precision it came from ("exact", "double",
"tree").

Runs, sweeps and convergence studies as tarvelon-batch runs them (the same
code, in this process): run(), sweep(), convergence(); their results are
plain Python objects, and to_frame() makes a pandas DataFrame of a table
where pandas is installed.
"""

import csv
import json
import os

import numpy

from ._tarvelon import (  # noqa: F401
    Case,
    Model,
    __version__,
    language,
    parameters,
    set_language,
    set_threads,
    _run_batch,
)

Case.__module__ = Model.__module__ = __name__

__all__ = [
    "Case",
    "Model",
    "BatchError",
    "__version__",
    "batch",
    "convergence",
    "language",
    "parameters",
    "run",
    "set_language",
    "set_threads",
    "sweep",
    "to_frame",
]


class BatchError(RuntimeError):
    """A batch run that failed after it started (exit status 1: a step's
    system was singular, a check failed, a file could not be written).
    status, out and err hold what the batch tool gave."""

    def __init__(self, status, out, err):
        super().__init__(err.strip() or f"tarvelon-batch exit status {status}")
        self.status, self.out, self.err = status, out, err


def _text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (numpy.floating, float)):
        # The fewest digits that read back as the same value (a longdouble's
        # own 80-bit value included).
        return numpy.format_float_positional(value, unique=True, trim="-")
    return str(value)


def _arguments(options):
    """Keywords as the batch tool's options: steps=10 -> --steps 10,
    set={"H": 0.02} -> --set H=0.02, a list repeats the option, True alone
    is a switch, None and False leave it out."""
    args = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        if value is None or value is False:
            continue
        if value is True:
            args.append(flag)
        elif name == "set":
            for key, v in value.items():
                args += [flag, f"{key}={_text(v)}"]
        elif isinstance(value, (list, tuple)) and name not in ("field", "centreline"):
            for v in value:
                args += [flag, _text(v) if not isinstance(v, (list, tuple))
                         else ",".join(_text(x) for x in v)]
        elif isinstance(value, (list, tuple)):
            args += [flag, ",".join(_text(x) for x in value)]
        else:
            args += [flag, _text(value)]
    return args


def batch(*args):
    """tarvelon-batch in this process, with the arguments of its command line
    (as strings): (status, stdout, stderr). The GIL is released while it runs;
    Ctrl-C stops it after a whole step (status 130)."""
    return _run_batch([os.fspath(a) if hasattr(a, "__fspath__") else str(a) for a in args])


def _checked(status, out, err):
    if status == 2:
        raise ValueError(err.strip())
    if status == 130:
        raise KeyboardInterrupt(err.strip())
    if status != 0:
        raise BatchError(status, out, err)
    return out


def _json(text):
    # The batch tool's reals have 21 significant digits: read as longdouble,
    # they are the model's bits.
    return json.loads(text, parse_float=numpy.longdouble)


def run(**options):
    """One run as tarvelon-batch runs it, its JSON (--json) as a dict with the
    reals as numpy.longdouble. The keywords are the batch tool's options
    (tarvelon-batch --help): case="case.json", set={"TubeSpeed": -2},
    steps=100, dt=0.02, precision="double", resume="state.json",
    save_state="state.json", probe=[(0.6, 0, 0)], report=["flux"],
    average_from=1.0, centreline=(0, 1, 41), tracers="disk:0.1,0.05" ...
    Bad input raises ValueError with the tool's message; a run that fails
    after it started raises BatchError."""
    return _json(_checked(*batch(*_arguments(options), "--json")))


def _read_csv(path):
    rows = []
    with open(path, newline="", encoding="utf-8") as f:
        lines = [line for line in f if not line.startswith("#")]
    for row in csv.DictReader(lines):
        rows.append({key: _cell(value) for key, value in row.items()})
    return rows


def _cell(text):
    if text is None or text == "":
        return None
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return numpy.longdouble(text)
    except ValueError:
        return text


def sweep(file, out, threads=None, dry_run=False, lang=None):
    """The runs of a sweep file (tarvelon-batch --sweep FILE --out DIR), several
    at once as the batch tool hands them out; a rerun skips the finished.
    Returns a dict: "summary" (summary.csv: one row a case), "runs" (runs.csv
    where the sweep writes it: one row a run), "convergence" (the study's JSON
    for a convergence sweep), "out" (what the tool printed). Cells as int,
    numpy.longdouble or str; None where empty."""
    status, text, err = batch(*_arguments({"sweep": os.fspath(file), "out": os.fspath(out),
                                           "threads": threads, "dry_run": dry_run,
                                           "lang": lang}))
    if status != 1:  # 1: a case refused or a file not written; the summary says which
        _checked(status, text, err)
    return _sweep_results(os.fspath(out), text, err, status)


def _sweep_results(out, text, err, status):
    result = {"out": text, "err": err, "status": status}
    for key, name in (("summary", "summary.csv"), ("runs", "runs.csv")):
        path = os.path.join(out, name)
        result[key] = _read_csv(path) if os.path.exists(path) else None
    path = os.path.join(out, "convergence.json")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            result["convergence"] = _json(f.read())
    else:
        result["convergence"] = None
    return result


def convergence(levels, out, **options):
    """A convergence study of the case the keywords give (as run()'s), run as
    tarvelon-batch --convergence LEVELS --out DIR runs it: the sweep of its
    levels. Returns sweep()'s dict, "convergence" holding the study."""
    status, text, err = batch(*_arguments({"convergence": levels, "out": os.fspath(out),
                                           **options}))
    if status != 1:
        _checked(status, text, err)
    return _sweep_results(os.fspath(out), text, err, status)


def to_frame(table):
    """A pandas DataFrame of a table: a list of row dicts (sweep()'s "summary"
    and "runs") or a dict of equally long arrays (Model.centreline(),
    Model.free_frames...; keys whose values are not such arrays are left
    out). ImportError where pandas is not installed."""
    try:
        import pandas
    except ImportError as e:
        raise ImportError("to_frame needs pandas (python3-pandas)") from e
    if isinstance(table, dict):
        lengths = {k: len(v) for k, v in table.items()
                   if isinstance(v, numpy.ndarray) and v.ndim == 1}
        if not lengths:
            return pandas.DataFrame()
        n = max(lengths.values())
        return pandas.DataFrame({k: table[k] for k, m in lengths.items() if m == n})
    return pandas.DataFrame(table)
