"""The module against tarvelon-batch: the same case run both ways must give
the same bits, bad input the same messages; and what only the module has
(interrupted steps, arrays, the stub) does what it says."""

import ast
import json
import os
import signal
import subprocess
from pathlib import Path

import numpy as np
import pytest

import tarvelon

BATCH = os.environ.get("TARVELON_BATCH", "tarvelon-batch")
STUB = Path(tarvelon.__file__).with_name("__init__.pyi")


def batch(*args):
    done = subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def batch_json(*args):
    status, out, err = batch(*args, "--json")
    assert status == 0, err
    # 21 significant digits: read as long doubles they are the model's bits.
    return json.loads(out, parse_float=np.longdouble)


def reals(values):
    return np.array([np.longdouble(v) for v in values], dtype=np.longdouble)


def same_bits(a, b):
    a = np.asarray(a, dtype=np.longdouble)
    b = np.asarray(b, dtype=np.longdouble)
    # == alone would let +0 and -0 pass: the signs are compared too.
    return a.shape == b.shape and bool(np.all((a == b) & (np.signbit(a) == np.signbit(b))))


def assert_same_state(model, state):
    """The model's arrays against the batch tool's JSON, bit for bit."""
    assert model.step_number == state["ModelStep"]
    assert model.precision == state["precision"]
    assert same_bits(model.gammas, reals(state["Gammas"]))
    frames = model.free_frames
    assert same_bits(frames["point0"], [[f["x"], f["y"], f["z"]] for f in state["FreeFrames"]])
    assert same_bits(frames["gamma"], reals(f["gamma"] for f in state["FreeFrames"]))
    assert list(frames["ribs"]) == [f["ribs"] for f in state["FreeFrames"]]


# A case a step of which takes a few milliseconds: no ring but a stream, so
# that the keywords reach parameters the defaults leave alone.
SMALL = {"CircleCount": 8, "CircleRibsCount": 12, "H": "0.03", "HasInflow": False,
         "StreamSpeed": "0.25", "dt": "0.05"}
SMALL_SET = [a for k, v in SMALL.items() if k != "dt"
             for a in ("--set", f"{k}={str(v).lower()}")] + ["--dt", SMALL["dt"]]

MODES = [
    pytest.param("exact", [], id="exact"),
    pytest.param("double", ["--precision", "double"], id="double"),
    pytest.param("tree", ["--precision", "tree"], id="tree"),
]


@pytest.mark.parametrize("precision,option", MODES)
def test_steps_have_the_batch_tools_bits(precision, option):
    model = tarvelon.Model(tarvelon.Case(**SMALL), precision=precision)
    assert model.step(5) == 5
    state = batch_json("--steps", 5, *SMALL_SET, *option)
    assert_same_state(model, state)
    # The 80-bit reals themselves, not their doubles.
    assert np.finfo(np.longdouble).nmant == 63
    assert np.any(model.gammas != model.gammas.astype(np.float64))
    # The JSON the module writes is the batch tool's, character for character.
    status, out, err = batch("--steps", 5, *SMALL_SET, *option, "--json")
    assert status == 0, err
    assert model.to_json() == out


@pytest.mark.parametrize("precision,option", MODES)
def test_a_resumed_run_has_the_bits_of_one_that_never_stopped(precision, option, tmp_path):
    model = tarvelon.Model(tarvelon.Case(**SMALL), precision=precision)
    model.step(3)
    saved = tmp_path / "state.json"
    model.save(saved)
    # The batch tool goes on from the module's checkpoint, the module from
    # the batch tool's, and both end where one run of 6 steps ends.
    status, _, err = batch("--steps", 3, *SMALL_SET, *option, "--save-state", tmp_path / "b.json")
    assert status == 0, err
    assert saved.read_text() == (tmp_path / "b.json").read_text()
    whole = batch_json("--steps", 6, *SMALL_SET, *option)
    resumed = tarvelon.Model.resume(tmp_path / "b.json")
    assert resumed.precision == precision
    resumed.step(3)
    assert_same_state(resumed, whole)
    assert_same_state(tarvelon.Model.resume(saved), batch_json("--resume", saved, "--steps", 0))
    model.step(3)
    assert_same_state(model, batch_json("--resume", saved, "--steps", 3))


