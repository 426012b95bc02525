#!/usr/bin/python3
"""The files of tarvelon-batch --vtk, --field and --history, read back by the
readers of the tools researchers use: VTK's own XML readers (as ParaView reads
them) and Python's csv module. Compared with the JSON of the same runs.

Usage: vtk_readers.py <tarvelon-batch> <scratch folder>
Run with Debian's python3, which sees python3-vtk9.
"""
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import vtk

batch, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    done = subprocess.run([batch, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"tarvelon-batch {' '.join(args)}: status {done.returncode}\n{done.stderr}")
    return done.stdout


def state(steps, *extra):
    return json.loads(run("--steps", str(steps), "--json", *extra))


def same(file_values, json_values):
    """The file holds each 80-bit value rounded once to a double; the JSON holds
    it in 21 digits, which Python rounds to a double in turn. The two roundings
    may differ by one unit in the last place of the double, never more."""
    return len(file_values) == len(json_values) and all(
        abs(a - float(b)) <= math.ulp(float(b)) for a, b in zip(file_values, json_values))


def values(array):
    """The tuples of a VTK data array (a plain value for one component)."""
    tuples = [array.GetTuple(i) for i in range(array.GetNumberOfTuples())]
    return [t[0] if len(t) == 1 else list(t) for t in tuples]


def read(reader_class, path):
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


out = os.path.join(scratch, "out")
grid = "0.5,1.5,21,0,0.8,11"
final = json.loads(run("--steps", "20", "--every", "5", "--vtk", out, "--field", grid, "--json"))

# The collection: steps 0, 5, ..., 20 at their times.
collection = ET.parse(os.path.join(out, "tarvelon.pvd")).getroot()
entries = collection.findall("./Collection/DataSet")
frames = [e for e in entries if e.get("part") == "0"]
check([e.get("file") for e in frames] == [f"frames_{s:06d}.vtp" for s in range(0, 21, 5)],
      "the .pvd lists frames_000000 ... frames_000020")
for entry in entries:
    check(os.path.exists(os.path.join(out, entry.get("file"))), f"{entry.get('file')} exists")

for step in range(0, 21, 5):
    expected = state(step)
    entry = frames[step // 5]
    check(float(entry.get("timestep")) == float(expected["ModelTime"]),
          f"step {step} is listed at its time")
    # The free frames: one closed polyline each, with their circulations.
    poly = read(vtk.vtkXMLPolyDataReader, os.path.join(out, f"frames_{step:06d}.vtp"))
    free = expected["FreeFrames"]
    check(poly.GetNumberOfCells() == len(free), f"frames_{step:06d}: one cell a free frame")
    if free:
        gamma = values(poly.GetCellData().GetArray("Gamma"))
        check(same(gamma, [f["gamma"] for f in free]),
              f"frames_{step:06d}: Gamma equals the JSON's gammas")
        age = values(poly.GetCellData().GetArray("Age"))
        origin = values(poly.GetCellData().GetArray("Origin"))
        check(min(age) >= 0 and max(age) < step, f"frames_{step:06d}: ages within the run")
        check(set(origin) <= {s[0] for s in expected["SheddingFrames"]},
              f"frames_{step:06d}: origins are shedding frames")
        moves = values(poly.GetCellData().GetArray("MoveVelocity"))
        check(len(moves) == len(free) and all(all(math.isfinite(c) for c in v) for v in moves),
              f"frames_{step:06d}: MoveVelocity, three finite components a frame")
        cell = poly.GetCell(0)
        check(cell.GetNumberOfPoints() == free[0]["ribs"] + 1, "a frame's polyline is closed")
        first = poly.GetPoint(cell.GetPointId(0))
        check(list(first) == [float(free[0]["x"]), float(free[0]["y"]), float(free[0]["z"])],
              f"frames_{step:06d}: a frame starts at its point 0")
    # The attached frames and their calculation points.
    attached = read(vtk.vtkXMLPolyDataReader, os.path.join(out, f"attached_{step:06d}.vtp"))
    n = expected["n"]
    check(attached.GetNumberOfVerts() == n and attached.GetNumberOfLines() == n,
          f"attached_{step:06d}: a vertex and a polyline for each of the {n} frames")
    gamma = values(attached.GetCellData().GetArray("Gamma"))
    check(same(gamma[n:], expected["Gammas"]),
          f"attached_{step:06d}: Gamma equals the JSON's Gammas")

tube = read(vtk.vtkXMLPolyDataReader, os.path.join(out, "tube.vtp"))
check(tube.GetNumberOfPolys() > 0, "tube.vtp has polygons")
surfaces = set(values(tube.GetCellData().GetArray("Surface")))
check(surfaces == {0, 1, 2, 3}, "tube.vtp: bore, outer surface, end face and supply ring")

# The field: 21 x 11 points whose velocity is the probe's at the same point.
image = read(vtk.vtkXMLImageDataReader, os.path.join(out, "field_000020.vti"))
check(image.GetDimensions() == (21, 11, 1), "field_000020.vti has 21 x 11 points")
velocity = values(image.GetPointData().GetArray("Velocity"))
speed = values(image.GetPointData().GetArray("Speed"))
# Points whose coordinates the grid's arithmetic gives exactly (x = 0.5, 1,
# 1.5; r = 0, 0.8), probed by the same texts.
probes = {(0, 0): "0.5,0,0", (10, 0): "1,0,0", (20, 0): "1.5,0,0", (10, 10): "1,0.8,0",
          (20, 10): "1.5,0.8,0"}
args = []
for text in probes.values():
    args += ["--probe", text]
probed = state(20, *args)["probes"]
for (i, j), probe in zip(probes, probed):
    index = j * 21 + i
    check(same(velocity[index], probe["velocity"]),
          f"field point ({i}, {j}): Velocity equals --probe there")
    check(abs(speed[index] - sum(float(v) ** 2 for v in probe["velocity"]) ** 0.5) < 1e-12,
          f"field point {index}: Speed is the velocity's length")

# The history: one row a step, the last means those of the JSON.
history = os.path.join(scratch, "history.csv")
avg = ["--avg-point", "0.7,0.1,0", "--avg-point", "0.2,0,0.05", "--probe", "1,0,0"]
# The reals as their texts, to compare digit for digit.
end = json.loads(run("--steps", "50", "--history", history, "--json", *avg), parse_float=str)
with open(history, newline="") as f:
    rows = list(csv.DictReader(f))
check(len(rows) == 50, "the history has 50 rows")
check([int(r["step"]) for r in rows] == list(range(1, 51)), "one row a step, in order")
last = rows[-1]
for i, mean in enumerate(end["avg"]["means"], start=1):
    # Both in 21 digits: the same text.
    check([last[f"avg{i}_{c}"] for c in ("vx", "vy", "vz")] == list(mean),
          f"the last mean at point {i} equals the JSON's")
check(float(last["time"]) == float(end["ModelTime"]), "the last row's time")
check(int(last["free_frames"]) == len(end["FreeFrames"]), "the last row's free frames")

# The field alone, as CSV at the end of the run.
field_csv = os.path.join(scratch, "field.csv")
run("--steps", "3", "--field", grid, "--field-csv", field_csv)
with open(field_csv, newline="") as f:
    field_rows = list(csv.DictReader(f))
check(len(field_rows) == 21 * 11, "the field CSV has a row a point")
check(list(field_rows[0].keys()) == ["x", "y", "z", "vx", "vy", "vz", "speed"], "its header")

# The fast mode's files say so in a way the readers see: field data
# DoublePrecision = 1 in each dataset; the exact mode's files have none.
fast = os.path.join(scratch, "fast")
run("--precision", "double", "--steps", "2", "--vtk", fast, "--field", grid)
for name, reader_class in (("frames_000002.vtp", vtk.vtkXMLPolyDataReader),
                           ("attached_000002.vtp", vtk.vtkXMLPolyDataReader),
                           ("field_000002.vti", vtk.vtkXMLImageDataReader)):
    flag = read(reader_class, os.path.join(fast, name)).GetFieldData().GetArray("DoublePrecision")
    check(flag is not None and values(flag) == [1], f"{name} of the fast mode carries DoublePrecision = 1")
exact = read(vtk.vtkXMLPolyDataReader, os.path.join(out, "frames_000020.vtp"))
check(exact.GetFieldData().GetArray("DoublePrecision") is None, "the exact mode's files carry no flag")

# Every dataset names the program that wrote it: the string ProgramVersion of
# its field data, the version --version prints; the collection says it in a
# comment.
version = run("--version").split()[-1]
for path, reader_class in ((os.path.join(fast, "frames_000002.vtp"), vtk.vtkXMLPolyDataReader),
                           (os.path.join(fast, "field_000002.vti"), vtk.vtkXMLImageDataReader),
                           (os.path.join(out, "frames_000020.vtp"), vtk.vtkXMLPolyDataReader),
                           (os.path.join(out, "attached_000020.vtp"), vtk.vtkXMLPolyDataReader)):
    array = read(reader_class, path).GetFieldData().GetAbstractArray("ProgramVersion")
    check(array is not None and array.GetNumberOfTuples() == 1 and array.GetValue(0) == version,
          f"{os.path.basename(path)} carries ProgramVersion {version}")
with open(os.path.join(out, "tarvelon.pvd")) as f:
    check(f"<!-- tarvelon {version} -->" in f.read(), "the collection names the version")
run("--precision", "double", "--steps", "1", "--field", grid, "--field-csv",
    os.path.join(scratch, "fast.csv"))
with open(os.path.join(scratch, "fast.csv"), newline="") as f:
    fast_rows = list(csv.DictReader((line for line in f if not line.startswith("#"))))
check(len(fast_rows) == 21 * 11, "the fast mode's field CSV reads with its comment line skipped")

# The tracers: those in flight (State 0) are the JSON's in flight, at the
# resumable state's positions; the finished ones of the step are 1 or 2; the
# collection lists them as part 5.
tracers_dir = os.path.join(scratch, "tracers")
tracer_args = ("--set", "HasInflow=false", "--tracers", "disk:0.05,0.2", "--tracer-rate", "5",
               "--capture-depth", "0.02")
saved = os.path.join(scratch, "tracers-state.json")
capture = json.loads(run("--steps", "12", "--vtk", tracers_dir, "--json", "--save-state", saved,
                         *tracer_args))["capture"]
with open(saved) as f:
    flying = json.load(f)["state"]["tracers"]["in_flight"]
poly = read(vtk.vtkXMLPolyDataReader, os.path.join(tracers_dir, "tracers_000012.vtp"))
states = values(poly.GetCellData().GetArray("State"))
ages = values(poly.GetCellData().GetArray("Age"))
check(states.count(0) == capture["in_flight"] == len(flying), "the tracers in flight, in every output")
check(set(states) <= {0, 1, 2} and any(s != 0 for s in states), "finished tracers of the step have states 1 and 2")
check(all(0 <= a <= 12 * 0.04 + 1e-9 for a in ages), "tracer ages lie within the run")
points = poly.GetPoints()
close = all(math.isclose(points.GetPoint(i)[k], float(flying[i][4 + k]), rel_tol=1e-12, abs_tol=1e-15)
            for i in range(len(flying)) for k in range(3))
check(close, "the tracers' points are the checkpoint's positions")
parts = {e.get("file") for e in ET.parse(os.path.join(tracers_dir, "tarvelon.pvd")).getroot()
         .findall("./Collection/DataSet") if e.get("part") == "5"}
check("tracers_000012.vtp" in parts and len(parts) == 13, "the collection lists every step's tracers")

print(f"vtk_readers: {len(failures)} failed")
sys.exit(1 if failures else 0)
