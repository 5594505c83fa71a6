#!/usr/bin/env python3
"""tools/test-results on a planted ctest log and GoogleTest results: cases are
counted one by one (a program's entry holds many), each failed case is named
with its program, an entry that failed with no failed case (a crash before
its results, a leak found at exit after them) is named as an entry, a tool's
own test without results counts as one, a disabled case's entry not at all,
and the cases that leave a check to the release build (skipped or not) are
written as `Program Suite.Case`, not those that skipped without saying so."""
import json
import pathlib
import subprocess
import sys
import tempfile

TOOL = pathlib.Path(sys.argv[1])

LOG = """Test project /build
      Start  1: CoreWalkTests.0
 1/6 Test  #1: CoreWalkTests.0 ..................   Passed    3.10 sec
 2/6 Test  #2: CoreWalkTests.1 ..................***Failed    2.00 sec
 3/6 Test  #3: AppModelTests ....................***Failed    9.00 sec
 4/6 Test  #4: AppLaunchTests ...................***Exception: SegFault  1.00 sec
 5/6 Test  #5: LayerCheck.PlantedWrongWayIncludesFail ....   Passed    0.50 sec
 6/6 Test  #6: IncludeCheck.PlantedMissingIncludesFail ...***Skipped   0.20 sec
 7/7 Test  #7: HelperIdentityChild.PrintsIdentity ......***Not Run (Disabled)   0.00 sec
"""


def case(suite, name, result="COMPLETED", failures=None, **extra):
    return {"name": name, "status": "RUN", "result": result, "classname": suite,
            **({"failures": failures} if failures else {}), **extra}


RESULTS = {
    "CoreWalkTests.0": [case("Walk", "CountsOnce"), case("Walk", "NoMount", "SKIPPED"),
                        case("Heap", "Arenas", "SKIPPED", left_to_release="the sanitizer's allocator"),
                        {"name": "Off", "status": "NOTRUN", "result": "SUPPRESSED", "classname": "Walk"}],
    "CoreWalkTests.1": [case("Walk", "Hardlinks", failures=[{"failure": "x", "type": ""}]),
                        case("Table/Walk", "Rows/2")],
    # All passed, yet the entry failed: a leak reported at exit.
    "AppModelTests": [case("Model", "Opens"), case("Rounds", "Heap", left_to_release="mapped apart")],
}

with tempfile.TemporaryDirectory() as folder:
    folder = pathlib.Path(folder)
    (folder / "ctest.log").write_text(LOG)
    (folder / "results").mkdir()
    for entry, cases in RESULTS.items():
        (folder / "results" / f"{entry}.json").write_text(
            json.dumps({"testsuites": [{"name": "x", "testsuite": cases}]}))
    done = subprocess.run([sys.executable, str(TOOL), str(folder / "ctest.log"), str(folder / "results"),
                           "--stage", "sanitize", "--left-out", str(folder / "left-out")],
                          capture_output=True, text=True)
    lines = done.stdout.splitlines()
    expected = ["5 3 3 11",
                "sanitize: AppLaunchTests (Exception: SegFault, no results: it crashed or timed out; its output is above)",
                "sanitize: AppModelTests (Failed after its cases, as a leak found at exit does; its output is above)",
                "sanitize: CoreWalkTests: Walk.Hardlinks"]
    left_out = (folder / "left-out").read_text().splitlines() if (folder / "left-out").exists() else []
    failures = []
    if done.returncode != 0 or lines != expected:
        failures.append(f"exit {done.returncode}, output:\n{done.stdout}{done.stderr}\nexpected:\n" + "\n".join(expected))
    if left_out != ["AppModelTests Rounds.Heap", "CoreWalkTests Heap.Arenas"]:
        failures.append(f"left out: {left_out}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