LEVEL_ORDER = [
    pytest.param(1, 1, ["--level", 1], id="level-1"),
    pytest.param(0, 2, ["--step-order", 2], id="order-2"),
    pytest.param(1, 2, ["--level", 1, "--step-order", 2], id="level-1-order-2"),
]


@pytest.mark.parametrize("level,order,options", LEVEL_ORDER)
def test_level_and_step_order_have_the_batch_tools_bits(level, order, options, tmp_path):
    status, out, err = batch("--steps", 2, *SMALL_SET, *options, "--json",
                             "--save-case", tmp_path / "case.json")
    assert status == 0, err
    model = tarvelon.Model(tarvelon.Case(**SMALL), level=level, step_order=order)
    # The level's parameters and step size, as the batch tool saves them.
    assert model.case.to_json() == (tmp_path / "case.json").read_text()
    assert model.dt == np.longdouble(SMALL["dt"]) / 2**level
    model.step(json.loads(out)["ModelStep"])
    assert model.to_json() == out
    assert (model.level, model.step_order) == (level, order)
    for result in (model.free_frames, model.attached_frames, model.centreline(n=3)):
        assert (result["level"], result["step_order"]) == (level, order)


def test_a_level_takes_the_averages_every_k_as_the_batch_tool(tmp_path):
    # At level 1 the grid's K of level 0 is 2 K steps of half the size: its
    # samples at the same model times. What is saved is what the module runs.
    options = ("--average-from", 0, "--average-every", 2, "--centreline", "0,1,3")
    status, out, err = batch("--steps", 3, *SMALL_SET, "--level", 1, *options,
                             "--save-case", tmp_path / "case.json")
    assert status == 0, err
    model = tarvelon.Model(tarvelon.Case(**SMALL), level=1, average_from=0, average_every=2,
                           centreline=(0, 1, 3))
    assert model.case.to_json() == (tmp_path / "case.json").read_text()
    assert model.time_averages["every"] == 4
    assert model.step(6) == 6
    rows = [line.split(",") for line in out.splitlines() if not line.startswith("#")]
    header, rows = rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]
    averages = model.centreline(0, 1, 3)["averages"]
    assert averages["samples"] == 6
    assert same_bits(averages["mean_speed"], [np.longdouble(r["mean_speed"]) for r in rows])


def test_a_resumed_run_keeps_its_step_order(tmp_path):
    model = tarvelon.Model(tarvelon.Case(**SMALL), step_order=2)
    model.step(2)
    saved = tmp_path / "state.json"
    model.save(saved)
    resumed = tarvelon.Model.resume(saved)
    assert resumed.step_order == 2
    # Made at level 0: its results say 0, as the batch tool's.
    assert (resumed.flux()["level"], resumed.flux()["step_order"]) == (0, 2)
    resumed.step(2)
    status, out, err = batch("--resume", saved, "--steps", 2, "--json")
    assert status == 0, err
    assert resumed.to_json() == out
    model.step(2)
    assert model.to_json() == out


def test_a_cases_step_order_is_the_runs_unless_one_is_given(tmp_path):
    case = tmp_path / "case.json"
    status, out, err = batch("--steps", 2, *SMALL_SET, "--step-order", 2, "--json",
                             "--save-case", case)
    assert status == 0, err
    assert '"step_order": 2' in case.read_text()
    model = tarvelon.Model(case)
    assert model.step_order == 2
    model.step(2)
    assert model.to_json() == out
    # As --step-order over --case: the one given wins.
    assert tarvelon.Model(case, step_order=1).step_order == 1
    assert tarvelon.Model(tarvelon.Case(**SMALL)).step_order == 1


# A case saved in a fast mode, and what the module and --case then run when
# the call chooses a mode of its own: the keywords against the options.
CASE_MODES = [
    pytest.param(["--precision", "double"], "double", id="double"),
    pytest.param(["--precision", "tree", "--tree-tolerance", "1e-8"], "tree", id="tree"),
]
GIVEN_MODES = [
    ({"precision": "exact"}, ["--precision", "exact"]),
    ({"precision": "double"}, ["--precision", "double"]),
    ({"precision": "tree"}, ["--precision", "tree"]),
    ({"evaluation": "plain"}, ["--evaluation", "plain"]),
    ({"precision": "tree", "tree_tolerance": 1e-4}, ["--precision", "tree",
                                                     "--tree-tolerance", "1e-4"]),
]


@pytest.mark.parametrize("saved,precision", CASE_MODES)
def test_a_cases_mode_is_the_runs_unless_one_is_given(saved, precision, tmp_path):
    case = tmp_path / "case.json"
    status, _, err = batch("--steps", 0, *SMALL_SET, *saved, "--save-case", case)
    assert status == 0, err
    status, out, err = batch("--case", case, "--steps", 2, "--json")
    assert status == 0, err
    model = tarvelon.Model(case)
    assert model.precision == precision
    model.step(2)
    assert model.to_json() == out
    # As --precision, --evaluation and --tree-tolerance over --case: the one
    # given wins (a tree case keeps its tolerance unless one is given).
    for keywords, options in GIVEN_MODES:
        model = tarvelon.Model(case, **keywords)
        model.step(1)
        status, out, err = batch("--case", case, "--steps", 1, *options, "--json")
        assert status == 0, err
        assert model.to_json() == out, keywords
    if precision == "tree":
        assert tarvelon.Model(case).tree["tolerance"] == 1e-8
        # The case's tolerance is the tree mode's: another given alone wins.
        model = tarvelon.Model(case, tree_tolerance=1e-4)
        assert model.tree["tolerance"] == 1e-4 and model.precision == "tree"
    else:
        status, _, err = batch("--case", case, "--steps", 0, "--tree-tolerance", "1e-4")
        assert status == 2 and "--tree-tolerance goes with --precision tree" in err
        with pytest.raises(ValueError, match="tree_tolerance goes with precision=\"tree\""):
            tarvelon.Model(case, tree_tolerance=1e-4)
    assert tarvelon.Model(tarvelon.Case(**SMALL)).precision == "exact"


def test_a_checkpoint_keeps_its_level_both_ways(tmp_path):
    model = tarvelon.Model(tarvelon.Case(**SMALL), level=1)
    model.step(2)
    saved = tmp_path / "state.json"
    model.save(saved)
    status, _, err = batch("--steps", 1, *SMALL_SET, "--level", 1, "--save-state",
                           tmp_path / "b.json")
    assert status == 0, err
    assert saved.read_text() == (tmp_path / "b.json").read_text()
    resumed = tarvelon.Model.resume(tmp_path / "b.json")
    assert resumed.level == 1 and resumed.flux()["level"] == 1
    resumed.step(1)
    status, out, err = batch("--resume", saved, "--steps", 1, "--json")
    assert status == 0, err
    assert json.loads(out)["level"] == 1
    assert resumed.to_json() == out


BAD_LEVEL_ORDER = [
    ("level", 6, "--level", "6"),
    ("level", -1, "--level", "-1"),
    ("level", 2**70, "--level", str(2**70)),
    ("level", 1.0, "--level", "1.0"),
    ("level", True, "--level", "true"),
    ("level", "1", "--level", "x"),
    ("step_order", 3, "--step-order", "3"),
    ("step_order", 0, "--step-order", "0"),
    ("step_order", 2.0, "--step-order", "2.0"),
    ("step_order", "2", "--step-order", "x"),
]


@pytest.mark.parametrize("lang", ["ru", "en"])
@pytest.mark.parametrize("keyword,value,option,text", BAD_LEVEL_ORDER)
def test_bad_levels_and_orders_are_refused_with_the_programs_message(keyword, value, option,
                                                                      text, lang):
    status, out, err = batch("--lang", lang, option, text, "--steps", 0)
    assert status == 2 and out == ""
    # The batch tool's message after its option and value.
    prefix = f'tarvelon-batch: {option} "{text}": '
    assert err.startswith(prefix)
    previous = tarvelon.language()
    tarvelon.set_language(lang)
    try:
        with pytest.raises(ValueError) as refused:
            tarvelon.Model(tarvelon.Case(**SMALL), **{keyword: value})
        assert str(refused.value) == f"{keyword} {value!r}: " + err.strip().removeprefix(prefix)
    finally:
        tarvelon.set_language(previous)


BAD_STUDIES = [
    ("run", {"level": 6}),
    ("run", {"level": "x"}),
    ("run", {"level": 1, "resume": "STATE"}),
    ("convergence", {"convergence_target": -1}),
    ("convergence", {"convergence_target": "x"}),
    ("convergence", {"max_level": 9}),
    ("convergence", {"max_level": 0}),
    ("convergence", {"time_budget": 0}),
    ("convergence", {"time_budget": "x"}),
]


@pytest.mark.parametrize("call,options", BAD_STUDIES)
def test_bad_levels_targets_and_budgets_are_refused_before_any_run(call, options, tmp_path):
    # The module's runs and studies as the batch tool's: its message, and
    # nothing written (neither the case nor the study's folder).
    state = tmp_path / "state.json"
    tarvelon.Model(tarvelon.Case(**SMALL)).save(state)
    options = {k: (state if v == "STATE" else v) for k, v in options.items()}
    out, case = tmp_path / "study", tmp_path / "case.json"
    if call == "run":
        args = tarvelon._arguments({"steps": 1, "save_case": case, **options})
        with pytest.raises(ValueError) as refused:
            tarvelon.run(steps=1, save_case=case, **options)
    else:
        args = tarvelon._arguments({"convergence": 2, "out": out, "steps": 2, **options})
        with pytest.raises(ValueError) as refused:
            tarvelon.convergence(2, out, steps=2, **options)
    status, _, err = batch(*args)
    assert status == 2
    assert str(refused.value) == err.strip()
    assert not out.exists() and not case.exists()


def test_a_case_too_fine_at_its_level_is_refused():
    # Valid as given, too many frames at level 4: the parameters are checked
    # at the level.
    status, out, err = batch("--set", "CircleCount=100", "--level", 4, "--steps", 0)
    assert status == 2 and out == ""
    with pytest.raises(ValueError) as refused:
        tarvelon.Model({"CircleCount": 100}, level=4)
    assert str(refused.value) == err.strip().removeprefix("tarvelon-batch: ")


def test_velocities_are_the_probes_bits():
    model = tarvelon.Model(tarvelon.Case(**SMALL))
    model.step(4)
    # The texts the batch tool reads, and their long doubles.
    texts = [["0.6", "0", "0"], ["0.55", "0.1", "0.05"], ["-0.2", "0.3", "0"]]
    points = np.array([[np.longdouble(t) for t in p] for p in texts])
    state = batch_json("--steps", 4, *SMALL_SET,
                       *[a for p in texts for a in ("--probe", ",".join(p))])
    v = model.velocity(points)
    assert v.shape == (3, 3) and v.dtype == np.longdouble
    assert same_bits(v, [p["velocity"] for p in state["probes"]])
    assert same_bits(model.velocity(points[0]), v[0])
    with pytest.raises(ValueError, match=r"\(N, 3\)"):
        model.velocity([[1, 2]])


def test_the_fast_modes_velocities_are_near_the_exact_ones():
    exact = tarvelon.Model(tarvelon.Case(**SMALL))
    fast = tarvelon.Model(tarvelon.Case(**SMALL), precision="double")
    points = np.array([[0.6, 0.0, 0.0], [0.55, 0.1, 0.05]])
    assert np.allclose(exact.velocity(points), fast.velocity(points), rtol=1e-12, atol=1e-14)
    assert fast.free_frames["precision"] == "double"
    assert fast.tree is None
    tree = tarvelon.Model(precision="tree", tree_tolerance=1e-4)
    assert tree.tree["tolerance"] == 1e-4 and tree.precision == "tree"


# Bad values: the batch tool's --set text, and the same value as the module
# takes it (a number as a number where there is one).
BAD = [
    ("TubeLength", "-1", -1.0),
    ("TubeLength", "abc", "abc"),
    ("TubeLength", "nan", float("nan")),
    ("TubeRadius", "0.6", np.longdouble("0.6")),
    ("TubeSpeed", "inf", float("inf")),
    ("CircleCount", "2.5", 2.5),
    ("CircleCount", "7", 7),
    ("H", "-inf", -np.inf),
    ("InflowR2", "0.3", 0.3),
]


@pytest.mark.parametrize("lang", ["ru", "en"])
@pytest.mark.parametrize("name,text,value", BAD)
def test_bad_values_are_refused_with_the_programs_message(name, text, value, lang):
    status, out, err = batch("--lang", lang, "--set", f"{name}={text}", "--steps", 0)
    assert status == 2 and out == ""
    expected = err.strip().removeprefix("tarvelon-batch: ")
    previous = tarvelon.language()
    tarvelon.set_language(lang)
    try:
        for given in {repr(text): text, repr(value): value}.values():
            with pytest.raises(ValueError) as refused:
                tarvelon.Case(**{name: given})
            assert str(refused.value) == expected
            with pytest.raises(ValueError) as refused:
                tarvelon.Model({name: given})
            assert str(refused.value) == expected
    finally:
        tarvelon.set_language(previous)


def test_a_refused_change_leaves_the_case_and_the_model_as_they_were(tmp_path):
    case = tarvelon.Case(**SMALL)
    before = case.to_json()
    with pytest.raises(ValueError):
        case.replace(H=0.04, TubeLength=0)  # the first is sound, the second not
    assert case.to_json() == before
    model = tarvelon.Model(case)
    model.step(2)
    state = model.to_json()
    for call in (lambda: model.flux(sections=[5.0]),
                 lambda: model.centreline(0, 1, 1),
                 lambda: model.velocity(np.zeros((2, 4)))):
        with pytest.raises(ValueError):
            call()
    assert model.to_json() == state
    for bad in ({"Tubelength": 1}, {"dt": 0}, {"dt": float("nan")}, {"HasInflow": 1}):
        with pytest.raises((ValueError, TypeError)):
            tarvelon.Case(**bad)
    with pytest.raises(TypeError):
        model.save(3)
    with pytest.raises(OSError, match="no-folder"):
        model.save(tmp_path / "no-folder" / "state.json")
    with pytest.raises(OSError, match="missing.json"):
        tarvelon.Model.resume(tmp_path / "missing.json")
    broken = tmp_path / "broken.json"
    model.save(broken)
    broken.write_text(broken.read_text().replace('"ModelStep": 2', '"ModelStep": 3'))
    with pytest.raises(ValueError, match="broken.json"):
        tarvelon.Model.resume(broken)


def test_numbers_are_taken_as_numbers_and_texts_as_the_panel_reads_them():
    # "0.03" is the long double nearest 0.03; 0.03 the double it is.
    assert tarvelon.Case(H="0.03")["H"] == np.longdouble("0.03")
    assert tarvelon.Case(H=0.03)["H"] == np.longdouble(0.03)
    assert tarvelon.Case(H=np.longdouble("0.03"))["H"] == np.longdouble("0.03")
    assert tarvelon.Case(H="0.03") != tarvelon.Case(H=0.03)
    assert tarvelon.Case({"H": "0.03"}) == tarvelon.Case(H="0.03")


def test_a_case_file_and_its_dict(tmp_path):
    case = tarvelon.Case(**SMALL)
    path = tmp_path / "case.json"
    case.save(path)
    assert tarvelon.Case(path) == case
    assert tarvelon.Case(json.loads(path.read_text())) == case
    status, _, err = batch("--set", "TubeLength=2", "--steps", 0, "--save-case", tmp_path / "b.json")
    assert status == 0, err
    assert tarvelon.Case(tmp_path / "b.json") == tarvelon.Case(TubeLength="2")
    from_file = tarvelon.Model(path)
    from_file.step(2)
    assert_same_state(from_file, batch_json("--case", path, "--steps", 2))


def test_an_interrupted_step_leaves_a_whole_step():
    model = tarvelon.Model(tarvelon.Case(**SMALL))
    seen = []

    def progress(step, done, total):
        # The callback reads the model at the step just taken.
        seen.append((step, done, total, model.step_number, model.velocity([0.6, 0, 0])))
        if done == 2:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        model.step(10, callback=progress)
    assert [s[:4] for s in seen] == [(1, 1, 10, 1), (2, 2, 10, 2)]
    assert model.step_number == 2
    other = tarvelon.Model(tarvelon.Case(**SMALL))
    other.step(1)
    assert same_bits(seen[0][4], other.velocity([0.6, 0, 0]))
    other.step(1)
    assert model.to_json() == other.to_json()


def test_the_centreline_and_its_time_averages_are_the_batch_tools():
    model = tarvelon.Model(tarvelon.Case(**SMALL), average_from=0, centreline=(0, 1, 5))
    model.step(4)
    table = model.centreline(0, 1, 5)
    status, out, err = batch("--steps", 4, *SMALL_SET, "--average-from", 0, "--centreline", "0,1,5")
    assert status == 0, err
    lines = [line for line in out.splitlines() if not line.startswith("#")]
    header = lines[0].split(",")
    rows = [dict(zip(header, line.split(","))) for line in lines[1:]]
    column = {"v_model": "v_model", "vx": "vx", "point_sink": "point_sink",
              "dalla_valle_plain": "dalla_valle_plain"}
    for key, name in column.items():
        expected = [np.longdouble(r[name]) if r[name] else np.longdouble("nan") for r in rows]
        assert np.array_equal(table[key], expected, equal_nan=True), key
    averages = table["averages"]
    assert averages["samples"] == 4
    assert same_bits(averages["mean_speed"], [np.longdouble(r["mean_speed"]) for r in rows])
    assert same_bits(averages["std_vx"], [np.longdouble(r["std_vx"]) for r in rows])
    # Four samples are too few for an error: NaN, as the CSV's empty cell.
    assert np.all(np.isnan(averages["se_speed"])) and all(r["se_speed"] == "" for r in rows)
    assert model.time_averages["axis"]["samples"] == 4
    assert table["precision"] == "exact"
    # Other points than those averaged: no averages.
    assert model.centreline(0, 1, 4)["averages"] is None
    with pytest.raises(ValueError):
        tarvelon.Model(average_from=0)  # nothing to average


def test_flux_and_capture_are_the_batch_tools():
    tracers = {"source": "disk:0.1,0.05", "rate": 5, "distances": (0.05, 0.2, 3)}
    model = tarvelon.Model(tarvelon.Case(**SMALL), tracers=tracers)
    model.step(4)
    state = batch_json("--steps", 4, *SMALL_SET, "--tracers", "disk:0.1,0.05",
                       "--tracer-rate", 5, "--capture-distance", "0.05,0.2,3")
    capture = model.capture()
    assert capture["all"]["released"] == state["capture"]["released"] == 4 * 5 * 3
    for mine, theirs in zip(capture["sources"], state["capture"]["by_source"]):
        for key in ("released", "captured", "escaped", "in_flight"):
            assert mine[key] == theirs[key]
    assert tarvelon.Model().capture() is None
    flux = model.flux(sections=[0.1])
    assert flux["x"][-1] == np.longdouble(0.1) and len(flux["x"]) == len(flux["flux"])
    assert np.all(np.isfinite(flux["flux"])) and flux["precision"] == "exact"
    with pytest.raises(ValueError):
        tarvelon.Model(tracers={"source": "disk:0.1"})


def test_run_sweep_and_convergence_run_as_the_batch_tool(tmp_path):
    state = tarvelon.run(steps=2, set={k: v for k, v in SMALL.items() if k != "dt"},
                         dt=SMALL["dt"])
    model = tarvelon.Model(tarvelon.Case(**SMALL))
    model.step(2)
    assert_same_state(model, state)
    # The level and the step order pass through as options.
    state = tarvelon.run(steps=1, set={k: v for k, v in SMALL.items() if k != "dt"},
                         dt=SMALL["dt"], level=1, step_order=2)
    assert (state["level"], state["step_order"]) == (1, 2)
    model = tarvelon.Model(tarvelon.Case(**SMALL), level=1, step_order=2)
    model.step(2)
    assert_same_state(model, state)
    with pytest.raises(ValueError, match="--steps"):
        tarvelon.run(steps=-1)
    sweep = tmp_path / "sweep.json"
    sweep.write_text(json.dumps({"base": json.loads(tarvelon.Case(**SMALL).to_json()),
                                 "vary": {"TubeSpeed": [-1, -2]}, "steps": 2, "repeat": 2}))
    result = tarvelon.sweep(sweep, tmp_path / "runs", threads=2)
    assert result["status"] == 0
    assert [row["TubeSpeed"] for row in result["summary"]] == [-1, -2]
    assert len(result["runs"]) == 4  # the ensembles' runs, two a case
    status, _, _ = batch("--sweep", sweep, "--out", tmp_path / "runs-batch", "--threads", 2)
    assert status == 0
    for name in ("summary.csv", "runs.csv"):
        assert (tmp_path / "runs" / name).read_text() == \
            (tmp_path / "runs-batch" / name).read_text()
    with pytest.raises(ValueError, match="missing.json"):
        tarvelon.sweep(tmp_path / "missing.json", tmp_path / "none")
    try:
        import pandas  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="pandas"):
            tarvelon.to_frame(result["summary"])
    else:
        assert tarvelon.to_frame(result["runs"]).shape[0] == 4
        assert list(tarvelon.to_frame(model.free_frames).columns)[:3] == ["x", "r", "gamma"]


def test_the_stub_names_what_the_module_has():
    tree = ast.parse(STUB.read_text())
    stub = {node.name: node for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    public = {name for name in tarvelon.__all__ if not name.startswith("__")}
    assert public == set(stub)
    for cls in (tarvelon.Case, tarvelon.Model):
        members = {n.name for n in stub[cls.__name__].body
                   if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")}
        assert {n for n in dir(cls) if not n.startswith("_")} == members
    assert "m/s" in tarvelon.Model.__doc__ and "m/s" in tarvelon.Model.velocity.__doc__


def test_a_convergence_study_is_the_batch_tools(tmp_path):
    small = {"CircleCount": 8, "CircleRibsCount": 12}
    study = tarvelon.convergence(2, tmp_path / "mine", steps=2, set=small)
    assert study["status"] == 0 and len(study["summary"]) == 2
    assert [level["CircleCount"] for level in study["convergence"]["levels"]] == [8, 16]
    status, _, err = batch("--convergence", 2, "--out", tmp_path / "theirs", "--steps", 2,
                           "--set", "CircleCount=8", "--set", "CircleRibsCount=12")
    assert status == 0, err
    for name in ("summary.csv", "convergence.json"):
        assert (tmp_path / "mine" / name).read_text() == (tmp_path / "theirs" / name).read_text()
